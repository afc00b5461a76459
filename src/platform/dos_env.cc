// The environment in use, and the dos_* calls that go through it.
#include "platform/dos_env.h"

#include "platform/dos_host.h"

namespace {

// Sends each dos_* call below through one table of function pointers, so that the code above runs
// unchanged whichever table is in use. The table starts as the host's, and dos_install_env swaps
// it for all later calls. The entries here are matched to DosEnv by position alone: neighbours of
// one type, such as host_unlink and host_mkdir, would still compile if swapped.
constexpr DosEnv kHostEnv = {
    host_open,          host_close,       host_gets,           host_read,      host_read_block,
    host_write,         host_commit,      host_empty_file,     host_rename,    host_link,
    host_unlink,        host_mkdir,       host_rmdir,          host_lock_file, host_lock_directory,
    host_spawn,         host_start,       host_wait_any_until, host_wait,      host_stop,
    host_start_talking, host_end_talking, host_run_command,    host_time,      host_ticks,
};

// Never null, since an install of null puts the host's table here; the calls below therefore use
// it unchecked. Only the pointer is kept, so an installed table must outlive its use.
const DosEnv* current = &kHostEnv;

}  // namespace

const DosEnv* dos_host_env() { return &kHostEnv; }

const DosEnv* dos_env() { return current; }

// Nested installs are undone in reverse: installing A returns the host's table and then B returns
// A, so installing A and then the host's table unwinds both.
const DosEnv* dos_install_env(const DosEnv* env) {
  const DosEnv* replaced = current;
  current = env != nullptr ? env : &kHostEnv;
  return replaced;
}

// The table is looked up at each call, so a file opened before an install is read and closed
// through the new table.
DosFile* dos_open(const char* path, const char* mode) { return current->open(path, mode); }
int dos_close(DosFile* file) { return current->close(file); }
char* dos_gets(char* buffer, int size, DosFile* file) { return current->gets(buffer, size, file); }
size_t dos_read(DosFile* file, void* buffer, size_t size) {
  return current->read(file, buffer, size);
}
int dos_write(DosFile* file, const void* data, size_t size) {
  return current->write(file, data, size);
}
int dos_commit(DosFile* file) { return current->commit(file); }
int dos_empty_file(const char* path, bool void_mark) {
  return current->empty_file(path, void_mark);
}
int dos_rename(const char* from, const char* to) { return current->rename(from, to); }
int dos_link(const char* from, const char* to) { return current->link(from, to); }
int dos_unlink(const char* path) { return current->unlink(path); }
int dos_mkdir(const char* path) { return current->mkdir(path); }
int dos_rmdir(const char* path) { return current->rmdir(path); }
int dos_lock_file(const char* path) { return current->lock_file(path); }
int dos_lock_directory(const char* path) { return current->lock_directory(path); }
int dos_spawn(const char* name, const char* argument) { return current->spawn(name, argument); }
int dos_start(const char* name, const char* argument, const char* output_path,
              const char* error_path) {
  return current->start(name, argument, output_path, error_path);
}
// The deadline is a point on the scale of dos_ticks(), not a length of time.
void dos_wait_any_until(int64_t deadline) { current->wait_any_until(deadline); }
int dos_wait(int handle) { return current->wait(handle); }
void dos_stop(int handle) { current->stop(handle); }
int dos_start_talking(const char* name, const char* argument1, const char* argument2,
                      const char* error_path) {
  return current->start_talking(name, argument1, argument2, error_path);
}
void dos_end_talking() { current->end_talking(); }
int dos_run_command(const char* command, const char* input, size_t size,
                    const char* const* additions, int64_t limit_ms, DosCommandEnd* end) {
  return current->run_command(command, input, size, additions, limit_ms, end);
}
int64_t dos_time() { return current->time(); }
// On the host these are microseconds of a steady clock, so 1.5 seconds is a difference of 1500000,
// and setting the system's clock does not disturb it.
int64_t dos_ticks() { return current->ticks(); }
