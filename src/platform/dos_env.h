// The environment the DOS services run in: every call of the layer that
// changes the disk, starts or waits for a program, or reads the clock
// goes through the current DosEnv. The default is the host itself; a test
// installs another one (the faults or the fake clock below) to make a
// call fail or the clock stand where it wants, and the code above the
// layer runs unchanged over it.
#ifndef ZEB_PLATFORM_DOS_ENV_H_
#define ZEB_PLATFORM_DOS_ENV_H_

#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

struct DosEnv {
  // Files, as the dos_* functions of the same names.
  DosFile* (*open)(const char* path, const char* mode);
  int (*close)(DosFile* file);
  char* (*gets)(char* buffer, int size, DosFile* file);
  size_t (*read)(DosFile* file, void* buffer, size_t size);
  // One block of a dos_copy_text, read as it is stored: the count, 0 at
  // the end, -1 when the read failed.
  long (*read_block)(DosFile* file, void* buffer, size_t size);
  int (*write)(DosFile* file, const void* data, size_t size);
  int (*commit)(DosFile* file);
  int (*empty_file)(const char* path, bool void_mark);
  // File services.
  int (*rename)(const char* from, const char* to);
  int (*link)(const char* from, const char* to);
  int (*unlink)(const char* path);
  int (*mkdir)(const char* path);
  int (*rmdir)(const char* path);
  int (*lock_file)(const char* path);
  int (*lock_directory)(const char* path);
  // Programs.
  int (*spawn)(const char* name, const char* argument);
  int (*start)(const char* name, const char* argument, const char* output_path,
               const char* error_path);
  void (*wait_any_until)(int64_t deadline);
  int (*wait)(int handle);
  void (*stop)(int handle);
  int (*start_talking)(const char* name, const char* argument1, const char* argument2,
                       const char* error_path);
  void (*end_talking)();
  int (*run_command)(const char* command, const char* input, size_t size,
                     const char* const* additions, int64_t limit_ms, DosCommandEnd* end);
  // The clock.
  int64_t (*time)();
  int64_t (*ticks)();
};

// The host's environment.
const DosEnv* dos_host_env();

// The environment in use, the host's until another is installed.
const DosEnv* dos_env();

// Installs env (null: the host's) and returns the one it replaces.
const DosEnv* dos_install_env(const DosEnv* env);

// ---- Faults -----------------------------------------------------------------
//
// A wrapper over the environment in use that makes the calls fail as on a
// full disk, a failing drive or after a crash, to prove that no data is
// lost when they do. Each of these installs the wrapper over the current
// environment when it is not in use yet; every other call goes through
// to what it wraps.

// After `writes` more successful writes (dos_write, dos_puts, dos_printf,
// dos_empty_file and the flushes of dos_close and dos_commit), every
// further write fails with the error of a full disk. -1 turns the failure
// off.
void dos_fail_writes_after(long writes);

// After `reads` more reads (dos_gets, dos_read, each block of
// dos_copy_text), every further read fails as on a drive that cannot be
// read. -1 turns the failure off.
void dos_fail_reads_after(long reads);

// While on, every dos_rename and dos_link fails with access denied.
void dos_fail_renames(bool on);

// While on, a written file that is closed loses every byte written after
// its last dos_commit, as a crash right after the close would lose them
// from a disk that had not written them yet.
void dos_drop_uncommitted(bool on);

// Turns every fault off and puts back the environment the wrapper was
// installed over.
void dos_reset_faults();

// ---- Fake clock ---------------------------------------------------------------
//
// A wrapper over the environment in use whose dos_time() is the seconds
// given, and whose dos_ticks() stands still at the value given once one
// is (until then it goes on as the wrapped one's).

// Installs the fake clock when it is not in use, at seconds.
void dos_fake_time(int64_t seconds);

// Moves the fake clock's seconds by delta.
void dos_fake_time_advance(int64_t delta);

// Makes dos_ticks() give ticks from now on. A wait for programs with a
// deadline in ticks still waits on the host: as long as the deadline lies
// ahead of the ticks given, each time.
void dos_fake_ticks(int64_t ticks);

// Puts back the environment the fake clock was installed over.
void dos_real_clock();

#endif  // ZEB_PLATFORM_DOS_ENV_H_
