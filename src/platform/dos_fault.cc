// The fault-injecting environment: every call goes through to the
// environment it was installed over, but for the failures asked for.
#include <unistd.h>

#include <cerrno>

#include "platform/dos_env.h"
#include "platform/dos_host.h"

namespace {

// One set of faults shared by every wrapped call. A count of 0 means failing now, and a positive
// one is how many more calls still go through. Writes, closes of written files, commits and
// emptied files all draw on the same write count.
struct FaultState {
  long writes_before_failure;  // -1: no failure
  long reads_before_failure;
  bool renames_fail;
  bool drop_uncommitted;
};
constexpr FaultState kNoFaults = {-1, -1, false, false};
FaultState state = kNoFaults;
const DosEnv* inner = nullptr;  // while the wrapper is installed

// False when the countdown has run out; counts this call otherwise.
bool count_down(long* remaining) {
  // A negative count is never lowered, so the fault stays off, and 0 stays 0, so failure lasts
  // until the count is set again. From 2 the answers are true, true, false, false.
  if (*remaining < 0) return true;
  if (*remaining == 0) return false;
  --*remaining;
  return true;
}

bool write_allowed() { return count_down(&state.writes_before_failure); }
bool read_allowed() { return count_down(&state.reads_before_failure); }

int fault_write(DosFile* file, const void* data, size_t size) {
  // The console is tested first, so its output uses up none of the count.
  if (file->console || write_allowed()) return inner->write(file, data, size);
  file->error = true;
  return fail_from_errno(ENOSPC);
}

int fault_close(DosFile* file) {
  if (file != nullptr && file->writing && !file->console) {
    // Set before the inner close, which frees the file. host_close still closes it, but reports
    // this error ahead of any earlier write's.
    if (!write_allowed()) file->close_error = ENOSPC;
    if (state.drop_uncommitted && file->uncommitted) {
      // Flushed before the cut, or the close would write the buffered bytes back after it. With
      // 100 bytes committed and 150 written, 100 remain.
      std::fflush(file->stream);
      if (ftruncate(fileno(file->stream), file->committed_size) != 0) file->error = true;
    }
  }
  return inner->close(file);
}

// A refused commit leaves committed_size and uncommitted alone, so a later drop cuts back to the
// last commit that succeeded.
int fault_commit(DosFile* file) {
  if (write_allowed()) return inner->commit(file);
  file->error = true;
  return fail_from_errno(ENOSPC);
}

int fault_empty_file(const char* path, bool void_mark) {
  if (write_allowed()) return inner->empty_file(path, void_mark);
  // The file is made and emptied; the write of its mark is what fails.
  if (inner->empty_file(path, false) != 0) return -1;
  return fail_from_errno(ENOSPC);
}

char* fault_gets(char* buffer, int size, DosFile* file) {
  // A size that leaves no room is passed on without using up a read.
  if (size <= 0 || read_allowed()) return inner->gets(buffer, size, file);
  // Null also means end of file; dos_read_failed tells the two apart by this flag.
  file->read_failed = true;
  return fail_from_errno(EIO), nullptr;
}

size_t fault_read(DosFile* file, void* buffer, size_t size) {
  if (read_allowed()) return inner->read(file, buffer, size);
  file->read_failed = true;
  return fail_from_errno(EIO), 0;
}

// Leaves read_failed to the caller: dos_copy_text sets it on a negative result.
long fault_read_block(DosFile* file, void* buffer, size_t size) {
  if (read_allowed()) return inner->read_block(file, buffer, size);
  return fail_from_errno(EIO);
}

int fault_rename(const char* from, const char* to) {
  if (state.renames_fail) return fail_from_errno(EACCES);
  return inner->rename(from, to);
}

int fault_link(const char* from, const char* to) {
  if (state.renames_fail) return fail_from_errno(EACCES);
  return inner->link(from, to);
}

// The pass_ functions look up inner at each call, as the constant table below cannot hold an
// environment known only at install.
DosFile* pass_open(const char* path, const char* mode) { return inner->open(path, mode); }
int pass_unlink(const char* path) { return inner->unlink(path); }
int pass_mkdir(const char* path) { return inner->mkdir(path); }
int pass_rmdir(const char* path) { return inner->rmdir(path); }
int pass_lock_file(const char* path) { return inner->lock_file(path); }
int pass_lock_directory(const char* path) { return inner->lock_directory(path); }
int pass_spawn(const char* name, const char* argument) { return inner->spawn(name, argument); }
int pass_start(const char* name, const char* argument, const char* output_path,
               const char* error_path) {
  return inner->start(name, argument, output_path, error_path);
}
void pass_wait_any_until(int64_t deadline) { inner->wait_any_until(deadline); }
int pass_wait(int handle) { return inner->wait(handle); }
void pass_stop(int handle) { inner->stop(handle); }
int pass_start_talking(const char* name, const char* argument1, const char* argument2,
                       const char* error_path) {
  return inner->start_talking(name, argument1, argument2, error_path);
}
void pass_end_talking() { inner->end_talking(); }
int pass_run_command(const char* command, const char* input, size_t size,
                     const char* const* additions, int64_t limit_ms, DosCommandEnd* end) {
  return inner->run_command(command, input, size, additions, limit_ms, end);
}
int64_t pass_time() { return inner->time(); }
int64_t pass_ticks() { return inner->ticks(); }

// Filled by position, so the order must match DosEnv's fields; swapping entries of one type, such
// as pass_mkdir and pass_rmdir, would still compile.
constexpr DosEnv kFaultEnv = {
    pass_open,          fault_close,      fault_gets,          fault_read,     fault_read_block,
    fault_write,        fault_commit,     fault_empty_file,    fault_rename,   fault_link,
    pass_unlink,        pass_mkdir,       pass_rmdir,          pass_lock_file, pass_lock_directory,
    pass_spawn,         pass_start,       pass_wait_any_until, pass_wait,      pass_stop,
    pass_start_talking, pass_end_talking, pass_run_command,    pass_time,      pass_ticks,
};

// Once installed, the wrapper stays in the chain of environments until
// it is taken out from its top: another installed over it still goes
// through it.
void install() {
  // A second install from the top would make inner this very table, and every call would recurse
  // without end.
  if (inner != nullptr) return;
  inner = dos_env();
  dos_install_env(&kFaultEnv);
}

}  // namespace

void dos_fail_writes_after(long writes) {
  install();
  state.writes_before_failure = writes;
}

void dos_fail_reads_after(long reads) {
  install();
  state.reads_before_failure = reads;
}

void dos_fail_renames(bool on) {
  install();
  state.renames_fail = on;
}

void dos_drop_uncommitted(bool on) {
  install();
  state.drop_uncommitted = on;
}

void dos_reset_faults() {
  // Cleared before the check, so the faults end even when the wrapper has to stay.
  state = kNoFaults;
  if (dos_env() != &kFaultEnv) return;  // under another: it only passes calls on
  dos_install_env(inner);
  // Null again lets the next fault request install the wrapper afresh.
  inner = nullptr;
}
