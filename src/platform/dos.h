// The DOS services ZEB runs on: DOS paths with drive letters, DOS text
// and binary files, the file-attribute query, program launch, the clock
// and the console. Everything above this layer speaks DOS; only the
// layer's implementation knows the host.
//
// Paths. "X:\..." names drive X, whose host directory is the value of the
// environment variable ZEB_DRIVE_X (upper-case letter); drive Z: is the
// host root "/" unless ZEB_DRIVE_Z says otherwise, and any other unset
// letter is a drive that does not exist. A path without a drive is a
// host path, relative to the current directory or absolute when it
// begins with a separator. '\' and '/' both separate; a 0x5C byte that is
// the second byte of a Shift_JIS character does not. Names are found
// without regard to the case of a-z; a new entry gets the name as given.
#ifndef ZEB_PLATFORM_DOS_H_
#define ZEB_PLATFORM_DOS_H_

#include <cstddef>
#include <cstdint>
#include <ctime>

// ---- Files --------------------------------------------------------------

// An open file. Text mode (modes "r", "w", "a") stores each LF as CR LF,
// drops every CR on reading and ends the file at the first Ctrl-Z;
// binary mode ("rb", "wb", "ab") is byte-exact. A trailing "!" on a
// writing mode ("w!", "wb!") refuses to open through a symbolic link.
struct DosFile;

// Returns the open file, or null with the error number set.
DosFile* dos_open(const char* path, const char* mode);

// Flushes and closes. Returns 0, or -1 when a write, the flush or the
// close failed at any time since the open (data may be lost).
int dos_close(DosFile* file);

// Closes every file still open, all but the console streams.
void dos_close_all();

// Reads a line as fgets does: at most size - 1 characters, the LF
// included when it fits. Returns buffer, or null at the end of the file
// (or of the text, at Ctrl-Z) with nothing read.
char* dos_gets(char* buffer, int size, DosFile* file);

// Reads up to size bytes (after text conversion in text mode). Returns
// the count, 0 at the end.
size_t dos_read(DosFile* file, void* buffer, size_t size);

// Writes size bytes (LF stored as CR LF in text mode). Returns 0, or -1
// on a write error; an error is also remembered for dos_close.
int dos_write(DosFile* file, const void* data, size_t size);
int dos_puts(DosFile* file, const char* text);
int dos_printf(DosFile* file, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Byte offset in the file as stored (CR LF counts as two bytes).
int32_t dos_tell(DosFile* file);
// Positions at a byte offset from the start of the file. Returns 0 or -1.
int dos_seek(DosFile* file, int32_t offset);

// Writes everything buffered through to the disk (DOS "commit file").
// Returns 0 or -1.
int dos_commit(DosFile* file);

// ---- File services --------------------------------------------------------

// Attribute bit of a directory.
inline constexpr unsigned kDosAttrDirectory = 0x10;

// DOS error codes returned by dos_get_attributes.
inline constexpr int kDosErrFileNotFound = 2;
inline constexpr int kDosErrPathNotFound = 3;
inline constexpr int kDosErrAccessDenied = 5;
inline constexpr int kDosErrInvalidDrive = 15;

// The get-attributes service: 0 with *attributes filled when a file or a
// directory exists at the path, else a DOS error code. Never waits.
int dos_get_attributes(const char* path, unsigned* attributes);

struct DosFileStatus {
  int64_t size;
  int64_t write_time;  // seconds since 1970-01-01 00:00 UTC
  bool is_directory;
};
// Returns 0 with *status filled, or -1 when nothing is at the path.
int dos_file_status(const char* path, DosFileStatus* status);

// Each returns 0, or -1 with the error number set. dos_rename replaces
// an existing target in one step, keeping the target entry's letter case.
int dos_rename(const char* from, const char* to);
int dos_unlink(const char* path);
int dos_mkdir(const char* path);
int dos_rmdir(const char* path);

// Creates a new directory only the user can enter, with a unique name
// that begins with prefix, inside parent (a DOS path, may be empty for
// the current directory). Writes its DOS path into out. Returns 0 or -1.
int dos_make_private_dir(const char* parent, const char* prefix, char* out,
                         size_t out_size);

// Returns the variable's value, or null when it is not set.
const char* dos_getenv(const char* name);

// ---- Paths ---------------------------------------------------------------

// Maps a DOS path to the host path it names, resolving letter case of
// existing components. Returns 0, or -1 for a drive that does not exist
// or a result longer than the buffer.
int dos_host_path(const char* dos_path, char* host, size_t host_size);

// The DOS path under which the running program was started (argument 0
// made absolute, links not resolved), on the drive whose host directory
// is its longest prefix, else Z:. Returns 0, or -1 if it does not fit.
int dos_program_path(const char* argument0, char* out, size_t out_size);

// ---- Programs ------------------------------------------------------------

// Runs a program and waits for it. A name without a directory is looked
// up in the current directory, then in each PATH directory, without
// regard to letter case. Console output is flushed first. Returns the
// DOS return code word (exit code in the low byte; an end by a signal
// gives a high byte of 1 for SIGINT, 2 otherwise), or -1 with the error
// number set when the program could not be started.
int dos_spawn(const char* name, const char* argument);

// Replaces the running program, looked up as for dos_spawn, with
// arguments argv (null-terminated, argv[0] the program's own name).
// Returns -1 with the error number set only when that failed.
int dos_exec(const char* name, const char* const argv[]);

// The run-time library's error number and its standard report:
// "<name>: <text for the error number>\n" on the error stream.
void dos_set_errno(int value);
void dos_perror(const char* name);

// Ends the program after flushing and closing every stream.
[[noreturn]] void dos_exit(int status);

// Ctrl-C (and a request to terminate, or the end of the output's reader)
// during a run: after dos_catch_break
// it no longer ends the program at once but is remembered, so the program
// can finish the step it is in and clean up. dos_break_exit then ends the
// program as the break would have.
void dos_catch_break();
bool dos_break_requested();
[[noreturn]] void dos_break_exit();

// ---- Clock -----------------------------------------------------------------

// Seconds since 1970-01-01 00:00 UTC, not cut to 32 bits.
int64_t dos_time();

// Local broken-down time by the TZ rule: "XXX[+-]N[YYY]", N whole hours
// west of UTC, YYY a summer-time zone; JST-9 when TZ is unset or of
// another form.
void dos_local_time(int64_t seconds, std::tm* local);

// ---- Console ---------------------------------------------------------------

// The console streams. Text written to them is Shift_JIS; when the
// locale names UTF-8 it is shown converted.
DosFile* dos_stdout();
DosFile* dos_stderr();

// Reads one character from standard input after flushing standard output.
// Returns the byte, or -1 at the end of the input.
int dos_getchar();

#endif  // ZEB_PLATFORM_DOS_H_
