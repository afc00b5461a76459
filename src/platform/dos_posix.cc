// The DOS services of dos.h on a POSIX host.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos_fault.h"

// Carries out DOS-style file, path, program, clock and console calls with POSIX ones. Paths given
// to the file services go through map_path first, which settles drive, separators and letter case
// before the host is asked for anything. dos_open links what it opens into open_files and
// dos_close takes it out again, so dos_close_all can finish whatever is left before an exit. A
// signal caught after dos_catch_break is only remembered in break_signal; dos_spawn, dos_getchar
// and the callers of dos_break_requested act on it. The shared state has no lock, so the calls
// belong on one thread.
extern char** environ;

namespace {

constexpr size_t kHostPathSize = PATH_MAX;
constexpr char kCtrlZ = 0x1A;

// ---- Shift_JIS-aware separators -------------------------------------------

bool is_lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// The range takes in 0x5C, the code of '\', so a second byte can look like a separator. It leaves
// out 0x2F, so '/' is never half of a character and a converted path can be split at it bytewise.
bool is_trail_byte(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// Copies a DOS path with every single-byte '\' turned into '/'.
void separators_to_slashes(const char* in, char* out, size_t size) {
  int kind = 0;  // 0 single byte, 1 lead byte, 2 second byte
  size_t i = 0;
  for (; in[i] != '\0' && i + 1 < size; ++i) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    // The bytes 0x95 0x5C give kind 1, then 2, so that 0x5C stays as it is; after a 2 the next
    // byte starts afresh. A lead byte followed by something that cannot be a second byte falls
    // back to 0.
    kind = kind == 1 ? (is_trail_byte(b) ? 2 : 0) : (is_lead_byte(b) ? 1 : 0);
    out[i] = (kind == 0 && b == '\\') ? '/' : in[i];
  }
  // Too long an input is cut at size - 1 bytes without a sign of it, so a caller that cares
  // compares lengths itself, as map_path does.
  out[i] = '\0';
}

// Formats into a path buffer; false when the result did not fit.
bool format_path(char* out, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
bool format_path(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(out, size, format, args);
  va_end(args);
  // vsnprintf returns the length the whole text needs, without its NUL, so a result equal to size
  // has already lost its last character.
  return n >= 0 && static_cast<size_t>(n) < size;
}

// Folds a-z to upper case on both sides and compares all other bytes exactly, independent of the
// locale. The end is tested after the difference, so a name that is a prefix of the other is
// unequal.
bool ascii_case_equal(const char* a, const char* b) {
  for (;; ++a, ++b) {
    unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return false;
    if (x == 0) return true;
  }
}

bool append(char* out, size_t size, const char* text) {
  size_t used = std::strlen(out), length = std::strlen(text);
  // Equality fails too, because the NUL needs a byte of its own. On failure out is left as it was.
  if (used + length >= size) return false;
  std::memcpy(out + used, text, length + 1);
  return true;
}

// The host directory of a drive letter, without a trailing slash ("" for
// the host root). False for a drive that does not exist.
bool drive_root(char letter, char* out, size_t size) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter < 'A' || letter > 'Z') return false;
  char variable[] = "ZEB_DRIVE_X";
  // Index 10 is the X at the end of the template, so drive C is looked up as ZEB_DRIVE_C.
  variable[10] = letter;
  const char* root = std::getenv(variable);
  if (root == nullptr || root[0] == '\0') {
    // An unset and an empty variable count the same: the drive does not exist, except Z, which
    // then stands for the host root.
    if (letter != 'Z') return false;
    root = "/";
  }
  if (std::strlen(root) >= size) return false;
  std::strcpy(out, root);
  // "/mnt/c//" becomes "/mnt/c" and "/" becomes "", so callers can add their own "/" without
  // doubling it.
  size_t length = std::strlen(out);
  while (length > 0 && out[length - 1] == '/') out[--length] = '\0';
  return true;
}

