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
//
// Errors. A call that fails returns -1 (null for a pointer) and leaves
// the DOS error code of the failure for dos_error(); dos_get_attributes,
// like the DOS service it stands for, returns that code itself.
#ifndef ZEB_PLATFORM_DOS_H_
#define ZEB_PLATFORM_DOS_H_

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

// ---- Files --------------------------------------------------------------

// An open file. Text mode (modes "r", "w", "a") stores each LF as CR LF,
// drops every CR on reading and ends the file at the first Ctrl-Z;
// binary mode ("rb", "wb", "ab") is byte-exact. A trailing "!" on a
// writing mode ("w!", "wb!") refuses to open through a symbolic link; an
// "x" on "w" ("wx!") creates the file and fails when anything is already
// there under its name. A
// "~" on "w" ("w!~") writes over the old content in place and cuts the
// file where the writing ended when it is closed, instead of emptying it
// at the open: for a file written again and again, whose disk space is
// then kept instead of given back and taken anew each time, which on
// some disks waits for the device.
struct DosFile;

// Returns the open file, or null.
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

// True when a read of the file broke off since it was opened: an end of
// the data that dos_gets or dos_read gave was no end of the file.
bool dos_read_failed(DosFile* file);

// Reads up to size bytes (after text conversion in text mode). Returns
// the count, 0 at the end.
size_t dos_read(DosFile* file, void* buffer, size_t size);

// Copies the text of in, a file read in text mode, from where it stands
// (the start of a line) up to the stored offset until (to the end of the
// text when until is -1) into out, as reading it a line at a time and
// writing each line would, but in large blocks. With marks not null the
// copy also stops at the start of a line that begins with the byte mark
// when *marks is 0; each such line passed takes one from *marks. *last:
// the last character copied, -1 when there was none. Returns 0, or -1
// when a read or a write failed.
int dos_copy_text(DosFile* in, DosFile* out, int32_t until, char mark, int32_t* marks, int* last);

// Writes size bytes (LF stored as CR LF in text mode). Returns 0, or -1
// on a write error; an error is also remembered for dos_close.
int dos_write(DosFile* file, const void* data, size_t size);
// Writes size bytes as they are, whatever the file's mode.
int dos_write_bytes(DosFile* file, const void* data, size_t size);
int dos_puts(DosFile* file, const char* text);
int dos_printf(DosFile* file, const char* format, ...) __attribute__((format(printf, 2, 3)));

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

// DOS error codes.
inline constexpr int kDosErrInvalidFunction = 1;
inline constexpr int kDosErrFileNotFound = 2;
inline constexpr int kDosErrPathNotFound = 3;
inline constexpr int kDosErrTooManyOpenFiles = 4;
inline constexpr int kDosErrAccessDenied = 5;
inline constexpr int kDosErrNoMemory = 8;
inline constexpr int kDosErrBadFormat = 11;
inline constexpr int kDosErrInvalidDrive = 15;
inline constexpr int kDosErrWriteProtected = 19;
inline constexpr int kDosErrWriteFault = 29;
inline constexpr int kDosErrReadFault = 30;
inline constexpr int kDosErrGeneralFailure = 31;
inline constexpr int kDosErrLockViolation = 33;
inline constexpr int kDosErrDiskFull = 39;
inline constexpr int kDosErrFileExists = 80;

// The DOS error code of the last call that failed, 0 before any.
int dos_error();

// The get-attributes service: 0 with *attributes filled when a file or a
// directory exists at the path, else a DOS error code. Never waits.
int dos_get_attributes(const char* path, unsigned* attributes);

struct DosFileStatus {
  int64_t size;
  int64_t write_time;  // seconds since 1970-01-01 00:00 UTC
  bool is_directory;
  int64_t links;  // the names the file has, in any directory
};
// Returns 0 with *status filled, or -1 when nothing is at the path.
int dos_file_status(const char* path, DosFileStatus* status);

// Each returns 0 or -1. dos_rename replaces
// an existing target in one step, keeping the target entry's letter case.
int dos_rename(const char* from, const char* to);
int dos_unlink(const char* path);

// Gives a second name to the file at from: to, which must not exist yet
// (a hard link). Fails where the disk cannot do it. Returns 0 or -1.
int dos_link(const char* from, const char* to);

