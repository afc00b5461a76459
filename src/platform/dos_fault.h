// Fault injection for tests: lets a test make the platform's writes fail
// as on a full disk, to prove that no data is lost when they do.
#ifndef ZEB_PLATFORM_DOS_FAULT_H_
#define ZEB_PLATFORM_DOS_FAULT_H_

// After `writes` more successful writes (dos_write, dos_puts, dos_printf,
// and the flushes of dos_close and dos_commit), every further write fails
// with the error number of a full disk. -1 turns the failure off.
void dos_fail_writes_after(long writes);

#endif  // ZEB_PLATFORM_DOS_FAULT_H_