// Finds an entry of directory dir (host path, "" for the current
// directory) equal to name but for the case of a-z. Writes its real name.
bool find_entry_ignoring_case(const char* dir, const char* name, char* real, size_t size) {
  // Reads the directory from its start on each call. When several names differ only in case, the
  // first one the host lists wins; map_path therefore tries the exact name before coming here.
  DIR* d = opendir(dir[0] == '\0' ? "." : dir);
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    if (ascii_case_equal(e->d_name, name) && std::strlen(e->d_name) < size) {
      std::strcpy(real, e->d_name);
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

// Maps a DOS path to a host path; existing components are matched without
// regard to letter case.
bool map_path(const char* dos, char* host, size_t size) {
  // Holds the working copy that strtok_r cuts up; parts points into it, so it has to live until
  // the last component is appended.
  char rest[kHostPathSize];
  host[0] = '\0';
  const char* tail = dos;
  if (((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z')) && dos[1] == ':') {
    if (!drive_root(dos[0], host, size)) {
      errno = ENODEV;
      return false;
    }
    // What follows the colon is taken from the drive's root even without a separator: with
    // ZEB_DRIVE_C=/srv/c, both "C:a" and "C:\a" give /srv/c/a.
    tail = dos + 2;
    if (!append(host, size, "/")) return errno = ENAMETOOLONG, false;
  } else if (dos[0] == '/' || dos[0] == '\\') {
    std::strcpy(host, "/");
  }
  separators_to_slashes(tail, rest, sizeof rest);
  // The copy above is cut to fit, so the length of the original tells whether anything was lost.
  if (std::strlen(tail) >= sizeof rest) return errno = ENAMETOOLONG, false;
  size_t rest_length = std::strlen(rest);
  // Looked at before the split, since strtok_r overwrites separators and drops empty components.
  bool trailing_slash = rest_length > 0 && rest[rest_length - 1] == '/';

  // "." and ".." go by name, as on DOS, and ".." at the root stays there:
  // a path on a drive never leads off the drive's directory.
  bool rooted = host[0] != '\0';
  // A component takes at least one byte and a separator, so half the buffer size plus one is
  // enough for the longest path.
  char* parts[kHostPathSize / 2 + 1];
  size_t count = 0;
  char* save = nullptr;
  for (char* part = strtok_r(rest, "/", &save); part != nullptr; part = strtok_r(nullptr, "/", &save)) {
    if (std::strcmp(part, ".") == 0) continue;
    if (std::strcmp(part, "..") == 0) {
      // A ".." cancels the component before it: "a\..\b" leaves just b. In a relative path with
      // nothing to cancel it is kept, so "..\..\x" keeps both, and a kept ".." is not cancelled by
      // the next.
      if (count > 0 && std::strcmp(parts[count - 1], "..") != 0) {
        --count;
        continue;
      }
      if (rooted) continue;
    }
    parts[count++] = part;
  }

  // Stays true while the components so far exist. After the first missing one the rest are
  // appended as given, which is how the path of a file about to be created keeps the caller's
  // spelling.
  bool resolving = true;
  for (size_t i = 0; i < count; ++i) {
    const char* part = parts[i];
    size_t used = std::strlen(host);
    if (used > 0 && host[used - 1] != '/' && !append(host, size, "/"))
      return errno = ENAMETOOLONG, false;
    char real[NAME_MAX + 1];
    const char* name = part;
    if (resolving && std::strcmp(part, "..") != 0) {
      char probe[kHostPathSize];
      if (!format_path(probe, sizeof probe, "%s%s", host, part)) return errno = ENAMETOOLONG, false;
      struct stat st;
      // The exact spelling is tried first and costs one call; the directory is read only when that
      // fails. lstat rather than stat lets a symbolic link with a missing target count as an
      // existing name.
      if (lstat(probe[0] == '\0' ? "." : probe, &st) != 0) {
        char dir[kHostPathSize];
        std::snprintf(dir, sizeof dir, "%s", host);
        if (find_entry_ignoring_case(dir, part, real, sizeof real))
          name = real;
        else
          resolving = false;  // nothing below a missing entry exists
      }
    }
    if (!append(host, size, name)) return errno = ENAMETOOLONG, false;
  }
  if (trailing_slash && host[0] != '\0' && host[std::strlen(host) - 1] != '/' &&
      !append(host, size, "/"))
    return errno = ENAMETOOLONG, false;
  // An empty path, or one that cancels out such as "a\..", names the current directory. The result
  // is therefore never empty, which dos_make_private_dir relies on when it looks at the last
  // character.
  if (host[0] == '\0') std::strcpy(host, ".");
  return true;
}

// ---- Fault injection --------------------------------------------------------

long writes_before_failure = -1;

// False when an injected failure hits this write.
bool write_allowed() {
  // Negative means no injection. With 2 set, two checks pass and the third fails with ENOSPC; the
  // count then stays at 0, so later checks fail as well, like a disk that remains full. dos_write,
  // dos_commit and the dos_close of a written file each use up one.
  if (writes_before_failure < 0) return true;
  if (writes_before_failure == 0) {
    errno = ENOSPC;
    return false;
  }
  --writes_before_failure;
  return true;
}

// ---- Console conversion -----------------------------------------------------

int console_utf8 = -1;  // -1 until the locale was looked at

// The first of the three variables that is set and not empty decides, even if it names no UTF-8
// and a later one does; this is the POSIX order of precedence. The answer is kept, so later
// changes to the environment have no effect.
bool console_wants_utf8() {
  if (console_utf8 < 0) {
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* locale = "";
    for (const char* n : names) {
      const char* v = std::getenv(n);
      if (v != nullptr && v[0] != '\0') {
        locale = v;
        break;
      }
    }
    console_utf8 = (strcasestr(locale, "UTF-8") != nullptr || strcasestr(locale, "UTF8") != nullptr);
  }
  return console_utf8 == 1;
}

// Writes Shift_JIS text to a console stream as UTF-8. A byte that is not
// Shift_JIS is shown as '?'.
bool write_console_utf8(FILE* stream, const char* data, size_t size) {
  // Opened once and kept for the life of the process. If it cannot be opened, the bytes go out
  // unconverted and the next call tries again.
  static iconv_t converter = reinterpret_cast<iconv_t>(-1);
  if (converter == reinterpret_cast<iconv_t>(-1)) converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1))
    return std::fwrite(data, 1, size, stream) == size;
  char* in = const_cast<char*>(data);
  size_t in_left = size;
  bool ok = true;
  while (in_left > 0) {
    char out[1024];
    char* out_p = out;
    size_t out_left = sizeof out;
    size_t r = iconv(converter, &in, &in_left, &out_p, &out_left);
    // What was converted before a stop is written first, so a '?' lands in its right place. The &&
    // ok at the end keeps an earlier failure while the remaining text is still attempted.
    ok = std::fwrite(out, 1, sizeof out - out_left, stream) == sizeof out - out_left && ok;
    // E2BIG only means that out is full, and the loop goes on with an empty one. Other errors,
    // including a lead byte at the very end of data, cost one byte and show one '?'; a two-byte
    // character must therefore arrive whole within one call.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = std::fputc('?', stream) != EOF && ok;
      ++in;
      --in_left;
      // Puts the converter back into its initial state, so the bad byte does not affect what
      // follows.
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
  }
  return ok;
}

}  // namespace

// ---- Files ------------------------------------------------------------------

struct DosFile {
  FILE* stream;
  // Reading drops CR and stops at Ctrl-Z; writing turns LF into CR LF. The console streams have it
  // set, but dos_write tests console first, so they get no CR.
  bool text;
  bool writing;
  bool console;
  // Set by a failed write or commit and not cleared again, so that dos_close can report a failure
  // the caller passed over.
  bool error;
  bool ended;  // Ctrl-Z met in text mode
  // Link in open_files, which owns the files dos_open allocated; the two console entries are not
  // in that list.
  DosFile* next;
};

namespace {
DosFile* open_files = nullptr;
DosFile console_out = {stdout, true, true, true, false, false, nullptr};
DosFile console_err = {stderr, true, true, true, false, false, nullptr};

// Walks the links rather than the files, so the head of the list needs no case of its own. A file
// that is not in the list changes nothing.
void unlink_open_file(DosFile* file) {
  for (DosFile** p = &open_files; *p != nullptr; p = &(*p)->next) {
    if (*p == file) {
      *p = file->next;
      return;
    }
  }
}
}  // namespace

DosFile* dos_stdout() { return &console_out; }
DosFile* dos_stderr() { return &console_err; }

// Returns null with errno set on failure. The first letter of mode chooses read, write or append,
// a 'b' anywhere turns off text conversion, and a '!' refuses a path whose last component is a
// symbolic link.
DosFile* dos_open(const char* path, const char* mode) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return nullptr;
  int flags;
  const char* stdio_mode;
  switch (mode[0]) {
    case 'r': flags = O_RDONLY; stdio_mode = "r"; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; stdio_mode = "w"; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; stdio_mode = "a"; break;
    default: errno = EINVAL; return nullptr;
  }
  bool binary = std::strchr(mode, 'b') != nullptr;
  if (std::strchr(mode, '!') != nullptr) flags |= O_NOFOLLOW;
  // O_CLOEXEC keeps the descriptor out of programs started by dos_spawn or dos_exec. Mode 'w'
  // empties an existing file right here, before the checks below.
  int fd = open(host, flags | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  struct stat st;
  // The host opens a directory for reading without complaint, so it has to be turned away after
  // the open.
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // DOS opens no directory
    close(fd);
    errno = EACCES;
    return nullptr;
  }
  FILE* stream = fdopen(fd, stdio_mode);
  if (stream == nullptr) {
    // close may change errno, and the caller should see why fdopen failed.
    int saved = errno;
    close(fd);
    errno = saved;
    return nullptr;
  }
  DosFile* file = static_cast<DosFile*>(std::malloc(sizeof(DosFile)));
  if (file == nullptr) {
    // The stream owns the descriptor by now, so fclose releases both.
    std::fclose(stream);
    errno = ENOMEM;
    return nullptr;
  }
  *file = {stream, !binary, mode[0] != 'r', false, false, false, open_files};
  open_files = file;
  return file;
}

