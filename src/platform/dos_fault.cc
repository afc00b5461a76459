// The fault hooks of the test build of the layer.
#include "platform/dos_fault.h"

#include <unistd.h>

#include <cerrno>

#include "platform/dos_host.h"

namespace {

// Lets tests make chosen host calls fail, leaving errno as the host would so that the callers'
// ordinary error paths run. The dos_ functions set one shared state, and the fault_ functions
// consult it just before the real write, read, rename or close.
struct FaultState {
  long writes_before_failure;  // -1: no failure
  long reads_before_failure;
  bool renames_fail;
  bool drop_uncommitted;
};
FaultState state = {-1, -1, false, false};

// False when the countdown has run out; counts this call otherwise.
bool count_down(long* remaining) {
  // With 2 in the counter, two calls pass and leave it at 0. It stays there, so later calls fail
  // until it is set again.
  if (*remaining < 0) return true;
  if (*remaining == 0) return false;
  --*remaining;
  return true;
}

}  // namespace

bool fault_write_allowed() {
  if (count_down(&state.writes_before_failure)) return true;
  errno = ENOSPC;
  return false;
}

bool fault_read_allowed() {
  if (count_down(&state.reads_before_failure)) return true;
  errno = EIO;
  return false;
}

bool fault_rename_allowed() {
  if (!state.renames_fail) return true;
  errno = EACCES;
  return false;
}

void fault_before_close(DosFile* file) {
  if (!state.drop_uncommitted || !file->uncommitted) return;
  // Flushed first, or the later close would write the buffered bytes after the cut.
  std::fflush(file->stream);
  if (ftruncate(fileno(file->stream), file->committed_size) != 0) file->error = true;
}

void dos_fail_writes_after(long writes) { state.writes_before_failure = writes; }
void dos_fail_reads_after(long reads) { state.reads_before_failure = reads; }
void dos_fail_renames(bool on) { state.renames_fail = on; }
void dos_drop_uncommitted(bool on) { state.drop_uncommitted = on; }
void dos_reset_faults() { state = {-1, -1, false, false}; }
