// Fault injection for tests: makes the platform's calls fail as on a full
// disk, a failing drive or after a crash, to prove that no data is lost
// when they do. Only the test build of the layer has these.
#ifndef ZEB_PLATFORM_DOS_FAULT_H_
#define ZEB_PLATFORM_DOS_FAULT_H_

// After `writes` more successful writes (dos_write, dos_puts, dos_printf,
// and the flushes of dos_close and dos_commit), every further write fails
// with the error of a full disk. -1 turns the failure off.
void dos_fail_writes_after(long writes);

// After `reads` more reads (dos_gets, dos_read), every further read fails
// as on a drive that cannot be read. -1 turns the failure off.
void dos_fail_reads_after(long reads);

// While on, every dos_rename fails with access denied.
void dos_fail_renames(bool on);

// While on, a written file that is closed loses every byte written after
// its last dos_commit, as a crash right after the close would lose them
// from a disk that had not written them yet.
void dos_drop_uncommitted(bool on);

// Turns every fault off.
void dos_reset_faults();

#endif  // ZEB_PLATFORM_DOS_FAULT_H_