// Every step runs even after an earlier one failed, so stream and memory are released whatever the
// result, and the pointer must not be used again. A console stream is merely flushed and stays
// usable.
int dos_close(DosFile* file) {
  if (file == nullptr) return -1;
  if (file->console) return std::fflush(file->stream) == 0 ? 0 : -1;
  bool failed = file->error;
  if (file->writing && !write_allowed()) failed = true;
  if (std::fflush(file->stream) != 0) failed = true;
  if (std::fclose(file->stream) != 0) failed = true;
  unlink_open_file(file);
  std::free(file);
  return failed ? -1 : 0;
}

void dos_close_all() {
  while (open_files != nullptr) dos_close(open_files);
}

namespace {
// Next character of a text-mode stream: CR dropped, Ctrl-Z ends the text.
int text_getc(DosFile* file) {
  // Once Ctrl-Z was met, reads keep returning EOF without touching the stream until dos_seek
  // clears the flag.
  if (file->ended) return EOF;
  for (;;) {
    int c = std::getc(file->stream);
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      // The position stays at the Ctrl-Z, as on DOS, so that a read
      // resumed at the position after the last line ends there too.
      std::ungetc(c, file->stream);
      file->ended = true;
      return EOF;
    }
    return c;
  }
}
}  // namespace

// Returns null when nothing was read, also for a size of 1, which has room for the NUL alone. A
// line longer than size - 1 comes in pieces, and the '\n' is kept when it fits.
char* dos_gets(char* buffer, int size, DosFile* file) {
  if (size <= 0) return nullptr;
  if (!file->text) return std::fgets(buffer, size, file->stream);
  int count = 0;
  while (count < size - 1) {
    int c = text_getc(file);
    if (c == EOF) break;
    buffer[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[count] = '\0';
  return count > 0 ? buffer : nullptr;
}

// In text mode the count is of characters delivered, not of bytes passed over: the four stored
// bytes "a", CR, LF, "b" give 3. It cannot be used to work out a file position; dos_tell gives
// that.
size_t dos_read(DosFile* file, void* buffer, size_t size) {
  if (!file->text) return std::fread(buffer, 1, size, file->stream);
  char* out = static_cast<char*>(buffer);
  size_t count = 0;
  while (count < size) {
    int c = text_getc(file);
    if (c == EOF) break;
    out[count++] = static_cast<char>(c);
  }
  return count;
}

int dos_write(DosFile* file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  // One check per call, whatever the size, and before anything is written, so an injected failure
  // leaves no part of data behind. Console output neither fails this way nor uses up the count.
  if (!file->console && !write_allowed()) {
    file->error = true;
    return -1;
  }
  bool ok;
  if (file->console) {
    ok = console_wants_utf8() ? write_console_utf8(file->stream, p, size)
                              : std::fwrite(p, 1, size, file->stream) == size;
  } else if (!file->text) {
    ok = std::fwrite(p, 1, size, file->stream) == size;
  } else {
    ok = true;
    const char* end = p + size;
    while (p < end && ok) {
      // Writes the run before each LF in one piece, then CR LF in its place: "a\nb" is stored as
      // the four bytes a, CR, LF, b. A last run without LF ends the loop.
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      const char* stop = lf != nullptr ? lf : end;
      ok = std::fwrite(p, 1, stop - p, file->stream) == static_cast<size_t>(stop - p);
      if (ok && lf != nullptr) ok = std::fwrite("\r\n", 1, 2, file->stream) == 2;
      p = lf != nullptr ? lf + 1 : end;
    }
  }
  if (!ok) file->error = true;
  return ok ? 0 : -1;
}

int dos_puts(DosFile* file, const char* text) { return dos_write(file, text, std::strlen(text)); }

int dos_printf(DosFile* file, const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    file->error = true;
    return -1;
  }
  // A text of up to 1023 characters fits with its NUL; a longer one is formatted a second time
  // into a block of the exact size.
  if (static_cast<size_t>(length) < sizeof small) return dos_write(file, small, length);
  char* big = static_cast<char*>(std::malloc(length + 1));
  if (big == nullptr) {
    file->error = true;
    return -1;
  }
  // The first vsnprintf used up args, so the list has to be started again before the second pass.
  va_start(args, format);
  std::vsnprintf(big, length + 1, format, args);
  va_end(args);
  int result = dos_write(file, big, length);
  std::free(big);
  return result;
}

// The offset is in the file as stored, with CR counted, so it can be handed back to dos_seek in
// text mode too. A failure gives -1.
int32_t dos_tell(DosFile* file) { return static_cast<int32_t>(std::ftell(file->stream)); }

int dos_seek(DosFile* file, int32_t offset) {
  // The new position may lie before the Ctrl-Z, so reading has to be allowed again; if it does
  // not, the next read meets the Ctrl-Z once more.
  file->ended = false;
  return std::fseek(file->stream, offset, SEEK_SET) == 0 ? 0 : -1;
}

int dos_commit(DosFile* file) {
  // The order matters: fsync covers just what the host already has, so the stream's buffer must be
  // passed on first. A failure also makes the later dos_close report one.
  if (!write_allowed() || std::fflush(file->stream) != 0 || fsync(fileno(file->stream)) != 0) {
    file->error = true;
    return -1;
  }
  return 0;
}

void dos_fail_writes_after(long writes) { writes_before_failure = writes; }

// ---- File services ------------------------------------------------------------

int dos_get_attributes(const char* path, unsigned* attributes) {
  // Unlike its neighbours this returns a DOS error code, not -1, and leaves *attributes alone on
  // failure. A path that cannot be mapped is reported as an invalid drive or as a path not found.
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return errno == ENODEV ? kDosErrInvalidDrive : kDosErrPathNotFound;
  struct stat st;
  if (stat(host, &st) != 0) {
    if (errno == ENOENT) return kDosErrFileNotFound;
    if (errno == EACCES) return kDosErrAccessDenied;
    return kDosErrPathNotFound;
  }
  unsigned value = S_ISDIR(st.st_mode) ? kDosAttrDirectory : 0x20;
  if (access(host, W_OK) != 0) value |= 0x01;  // read-only
  *attributes = value;
  return 0;
}

int dos_file_status(const char* path, DosFileStatus* status) {
  char host[kHostPathSize];
  struct stat st;
  // Either failure returns before status is touched.
  if (!map_path(path, host, sizeof host) || stat(host, &st) != 0) return -1;
  status->size = st.st_size;
  status->write_time = st.st_mtime;
  status->is_directory = S_ISDIR(st.st_mode);
  return 0;
}

int dos_rename(const char* from, const char* to) {
  char host_from[kHostPathSize], host_to[kHostPathSize];
  if (!map_path(from, host_from, sizeof host_from) || !map_path(to, host_to, sizeof host_to)) return -1;
  // On a POSIX host an existing target file is replaced in one step, so a reader of that name
  // finds the old file or the new one.
  return rename(host_from, host_to) == 0 ? 0 : -1;
}

int dos_unlink(const char* path) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return -1;
  return unlink(host) == 0 ? 0 : -1;
}