// Empties the file at path (made when missing; never through a symbolic
// link) and, with void_mark, writes a Ctrl-Z as its one byte: text that
// reads as empty, and that a program which writes the file replaces, so
// that what it left can be told from what it did not write. Returns 0
// or -1.
int dos_empty_file(const char* path, bool void_mark);
int dos_mkdir(const char* path);
int dos_rmdir(const char* path);

// Creates a new directory only the user can enter, with a unique name
// that begins with prefix, inside parent (a DOS path, may be empty for
// the current directory), and holds a lock in it for as long as the
// program lives. Writes its DOS path into out. Returns 0 or -1.
int dos_make_private_dir(const char* parent, const char* prefix, char* out, size_t out_size);

// Removes a directory that dos_make_private_dir made, once the caller
// removed its own files from it. Returns 0 or -1.
int dos_remove_private_dir(const char* path);

// Removes the private directories of the user in parent that a program
// which was killed left behind: named exactly as dos_make_private_dir
// names them with prefix, holding a file named marker, private, at least
// a minute old and locked by no living program. In each only the files
// whose names own() accepts are removed (never through a link), the
// marker last, and the directory only when that leaves it empty: a file
// of anyone else's keeps it and the marker where they are. Returns the
// number of directories removed.
int dos_remove_stale_private_dirs(const char* parent, const char* prefix, const char* marker,
                                  bool (*own)(const char* name));

// Takes the lock file at path (created when missing, never through a
// link) for this program alone, until dos_unlock_files or the end of
// the program; the kernel lets go of it when the program dies. Returns
// 0, or -1 with dos_error() kDosErrLockViolation when another program
// holds it, kDosErrWriteProtected when the disk takes no writing at all,
// another code when the lock cannot be had (a directory or a link in its
// place, a file the user cannot open).
int dos_lock_file(const char* path);

// Takes a lock on the directory at path itself, as dos_lock_file does
// on a file, with no file made. Returns as dos_lock_file does.
int dos_lock_directory(const char* path);

// Lets go of every lock that dos_lock_file and dos_lock_directory took.
void dos_unlock_files();

// The path of the file itself when path names a symbolic link, followed
// to its end, as a DOS path on the drive whose host directory holds it
// (else Z:); path itself otherwise. Returns 0, or -1 when the link leads
// nowhere or the result does not fit size bytes.
int dos_resolve_link(const char* path, char* out, size_t size);

// The host's own directory for temporary files, as a path this layer
// takes.
const char* dos_temp_dir();

// Gives the file at to the access rights of the file at from. Returns 0
// or -1.
int dos_copy_permissions(const char* from, const char* to);

// True when the two DOS paths name the same file: the same host path once
// made absolute, a-z matching A-Z as DOS names do.
bool dos_same_path(const char* a, const char* b);

// True when the path names a symbolic link (the link itself, not what it
// points to).
bool dos_is_link(const char* path);

// Returns the variable's value, or null when it is not set.
const char* dos_getenv(const char* name);

// ---- Paths ---------------------------------------------------------------

// The double-byte character set of the Japanese DOS: a lead byte starts a
// two-byte character, whose second byte lies in the trail range.
constexpr bool dos_sjis_lead_byte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
constexpr bool dos_sjis_trail_byte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}
// The kind of byte b after a byte of kind previous: 0 a single-byte
// character, 1 a lead byte, 2 the second byte of a character. A lead byte
// followed by no trail byte stands alone, and so does what follows it.
constexpr int dos_sjis_next_kind(int previous, unsigned char b) {
  if (previous == 1) return dos_sjis_trail_byte(b) ? 2 : 0;
  return dos_sjis_lead_byte(b) ? 1 : 0;
}

// Gives drive letter the host directory that the DOS path dos_dir names
// now (made absolute): its variable ZEB_DRIVE_X is set to it, for the
// rest of the run and the programs it starts. Returns 0, or -1 when
// dos_dir cannot be mapped.
int dos_map_drive(char letter, const char* dos_dir);

// What a drive letter stands for: kDosDriveReady, kDosDriveUnmapped (no
// ZEB_DRIVE_X names a directory for it) or kDosDriveMissing (the
// directory it names is not there); host_dir receives that directory.
inline constexpr int kDosDriveReady = 0;
inline constexpr int kDosDriveUnmapped = 1;
inline constexpr int kDosDriveMissing = 2;
int dos_drive_status(char letter, char* host_dir, size_t size);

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
// gives a high byte of 1 for SIGINT, 2 otherwise), or -1 when the
// program could not be started.
int dos_spawn(const char* name, const char* argument);

