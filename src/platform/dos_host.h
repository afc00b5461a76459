// What the platform's own files share: the host side of DOS files, path
// mapping, the error translation, the break signals and the calls of the
// host's environment.
// Never included above the layer.
#ifndef ZEB_PLATFORM_DOS_HOST_H_
#define ZEB_PLATFORM_DOS_HOST_H_

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdio>

#include "platform/dos.h"
#include "platform/dos_env.h"

inline constexpr size_t kHostPathSize = PATH_MAX;

// An open file. The console streams are DosFiles too, never closed.
struct DosFile {
  FILE* stream;
  bool text;
  bool writing;
  bool console;
  bool error;  // a write failed since the open
  bool ended;  // Ctrl-Z met in text mode
  DosFile* next;
  long committed_size;  // the size on the disk after the last commit
  bool uncommitted;     // written since the open or the last commit
  // The offset in the file as stored of what is read or written next,
  // kept here so that telling it costs no call of the host.
  int64_t position;
  // The stream's buffer: given, so that the C library does not ask the
  // host for the file's block size on the first read or write.
  char buffer[8192];
  bool read_failed;  // a read broke off: what was read is not all there is
  // The host error a close is to report whatever else it meets, 0 for
  // none: a failure the environment laid on the close.
  int close_error;
  // The size at the open of a file written over in place, to be cut
  // where the writing ended; -1 for every other file.
  int64_t written_over;
};

// ---- Errors -------------------------------------------------------------

// Records a failure of the host call that set host_error: the DOS error
// code that dos_error() gives and the text dos_error_text() gives. Returns -1
// for the caller to return.
int fail_from_errno(int host_error);

// ---- Paths ---------------------------------------------------------------

// Maps a DOS path to a host path, existing components matched without
// regard to letter case. False with errno set when the drive does not
// exist (ENODEV) or the result does not fit (ENAMETOOLONG).
bool map_path(const char* dos, char* host, size_t size);

// Finds an entry of directory dir (host path, "" for the current
// directory) equal to name but for the case of a-z; writes its real name.
bool find_entry_ignoring_case(const char* dir, const char* name, char* real, size_t size);

// Keeping the cached names of a directory true across the layer's own
// changes to it, without reading it again: before the change, the cache
// entry of the directory of host_path when it is current (-1 when none
// is); after a successful change, the name of host_path added or removed
// in that entry.
int cached_directory_of(const char* host_path);
void note_name_added(int entry, const char* host_path);
void note_name_removed(int entry, const char* host_path);

// True when host is the directory dos_make_private_dir made last, which
// holds only names given by the run itself, exactly as given.
bool is_private_dir(const char* host);

// In a new process that is to run a program: closes its copies of the
// locks' descriptors at once, before a slow call could keep a lock alive
// past the end of the program that took it. Calls nothing but close.
void close_locks_in_child();

// Formats into a buffer; false when the result did not fit.
bool format_path(char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// ---- Break ----------------------------------------------------------------

// The signals that are a break: Ctrl-C, a request to terminate, a hang-up
// and the end of the output's reader (zeb /c | head).
inline constexpr int kBreakSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
inline constexpr int kBreakSignalCount = sizeof kBreakSignals / sizeof kBreakSignals[0];

// The break remembered since dos_catch_break, or 0.
int pending_break();

// Writes buffered console output through, before another program or the
// end of this one writes to the same terminal.
void flush_console();

// Writes Shift_JIS console text, converted where the locale is UTF-8.
// Returns false when the stream failed.
bool write_console(FILE* stream, const char* data, size_t size);

// ---- The host's environment ---------------------------------------------------

// The calls of the host's DosEnv, each as the dos_* function of its name
// is described; dos_env.cc makes the table of them.
DosFile* host_open(const char* path, const char* mode);
int host_close(DosFile* file);
char* host_gets(char* buffer, int size, DosFile* file);
size_t host_read(DosFile* file, void* buffer, size_t size);
long host_read_block(DosFile* file, void* buffer, size_t size);
int host_write(DosFile* file, const void* data, size_t size);
int host_commit(DosFile* file);
int host_empty_file(const char* path, bool void_mark);
int host_rename(const char* from, const char* to);
int host_link(const char* from, const char* to);
int host_unlink(const char* path);
int host_mkdir(const char* path);
int host_rmdir(const char* path);
int host_lock_file(const char* path);
int host_lock_directory(const char* path);
int host_spawn(const char* name, const char* argument);
int host_run_command(const char* command, const char* input, size_t size,
                     const char* const* additions, int64_t limit_ms, DosCommandEnd* end);
int host_start(const char* name, const char* argument, const char* output_path,
               const char* error_path);
void host_wait_any_until(int64_t deadline);
int host_wait(int handle);
void host_stop(int handle);
int host_start_talking(const char* name, const char* argument1, const char* argument2,
                       const char* error_path);
void host_end_talking();
int64_t host_time();
int64_t host_ticks();

// text in the chosen language: what the filter that the program set makes
// of it.
const char* dos_filtered_text(const char* text);

#endif  // ZEB_PLATFORM_DOS_HOST_H_