int dos_mkdir(const char* path) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return -1;
  return mkdir(host, 0777) == 0 ? 0 : -1;
}

int dos_rmdir(const char* path) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return -1;
  return rmdir(host) == 0 ? 0 : -1;
}

// Makes a new directory under parent and gives its name in DOS form: for "Z:\tmp" and "zb" the
// host pattern is /tmp/zbXXXXXX and out becomes "Z:\tmp\zb" plus the six characters chosen. prefix
// must hold no '/', since the name is taken from after the last one.
int dos_make_private_dir(const char* parent, const char* prefix, char* out, size_t out_size) {
  char host[kHostPathSize];
  if (parent[0] == '\0') {
    std::strcpy(host, ".");
  } else if (!map_path(parent, host, sizeof host)) {
    return -1;
  }
  char pattern[kHostPathSize];
  int n = std::snprintf(pattern, sizeof pattern, "%s%s%sXXXXXX", host,
                        host[std::strlen(host) - 1] == '/' ? "" : "/", prefix);
  if (n < 0 || static_cast<size_t>(n) >= sizeof pattern) return errno = ENAMETOOLONG, -1;
  // mkdtemp picks a name not yet in use, creates the directory with access for its owner alone and
  // writes the name back into pattern.
  if (mkdtemp(pattern) == nullptr) return -1;
  const char* created = std::strrchr(pattern, '/') + 1;
  size_t parent_length = std::strlen(parent);
  bool needs_separator =
      parent_length > 0 && parent[parent_length - 1] != '\\' && parent[parent_length - 1] != '/';
  n = std::snprintf(out, out_size, "%s%s%s", parent, needs_separator ? "\\" : "", created);
  if (n < 0 || static_cast<size_t>(n) >= out_size) {
    // The caller would have no name to remove the directory by, so it is taken away again.
    rmdir(pattern);
    errno = ENAMETOOLONG;
    return -1;
  }
  return 0;
}