// A program that dos_spawn or dos_start started ends when the caller
// ends, however it ends.
//
// Starts a program, looked up as for dos_spawn, to run beside the caller:
// its standard input empty, its standard output and error written to the
// files at output_path and error_path, made afresh. A break ends it.
// Returns a handle for dos_wait or dos_stop, or -1 when it could not be
// started (at most kDosMaxStarted run at once).
inline constexpr int kDosMaxStarted = 128;
int dos_start(const char* name, const char* argument, const char* output_path,
              const char* error_path);

// True while a started program runs; false once it ended.
bool dos_running(int handle);

// Waits until one of the started programs that run ends, or until
// dos_ticks() reaches deadline (no limit when it is negative); at once
// when none runs. A break may end the wait early: dos_running tells
// which program ended.
void dos_wait_any_until(int64_t deadline);

// Waits for a started program to end, and frees its handle. Returns as
// dos_spawn does.
int dos_wait(int handle);

// Ends a started program and waits for it.
void dos_stop(int handle);

// A program, looked up as for dos_spawn, that runs beside the caller
// for long and talks with it in lines: the caller's lines go to its
// standard input, the lines of its standard output come back; its error
// stream goes to the file at error_path, made afresh. One at a time. A
// break ends it, and so does the caller's end. Returns 0 or -1.
int dos_start_talking(const char* name, const char* argument1, const char* argument2,
                      const char* error_path);

// How a command run by dos_run_command ended.
struct DosCommandEnd {
  int exit_status;  // its shell's exit status, -1 when a signal ended it
  int signal;       // the signal that ended it, else 0
  bool timed_out;   // it outlived its time limit and was ended
};

// Runs command, the user's own text, through the host's shell (/bin/sh
// -c) and waits for it: the size bytes of input on its standard input,
// its standard output and error stream on the caller's error stream, the
// caller's environment with additions (NAME=value texts, ended by a
// null; may be null) over it. It and what it starts are one process
// group: past limit_ms (no limit when negative), or at a break, the group
// is asked to end and killed two seconds later. Returns 0 with *end
// told, or -1 when it could not be started.
int dos_run_command(const char* command, const char* input, size_t size,
                    const char* const* additions, int64_t limit_ms, DosCommandEnd* end);

// Console text (Shift_JIS, and UTF-8 between kDosUtf8Start and
// kDosUtf8End) in the console's charset, as the console streams write
// it, appended to *out.
void dos_console_text(const char* text, size_t size, std::string* out);

// Sends the talking program a line (a LF is added). Returns 0, or -1
// when it takes no more.
int dos_talk_send(const char* line);

// The talking program's next line, without its LF, into line (size
// bytes; a longer one is cut), waiting until dos_ticks() reaches
// deadline (no limit when negative) or a break. Returns 1, 0 when none
// came in time, -1 when its output has ended.
int dos_talk_receive(char* line, size_t size, int64_t deadline);

// Ends the talking program and waits for it.
void dos_end_talking();

// The most files, sockets included, the running program may have open
// at once (its soft limit).
long dos_open_files_allowed();

// True when bytes wait to be read on a network socket (a socket
// descriptor of the host, as a library that opened it hands it out).
bool dos_socket_has_input(int socket);

// Ends both ways of a socket whose bytes are no longer wanted: what is
// written on it then fails, and a library that owns it closes it.
void dos_socket_shut(int socket);

// The local and the peer's port of a connected socket. Returns 0 or -1.
int dos_socket_ports(int socket, int* local_port, int* peer_port);

// Closes a socket. Returns 0 or -1.
int dos_socket_close(int socket);

// Replaces the running program, looked up as for dos_spawn, with
// arguments argv (null-terminated, argv[0] the program's own name).
// Returns -1 only when that failed.
int dos_exec(const char* name, const char* const argv[]);

// Where a program is looked for: the first executable file called name
// in the directory dos_use_companions_in named (with
// kDosSearchOwnDirFirst: an installed program runs its own companions,
// never one that lies in the directory a user runs it in), then in the
// current directory (with kDosSearchCurrentDir), then in each directory
// of PATH, an empty entry meaning the current directory; with
// kDosSearchIgnoreCase the name matches without regard to the case of
// a-z. Writes its host path. Returns 0, or -1 when there is none.
inline constexpr unsigned kDosSearchCurrentDir = 1;
inline constexpr unsigned kDosSearchIgnoreCase = 2;
inline constexpr unsigned kDosSearchOwnDirFirst = 4;