const char* dos_getenv(const char* name) { return std::getenv(name); }

// ---- Paths ----------------------------------------------------------------------

int dos_host_path(const char* dos_path, char* host, size_t host_size) {
  return map_path(dos_path, host, host_size) ? 0 : -1;
}

namespace {
// Removes "." and ".." components of an absolute host path, lexically.
void normalize_absolute(char* path) {
  // Built up component by component: "/a/./b/../c" becomes "/a/c", and ".." at the root is
  // dropped. The path must be absolute; then the result is no longer than the input and fits back
  // into the caller's buffer. Symbolic links are not looked at.
  char result[kHostPathSize] = "";
  char copy[kHostPathSize];
  std::snprintf(copy, sizeof copy, "%s", path);
  char* save = nullptr;
  for (char* part = strtok_r(copy, "/", &save); part != nullptr; part = strtok_r(nullptr, "/", &save)) {
    if (std::strcmp(part, ".") == 0) continue;
    if (std::strcmp(part, "..") == 0) {
      char* slash = std::strrchr(result, '/');
      if (slash != nullptr) *slash = '\0';
      continue;
    }
    append(result, sizeof result, "/");
    append(result, sizeof result, part);
  }
  std::strcpy(path, result[0] == '\0' ? "/" : result);
}
}  // namespace

int dos_program_path(const char* argument0, char* out, size_t out_size) {
  char host[kHostPathSize] = "";
  // A name with a '/' is a path from the root or the current directory. A bare name is looked for
  // along PATH, and if that finds nothing, /proc/self/exe tells.
  if (std::strchr(argument0, '/') != nullptr) {
    if (argument0[0] == '/') {
      if (!format_path(host, sizeof host, "%s", argument0)) return -1;
    } else {
      char cwd[kHostPathSize];
      if (getcwd(cwd, sizeof cwd) == nullptr) return -1;
      if (!format_path(host, sizeof host, "%s/%s", cwd, argument0)) return -1;
    }
  } else {
    const char* path_list = std::getenv("PATH");
    char dirs[kHostPathSize * 4];
    std::snprintf(dirs, sizeof dirs, "%s", path_list != nullptr ? path_list : "");
    char* save = nullptr;
    for (char* dir = strtok_r(dirs, ":", &save); dir != nullptr; dir = strtok_r(nullptr, ":", &save)) {
      char candidate[kHostPathSize];
      if (!format_path(candidate, sizeof candidate, "%s/%s", dir, argument0)) continue;
      if (access(candidate, X_OK) == 0) {
        // A PATH entry may itself be relative, so its candidate needs the current directory in
        // front before it can be normalized.
        if (candidate[0] != '/') {
          char cwd[kHostPathSize];
          if (getcwd(cwd, sizeof cwd) == nullptr) return -1;
          if (!format_path(host, sizeof host, "%s/%s", cwd, candidate)) return -1;
        } else {
          std::strcpy(host, candidate);
        }
        break;
      }
    }
    if (host[0] == '\0') {
      ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
      if (n < 0) return -1;
      // readlink writes no NUL, which is why one byte of host was held back.
      host[n] = '\0';
    }
  }
  normalize_absolute(host);

  // The drive whose host directory is the longest prefix of the path.
  char best = 'Z';
  long best_length = -1;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    char root[kHostPathSize];
    if (!drive_root(letter, root, sizeof root)) continue;
    if (root[0] == '\0') std::strcpy(root, "/");
    normalize_absolute(root);
    // The root counts as length 0, so that it matches any path and the leading '/' remains in the
    // rest.
    long length = std::strcmp(root, "/") == 0 ? 0 : static_cast<long>(std::strlen(root));
    // The character after the prefix must end a component: /home/u holds /home/u/bin but not
    // /home/u2. With C on /home/u, /home/u/bin/zeb comes out as C:\bin\zeb rather than under Z:.
    // Of two equally long matches the earlier letter stays.
    if (std::strncmp(host, root, length) == 0 && (host[length] == '/' || host[length] == '\0') &&
        length > best_length) {
      best = letter;
      best_length = length;
    }
  }
  if (best_length < 0) best_length = 0;
  const char* rest = host + best_length;
  int n = std::snprintf(out, out_size, "%c:%s", best, rest[0] == '\0' ? "/" : rest);
  if (n < 0 || static_cast<size_t>(n) >= out_size) return -1;
  for (char* p = out; *p != '\0'; ++p)
    if (*p == '/') *p = '\\';
  return 0;
}

// ---- Programs ----------------------------------------------------------------------

namespace {
// The host file of a program: a name with a directory is mapped as a DOS
// path; a bare name is looked for in the current directory, then in each
// PATH directory, ignoring letter case.
bool find_program(const char* name, char* host, size_t size) {
  // The test of name[0] comes first so that an empty name is not read past its end.
  if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr ||
      (name[0] != '\0' && name[1] == ':')) {
    if (!map_path(name, host, size)) return false;
    if (access(host, F_OK) != 0) return errno = ENOENT, false;
    return true;
  }
  const char* path_list = std::getenv("PATH");
  char dirs[kHostPathSize * 4];
  // Putting "." in front gives the current directory the first look, before the PATH entries in
  // their order.
  std::snprintf(dirs, sizeof dirs, ".:%s", path_list != nullptr ? path_list : "");
  char* save = nullptr;
  for (char* dir = strtok_r(dirs, ":", &save); dir != nullptr; dir = strtok_r(nullptr, ":", &save)) {
    char real[NAME_MAX + 1];
    if (!find_entry_ignoring_case(dir, name, real, sizeof real)) continue;
    if (!format_path(host, size, "%s/%s", dir, real)) continue;
    struct stat st;
    if (stat(host, &st) == 0 && S_ISREG(st.st_mode)) return true;
  }
  errno = ENOENT;
  return false;
}