// Names the DOS directory where the programs that dos_spawn, dos_start and
// dos_exec run are looked for after the current directory. Returns 0, or
// -1 when it cannot be mapped.
int dos_use_companions_in(const char* dos_dir);
int dos_search_path(const char* name, unsigned flags, char* host, size_t host_size);

// The run-time library's text of the last failure, the one its standard
// error report shows after "<name>: ".
const char* dos_error_text();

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

// Microseconds of a clock that only goes forward, from an instant of its
// own: for measuring how long something took, a rewrite of well under a
// millisecond among them.
int64_t dos_ticks();

// Local broken-down time by the TZ rule: "XXX[+-]N[YYY]", N whole hours
// west of UTC, YYY a summer-time zone. A TZ that names a zone of the
// host's database, or none on a host that has a zone of its own, is the
// host's; when TZ is of no form known, or unset on a host without a zone,
// the zone fallback of the rule form (UTC when it is of none either).
void dos_local_time(int64_t seconds, const char* fallback, std::tm* local);

// Broken-down time in UTC.
void dos_utc_time(int64_t seconds, std::tm* utc);

// ---- Language ----------------------------------------------------------------

// Chooses the messages' language from the environment as gettext reads
// it (LANGUAGE, LC_ALL, LC_MESSAGES, LANG): ZEB's own Japanese under a
// Japanese locale and under C and POSIX, else English, from the catalog
// the program finds under ../share/locale beside itself. Returns true
// for English; false as well when the catalogs cannot be used.
bool dos_choose_language();
bool dos_language_is_english();

// The English catalog's text for key (Shift_JIS, so ASCII); with a count
// the form for that many. nullptr when the language is not English or the
// catalog has no text for key.
const char* dos_catalog_text(const char* key);
const char* dos_catalog_plural(const char* key, unsigned long count);

// The form in the chosen language of each text dos_puts and dos_printf
// are given (a format, for dos_printf): filter(text) is written in its
// place while the language is English.
void dos_set_text_filter(const char* (*filter)(const char* text));

// ---- Console ---------------------------------------------------------------

// The console streams. Text written to them is Shift_JIS; when the
// locale names UTF-8 it is shown converted.
DosFile* dos_stdout();
DosFile* dos_stderr();

// Copies the file at path to a console stream byte for byte, as another
// program writing there would have: the text of a program that ran
// beside the caller, shown in turn. Returns 0, or -1 when it cannot be
// read.
int dos_show_output(const char* path, DosFile* console);

// True when the console stream is a terminal a person reads.
bool dos_is_terminal(DosFile* console);

// True when standard input is a terminal a person types at.
bool dos_input_is_terminal();

// While quiet, text written to standard output is dropped, the error
// stream's not: a run that reports only what changed.
void dos_quiet_stdout(bool quiet);

// Reads what standard input holds, at least one byte (waiting for it),
// at most size. Returns the count, 0 at the end of the input, -1 on a
// failure.
long dos_read_input(void* buffer, size_t size);

// Writes out what is buffered for a console stream. Returns 0 or -1.
int dos_flush(DosFile* console);

// Console text between these two marks is UTF-8 (the text of a settings
// file written in UTF-8): shown as it is on a UTF-8 console, converted
// to Shift_JIS on a Shift_JIS one, a character with no form there shown
// as '?'. Every other byte of console text is Shift_JIS.
inline constexpr char kDosUtf8Start = '\x0e';
inline constexpr char kDosUtf8End = '\x0f';

// Converts length bytes of text from the charset from to the charset to
// (the converter's names: "CP932", "EUC-JP", "UTF-8"), appending to *out. A byte that is no
// character of from, or a character that to has no form for, becomes
// '?'. Returns 0, or -1 when either charset is unknown.
int dos_convert_text(const char* from, const char* to, const char* text, size_t length,
                     std::string* out);

// True when the charset is UTF-8.
bool dos_charset_is_utf8(const char* charset);

// True when the charset is one dos_convert_text knows.
bool dos_charset_known(const char* charset);

// True when the length bytes of text are all characters of charset.
bool dos_text_is_valid(const char* charset, const char* text, size_t length);

// Reads one character from standard input after flushing standard output.
// Returns the byte, or -1 at the end of the input.
int dos_getchar();

#endif  // ZEB_PLATFORM_DOS_H_