// The stdio buffers belong to this process: unflushed text would appear after the output of a
// started program, and would be lost when execv replaces the process.
void flush_console() {
  std::fflush(stdout);
  std::fflush(stderr);
}
}  // namespace

namespace {
// Written from a signal handler, hence volatile sig_atomic_t. It holds the number of the latest
// break and is not set back to 0 here, so a break once remembered stays requested.
volatile sig_atomic_t break_signal = 0;
volatile sig_atomic_t waited_child = 0;  // the program dos_spawn waits for, or 0

// A break while a program runs ends that program too, so that the run
// does not wait for it to time out.
void remember_break(int signal_number) {
  break_signal = signal_number;
  // The test for > 0 matters, since kill with 0 would signal the whole process group. kill is one
  // of the calls allowed inside a handler.
  if (waited_child > 0) kill(static_cast<pid_t>(waited_child), SIGTERM);
}
}  // namespace

// Returns the program's exit status 0-255, 0x100 when SIGINT ended it, 0x200 for another signal,
// or -1 with errno set when it could not be started or waited for. A null argument ends argv
// early, so the program gets none.
int dos_spawn(const char* name, const char* argument) {
  char host[kHostPathSize];
  if (!find_program(name, host, sizeof host)) return -1;
  flush_console();
  char* argv[] = {const_cast<char*>(name), const_cast<char*>(argument), nullptr};
  pid_t pid;
  int error = posix_spawn(&pid, host, nullptr, nullptr, argv, environ);
  if (error != 0) {
    // posix_spawn returns its error instead of setting errno.
    errno = error;
    return -1;
  }
  waited_child = pid;
  // A break that came before waited_child was set found no program to end, so it is made up for
  // here. The order is needed: testing first would leave a gap in which a break reached neither
  // place.
  if (break_signal != 0) kill(pid, SIGTERM);
  int status;
  int waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // Once waited for, the process number may be given to another process, which a later break must
  // not hit.
  waited_child = 0;
  if (waited < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return (WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) ? 0x100 : 0x200;
}

// Returns only on failure, with -1. argv must end with a null pointer. Text still buffered in open
// DosFiles is not written here, so those have to be closed before the call.
int dos_exec(const char* name, const char* const argv[]) {
  char host[kHostPathSize];
  if (!find_program(name, host, sizeof host)) return -1;
  flush_console();
  execv(host, const_cast<char* const*>(argv));
  return -1;
}

void dos_set_errno(int value) { errno = value; }

void dos_perror(const char* name) {
  // Printing may change errno, so it is kept for the message and put back for the caller.
  int saved = errno;
  dos_printf(dos_stderr(), "%s: %s\n", name, std::strerror(saved));
  errno = saved;
}

void dos_exit(int status) {
  dos_close_all();
  flush_console();
  std::exit(status);
}

void dos_catch_break() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = remember_break;
  sigemptyset(&action.sa_mask);
  // Interrupted host calls that can be restarted go on after the handler, so a break does not
  // surface as a failed read or write in the middle of a file.
  action.sa_flags = SA_RESTART;
  // A reader of the output that went away (zeb /c | head) is a break too.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  for (int signal_number : signals) sigaction(signal_number, &action, nullptr);
}

bool dos_break_requested() { return break_signal != 0; }

void dos_break_exit() {
  // Without a remembered break it ends as if by Ctrl-C.
  int signal_number = break_signal != 0 ? break_signal : SIGINT;
  dos_close_all();
  flush_console();
  // With the default action back, raise ends the process by the signal itself, so the parent sees
  // a break and not an ordinary exit. Files are closed before this, because such an end flushes
  // nothing.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
  // Reached only if the signal did not end the process, for example because it is blocked; SIGINT,
  // number 2, then gives status 130.
  std::_Exit(128 + signal_number);
}

// ---- Clock ----------------------------------------------------------------------

int64_t dos_time() { return static_cast<int64_t>(::time(nullptr)); }

namespace {
// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int m, int d) {
  // January and February count to the year before, so a year runs from March and the leap day is
  // its last. For 1970-01-01 that makes y 1969, era 4, yoe 369, doy 306 and doe 135080, and 4 *
  // 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down; yoe then
  // stays within 0-399.
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_seconds(int64_t seconds, std::tm* out) {
  int64_t days = seconds / 86400, rem = seconds % 86400;
  // Times before 1970 need a remainder within the day: -1 becomes day -1 with 86399 seconds, which
  // is 1969-12-31 23:59:59.
  if (rem < 0) rem += 86400, --days;
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365, so the last day of a leap year
  // is not counted into the next.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y += m <= 2;
  std::memset(out, 0, sizeof *out);
  out->tm_year = static_cast<int>(y - 1900);
  out->tm_mon = m - 1;
  out->tm_mday = d;
  out->tm_hour = static_cast<int>(rem / 3600);
  out->tm_min = static_cast<int>(rem / 60 % 60);
  out->tm_sec = static_cast<int>(rem % 60);
  // Day 0 gives 11 % 7 = 4, Thursday. Using 11 and not 4 keeps the sum positive for days before
  // 1970, where days % 7 goes down to -6.
  out->tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  out->tm_yday = static_cast<int>(days - days_from_civil(y, 1, 1));
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Reads TZ: seconds west of UTC and whether a summer-time zone is named.
void read_zone(int64_t* west, bool* summer) {
  *west = -9 * 3600;
  *summer = false;
  // A TZ that does not begin with three letters and an hour, signed or not, leaves the default of
  // nine hours east. "EST5EDT" gives 18000 seconds west with summer time, "JST-9" gives -32400
  // without.
  const char* tz = std::getenv("TZ");
  if (tz == nullptr || std::strlen(tz) < 4 || !is_letter(tz[0]) || !is_letter(tz[1]) ||
      !is_letter(tz[2]))
    return;
  const char* p = tz + 3;
  int sign = 1;
  // TZ counts hours west of UTC as positive, so a '-' means east.
  if (*p == '+' || *p == '-') sign = (*p++ == '-') ? -1 : 1;
  if (*p < '0' || *p > '9') return;
  int hours = 0;
  while (*p >= '0' && *p <= '9' && hours <= 24) hours = hours * 10 + (*p++ - '0');
  if (hours > 24) return;
  *west = static_cast<int64_t>(sign) * hours * 3600;
  *summer = is_letter(p[0]) && is_letter(p[1]) && is_letter(p[2]);
}

// The day of the month of the n-th Sunday (n >= 1) of a month.
int nth_sunday(int64_t year, int month, int n) {
  int64_t first = days_from_civil(year, month, 1);
  int wday = static_cast<int>(((first % 7) + 11) % 7);
  // The 1st of March 2024 was a Friday, 5, so the second Sunday is 1 + 2 + 7 = 10. The outer % 7
  // keeps a month that begins on a Sunday at day 1.
  return 1 + (7 - wday) % 7 + 7 * (n - 1);
}
}  // namespace

void dos_local_time(int64_t seconds, std::tm* local) {
  int64_t west;
  bool summer;
  read_zone(&west, &summer);
  // The result is UTC seconds shifted to the zone's clock, so the UTC date arithmetic yields local
  // fields.
  int64_t standard = seconds - west;
  civil_from_seconds(standard, local);
  if (!summer) return;
  // Summer time from the second Sunday of March, 02:00, to the first
  // Sunday of November, 02:00 summer time, in standard local time.
  int64_t year = local->tm_year + 1900;
  int64_t start = days_from_civil(year, 3, nth_sunday(year, 3, 2)) * 86400 + 2 * 3600;
  // 02:00 summer time is 01:00 standard time, hence one hour here against two at the start. The
  // end itself is already standard time.
  int64_t end = days_from_civil(year, 11, nth_sunday(year, 11, 1)) * 86400 + 1 * 3600;
  if (standard >= start && standard < end) {
    civil_from_seconds(standard + 3600, local);
    local->tm_isdst = 1;
  }
}

// ---- Console input ----------------------------------------------------------------

int dos_getchar() {
  // A prompt without a line end may still be in the buffer and has to be seen before the wait.
  std::fflush(stdout);
  if (break_signal != 0) return -1;
  // Nothing is half-done while the program waits for an answer, so a
  // break there ends it at once, as it always would.
  const int signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
  constexpr int kSignals = sizeof signals / sizeof signals[0];
  struct sigaction saved[kSignals], plain;
  std::memset(&plain, 0, sizeof plain);
  plain.sa_handler = SIG_DFL;
  // The previous actions are saved one by one, so they come back as they were, whether or not
  // dos_catch_break was called.
  for (int i = 0; i < kSignals; ++i) sigaction(signals[i], &plain, &saved[i]);
  unsigned char c;
  ssize_t n;
  do {
    n = read(STDIN_FILENO, &c, 1);  // unbuffered: the rest of the input stays unread
  } while (n < 0 && errno == EINTR);
  for (int i = 0; i < kSignals; ++i) sigaction(signals[i], &saved[i], nullptr);
  // A byte comes back as 0-255, so it cannot be mistaken for the -1 of an end of input, a failed
  // read or an earlier break.
  return n == 1 ? c : -1;
}
