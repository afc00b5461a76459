// DOS files and file services on the host, and the error codes they
// leave.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/dos_host.h"

namespace {

// Gives the program DOS-style files and file services on top of the host's calls. Paths pass
// through map_path, and most failures end in fail_from_errno, which keeps a DOS code and the
// host's errno for dos_error and dos_perror. dos_open puts a file on a shared list and dos_close
// takes it off; in between, reads and writes keep their own byte position, and text mode converts
// line ends and ends reading at Ctrl-Z. The lock services keep flock descriptors in static state,
// so a lock lasts until its descriptor is closed.
constexpr char kCtrlZ = 0x1A;

// The platform's file state for the whole program.
struct FileState {
  DosFile* open_files;  // every open file but the console streams
  int dos_error;        // of the last failure
  int host_error;       // the same failure as the host saw it, for its text
};
FileState state = {nullptr, 0, 0};

// Several host errors share one DOS code, so the way back is lost; host_error is kept beside it
// for that reason. EWOULDBLOCK has no case and falls to the general failure, which take_lock then
// replaces with its own code.
int dos_error_of(int host_error) {
  switch (host_error) {
    case ENOENT:
      return kDosErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosErrPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBUSY:
    case ETXTBSY:
      return kDosErrAccessDenied;
    case EROFS:
      return kDosErrWriteProtected;
    case ENOMEM:
      return kDosErrNoMemory;
    case ENOEXEC:
      return kDosErrBadFormat;
    case ENODEV:
    case ENXIO:
      return kDosErrInvalidDrive;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosErrDiskFull;
    case EEXIST:
    case ENOTEMPTY:
      return kDosErrFileExists;
    case EINVAL:
      return kDosErrInvalidFunction;
    case EIO:
      return kDosErrWriteFault;
    default:
      return kDosErrGeneralFailure;
  }
}

// Walks the links rather than the files, so the head of the list needs no case of its own. A file
// that is not on the list changes nothing.
void unlink_open_file(DosFile* file) {
  for (DosFile** p = &state.open_files; *p != nullptr; p = &(*p)->next) {
    if (*p == file) {
      *p = file->next;
      return;
    }
  }
}

// A failed write: remembered for dos_close, reported as -1.
int write_failed(DosFile* file) {
  file->error = true;
  return fail_from_errno(errno);
}

// Next byte of a stream, counted in its position.
int next_byte(DosFile* file) {
  int c = getc_unlocked(file->stream);
  if (c != EOF) ++file->position;
  return c;
}

// Next character of a text-mode stream: CR dropped, Ctrl-Z ends the text.
int text_getc(DosFile* file) {
  if (file->ended) return EOF;
  for (;;) {
    int c = next_byte(file);
    // A CR is dropped wherever it stands, but next_byte has counted it: after "a\r\n" the caller
    // has two characters and the position is 3.
    if (c == '\r') continue;
    if (c == kCtrlZ) {
      // The position stays at the Ctrl-Z, as on DOS, so that a read
      // resumed at the position after the last line ends there too.
      std::ungetc(c, file->stream);
      --file->position;
      // Sticky until dos_seek clears it, so further text reads end here without touching the
      // stream.
      file->ended = true;
      return EOF;
    }
    return c;
  }
}

}  // namespace

// ---- Errors -------------------------------------------------------------

int fail_from_errno(int host_error) {
  state.host_error = host_error;
  state.dos_error = dos_error_of(host_error);
  // Set again so that a caller may still look at errno after the bookkeeping. The constant -1 lets
  // callers record and return a failure in one statement.
  errno = host_error;
  return -1;
}

int dos_error() { return state.dos_error; }

const char* dos_error_text() { return std::strerror(state.host_error); }

// ---- Files ----------------------------------------------------------------

DosFile* host_open(const char* path, const char* mode) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return fail_from_errno(errno), nullptr;
  int flags;
  const char* stdio_mode;
  switch (mode[0]) {
    case 'r':
      flags = O_RDONLY;
      stdio_mode = "r";
      break;
    case 'w':
      flags = O_WRONLY | O_CREAT | O_TRUNC;
      stdio_mode = "w";
      break;
    case 'a':
      flags = O_WRONLY | O_CREAT | O_APPEND;
      stdio_mode = "a";
      break;
    default:
      fail_from_errno(EINVAL);
      return nullptr;
  }
  bool binary = std::strchr(mode, 'b') != nullptr;
  if (std::strchr(mode, '!') != nullptr) flags |= O_NOFOLLOW;
  if (mode[0] == 'w' && std::strchr(mode, 'x') != nullptr) flags |= O_EXCL;
  bool in_place = mode[0] == 'w' && std::strchr(mode, '~') != nullptr;
  if (in_place) flags &= ~O_TRUNC;
  int cached = (flags & O_CREAT) != 0 ? cached_directory_of(host) : -1;
  int fd = open(host, flags | O_CLOEXEC, 0666);
  if (fd < 0) return fail_from_errno(errno), nullptr;
  note_name_added(cached, host);
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // DOS opens no directory
    close(fd);
    fail_from_errno(EACCES);
    return nullptr;
  }
  FILE* stream = fdopen(fd, stdio_mode);
  if (stream == nullptr) {
    int saved = errno;
    close(fd);
    fail_from_errno(saved);
    return nullptr;
  }
  DosFile* file = static_cast<DosFile*>(std::malloc(sizeof(DosFile)));
  if (file == nullptr) {
    std::fclose(stream);
    fail_from_errno(ENOMEM);
    return nullptr;
  }
  long size_at_open = mode[0] == 'a' ? static_cast<long>(st.st_size) : 0;
  *file = {stream,
           !binary,
           mode[0] != 'r',
           false,
           false,
           false,
           state.open_files,
           size_at_open,
           false,
           size_at_open,
           {},
           false,
           0,
           in_place ? static_cast<int64_t>(st.st_size) : -1};
  setvbuf(stream, file->buffer, _IOFBF, sizeof file->buffer);
  state.open_files = file;
  return file;
}

int host_close(DosFile* file) {
  if (file == nullptr) return fail_from_errno(EINVAL);
  if (file->console) return std::fflush(file->stream) == 0 ? 0 : fail_from_errno(errno);
  // An error the environment gave the close itself comes before any of
  // the earlier writes'.
  int host_error = file->close_error;
  bool failed = file->error || host_error != 0;
  if (std::fflush(file->stream) != 0 && !failed) failed = true, host_error = errno;
  // What an earlier writing left past this one's end goes; a failure
  // would leave it to pass for part of the text.
  if (file->written_over > file->position && ftruncate(fileno(file->stream), file->position) != 0 &&
      !failed)
    failed = true, host_error = errno;
  if (std::fclose(file->stream) != 0 && !failed) failed = true, host_error = errno;
  unlink_open_file(file);
  std::free(file);
  if (!failed) return 0;
  return fail_from_errno(host_error != 0 ? host_error : EIO);
}

// Ends because dos_close unlinks the head even when it fails. The results of the closes are
// dropped, so a caller that cares about an error must close that file itself.
void dos_close_all() {
  while (state.open_files != nullptr) dos_close(state.open_files);
}

char* host_gets(char* buffer, int size, DosFile* file) {
  if (size <= 0) return nullptr;
  int count = 0;
  while (count < size - 1) {
    int c = file->text ? text_getc(file) : next_byte(file);
    if (c == EOF) break;
    buffer[count++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  buffer[count] = '\0';
  if (std::ferror(file->stream)) file->read_failed = true;
  return count > 0 ? buffer : nullptr;
}

bool dos_read_failed(DosFile* file) { return file->read_failed; }

size_t host_read(DosFile* file, void* buffer, size_t size) {
  if (!file->text) {
    size_t count = std::fread(buffer, 1, size, file->stream);
    file->position += static_cast<int64_t>(count);
    return count;
  }
  char* out = static_cast<char*>(buffer);
  size_t count = 0;
  while (count < size) {
    int c = text_getc(file);
    if (c == EOF) break;
    out[count++] = static_cast<char>(c);
  }
  return count;
}

long host_read_block(DosFile* file, void* buffer, size_t size) {
  size_t got = fread_unlocked(buffer, 1, size, file->stream);
  if (got == 0 && std::ferror(file->stream)) return fail_from_errno(errno != 0 ? errno : EIO);
  return static_cast<long>(got);
}

int dos_copy_text(DosFile* in, DosFile* out, int32_t until, char mark, int32_t* marks, int* last) {
  char buffer[16384];
  *last = -1;
  bool line_start = true;  // the copy starts at a line's start
  while (!in->ended && (until < 0 || in->position < until)) {
    size_t want = sizeof buffer;
    if (until >= 0 && static_cast<int64_t>(want) > until - in->position)
      want = static_cast<size_t>(until - in->position);
    long read = dos_env()->read_block(in, buffer, want);
    if (read < 0) {
      in->read_failed = true;
      return -1;
    }
    if (read == 0) break;
    size_t got = static_cast<size_t>(read);
    // Ctrl-Z ends the text; the position stays at it, as a line read
    // leaves it. A marked line the copy is to stop at ends this part too.
    const char* z = static_cast<const char*>(std::memchr(buffer, kCtrlZ, got));
    size_t used = z != nullptr ? static_cast<size_t>(z - buffer) : got;
    bool stopped = z != nullptr;
    if (marks != nullptr) {
      for (size_t i = 0; i < used; ++i) {
        char c = buffer[i];
        if (c == '\r') continue;  // dropped from the text, so no character
        if (line_start && c == mark) {
          if (*marks == 0) {
            used = i;
            stopped = true;
            break;
          }
          --*marks;
        }
        line_start = c == '\n';
      }
    }
    in->position += static_cast<int64_t>(used);
    if (stopped) {
      if (std::fseek(in->stream, static_cast<long>(in->position), SEEK_SET) != 0)
        return fail_from_errno(errno);
      if (z != nullptr && used == static_cast<size_t>(z - buffer)) in->ended = true;
    }
    size_t kept = 0;
    for (size_t i = 0; i < used; ++i)
      if (buffer[i] != '\r') buffer[kept++] = buffer[i];
    if (kept > 0) {
      if (dos_write(out, buffer, kept) != 0) return -1;
      *last = static_cast<unsigned char>(buffer[kept - 1]);
    }
    if (stopped) break;
  }
  return 0;
}

int host_write(DosFile* file, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  if (file->console) {
    if (write_console(file->stream, p, size)) return 0;
    return write_failed(file);
  }
  file->uncommitted = true;
  bool ok;
  if (!file->text) {
    ok = fwrite_unlocked(p, 1, size, file->stream) == size;
    file->position += static_cast<int64_t>(size);
  } else {
    ok = true;
    const char* end = p + size;
    while (p < end && ok) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
      const char* stop = lf != nullptr ? lf : end;
      size_t run = static_cast<size_t>(stop - p);
      ok = fwrite_unlocked(p, 1, run, file->stream) == run;
      file->position += static_cast<int64_t>(run);
      if (ok && lf != nullptr) {
        ok = fwrite_unlocked("\r\n", 1, 2, file->stream) == 2;
        file->position += 2;
      }
      p = lf != nullptr ? lf + 1 : end;
    }
  }
  return ok ? 0 : write_failed(file);
}

// Borrows the binary path of dos_write for one call, so line feeds stay single and the position
// moves by size. The mode is put back whether or not the write worked.
int dos_write_bytes(DosFile* file, const void* data, size_t size) {
  bool text = file->text;
  file->text = false;
  int result = dos_write(file, data, size);
  file->text = text;
  return result;
}

int dos_puts(DosFile* file, const char* text) {
  text = dos_filtered_text(text);
  return dos_write(file, text, std::strlen(text));
}

int dos_printf(DosFile* file, const char* format, ...) {
  format = dos_filtered_text(format);
  char small[1024];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) return write_failed(file);
  if (static_cast<size_t>(length) < sizeof small) return dos_write(file, small, length);
  char* big = static_cast<char*>(std::malloc(length + 1));
  if (big == nullptr) {
    errno = ENOMEM;
    return write_failed(file);
  }
  va_start(args, format);
  std::vsnprintf(big, length + 1, format, args);
  va_end(args);
  int result = dos_write(file, big, length);
  std::free(big);
  return result;
}

// Counts bytes in the file, dropped CRs included, so the value can be given back to dos_seek or
// used as until in dos_copy_text.
int32_t dos_tell(DosFile* file) { return static_cast<int32_t>(file->position); }

int dos_seek(DosFile* file, int32_t offset) {
  // Cleared so that text before a Ctrl-Z can be read again after the end was met. The position
  // changes only once the host's seek has worked.
  file->ended = false;
  if (std::fseek(file->stream, offset, SEEK_SET) != 0) return fail_from_errno(errno);
  file->position = offset;
  return 0;
}

int host_commit(DosFile* file) {
  if (std::fflush(file->stream) != 0 || fsync(fileno(file->stream)) != 0) return write_failed(file);
  struct stat st;
  if (fstat(fileno(file->stream), &st) == 0) file->committed_size = static_cast<long>(st.st_size);
  file->uncommitted = false;
  return 0;
}

// ---- File services ----------------------------------------------------------

int dos_get_attributes(const char* path, unsigned* attributes) {
  char host[kHostPathSize];
  struct stat st;
  if (!map_path(path, host, sizeof host) || stat(host, &st) != 0) {
    fail_from_errno(errno);
    // Returns the DOS error code itself, not the -1 that most of the services here return.
    return state.dos_error;
  }
  unsigned value = S_ISDIR(st.st_mode) ? kDosAttrDirectory : 0x20;
  // Asks the host whether the real user may write, so a file system mounted read-only sets the bit
  // as well as the file's mode does.
  if (access(host, W_OK) != 0) value |= 0x01;  // read-only
  *attributes = value;
  return 0;
}

// Follows links, so the status is that of the target; dos_is_link looks at the link itself. On
// failure *status is left untouched.
int dos_file_status(const char* path, DosFileStatus* status) {
  char host[kHostPathSize];
  struct stat st;
  if (!map_path(path, host, sizeof host) || stat(host, &st) != 0) return fail_from_errno(errno);
  status->size = st.st_size;
  status->write_time = st.st_mtime;
  status->is_directory = S_ISDIR(st.st_mode);
  status->links = static_cast<int64_t>(st.st_nlink);
  return 0;
}

int host_rename(const char* from, const char* to) {
  char host_from[kHostPathSize], host_to[kHostPathSize];
  if (!map_path(from, host_from, sizeof host_from) || !map_path(to, host_to, sizeof host_to))
    return fail_from_errno(errno);
  int cached_from = cached_directory_of(host_from);
  int cached_to = cached_directory_of(host_to);
  if (rename(host_from, host_to) != 0) return fail_from_errno(errno);
  note_name_removed(cached_from, host_from);
  note_name_added(cached_to, host_to);
  return 0;
}

int host_link(const char* from, const char* to) {
  char host_from[kHostPathSize], host_to[kHostPathSize];
  if (!map_path(from, host_from, sizeof host_from) || !map_path(to, host_to, sizeof host_to))
    return fail_from_errno(errno);
  int cached = cached_directory_of(host_to);
  if (link(host_from, host_to) != 0) return fail_from_errno(errno);
  note_name_added(cached, host_to);
  return 0;
}

int host_empty_file(const char* path, bool void_mark) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return fail_from_errno(errno);
  int cached = cached_directory_of(host);
  int fd = open(host, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return fail_from_errno(errno);
  note_name_added(cached, host);
  bool written = !void_mark || write(fd, &kCtrlZ, 1) == 1;
  int saved = errno;
  if (close(fd) != 0 && written) written = false, saved = errno;
  return written ? 0 : fail_from_errno(saved);
}

int host_unlink(const char* path) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return fail_from_errno(errno);
  int cached = cached_directory_of(host);
  if (unlink(host) != 0) return fail_from_errno(errno);
  note_name_removed(cached, host);
  return 0;
}

int host_mkdir(const char* path) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return fail_from_errno(errno);
  int cached = cached_directory_of(host);
  if (mkdir(host, 0777) != 0) return fail_from_errno(errno);
  note_name_added(cached, host);
  return 0;
}

int host_rmdir(const char* path) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host) || rmdir(host) != 0) return fail_from_errno(errno);
  return 0;
}

namespace {

// A directory is locked just after it is made; one younger than this may
// not be locked yet.
constexpr int64_t kYoungestStaleDir = 60;

// Takes an exclusive lock on the file or directory at host, which is
// never followed through a link, keeping it for the program's life.
// flags: the open flags. Returns the descriptor, or -1 with errno set
// (EWOULDBLOCK when another program holds the lock).
int lock_host(const char* host, int flags, bool keep) {
  // The mode 0600 matters only when flags contain O_CREAT, as they do for dos_lock_file.
  int fd = open(host, flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  // LOCK_NB makes a held lock an immediate failure instead of a wait. The lock belongs to the open
  // descriptor, so the host drops it when the program ends in whatever way.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  if (keep) return fd;
  // Without keep this only tests whether the lock can be had: closing gives it up again, and the
  // result is 0, not a descriptor.
  close(fd);
  return 0;
}

// The private directory made last, locked for the program's life.
struct PrivateDirState {
  char host[kHostPathSize];
  int lock_fd;
};
PrivateDirState private_dir = {"", -1};

// Removes what a stale private directory at host holds of the program's
// own, the marker last, then the directory itself; what anyone else put
// there keeps it. Links inside are removed, never followed. True when
// the directory is gone.
bool remove_stale_dir(const char* host, const char* marker, bool (*own)(const char* name)) {
  DIR* d = opendir(host);
  if (d == nullptr) return false;
  // This pass spares the marker because dos_remove_stale_private_dirs takes up only directories
  // that have one. A removal broken off halfway can thus be finished by a later run.
  while (dirent* e = readdir(d)) {
    char file[kHostPathSize];
    struct stat st;
    if (std::strcmp(e->d_name, marker) != 0 && own(e->d_name) &&
        format_path(file, sizeof file, "%s/%s", host, e->d_name) && lstat(file, &st) == 0 &&
        !S_ISDIR(st.st_mode))
      unlink(file);
  }
  closedir(d);
  if (rmdir(host) == 0) return true;
  // Only the marker may be left of the program's own: then it goes too.
  d = opendir(host);
  if (d == nullptr) return false;
  // The directory is read afresh, since files may remain that own rejected or unlink could not
  // remove. If any do, the marker stays as well.
  bool only_marker = true;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
        std::strcmp(e->d_name, marker) != 0)
      only_marker = false;
  }
  closedir(d);
  char file[kHostPathSize];
  if (!only_marker || !format_path(file, sizeof file, "%s/%s", host, marker)) return false;
  unlink(file);
  return rmdir(host) == 0;
}

// The characters mkdtemp puts in place of its six X.
constexpr int kUniqueLength = 6;
// "aB3xY9" passes; "aB3" fails at its ending zero, so nothing beyond it is read; "aB3xY9z" fails
// the last test.
bool is_unique_part(const char* text) {
  for (int i = 0; i < kUniqueLength; ++i) {
    char c = text[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return text[kUniqueLength] == '\0';
}

// Locks taken by dos_lock_file, for dos_unlock_files.
constexpr int kMaxLocks = 4;
struct LockState {
  // Only the first count entries are open descriptors.
  int fds[kMaxLocks];
  int count;
};
LockState locks = {{}, 0};

}  // namespace

// Accepts the directory's path exactly or with one slash after it: for "/tmp/ab" also "/tmp/ab/",
// but not "/tmp/abc" or "/tmp/ab/c".
bool is_private_dir(const char* host) {
  if (private_dir.lock_fd < 0) return false;
  size_t length = std::strlen(private_dir.host);
  return std::strncmp(host, private_dir.host, length) == 0 &&
         (host[length] == '\0' || (host[length] == '/' && host[length + 1] == '\0'));
}

int dos_make_private_dir(const char* parent, const char* prefix, char* out, size_t out_size) {
  char host[kHostPathSize];
  if (parent[0] == '\0') {
    std::strcpy(host, ".");
  } else if (!map_path(parent, host, sizeof host)) {
    return fail_from_errno(errno);
  }
  char pattern[kHostPathSize];
  if (!format_path(pattern, sizeof pattern, "%s%s%sXXXXXX", host,
                   host[std::strlen(host) - 1] == '/' ? "" : "/", prefix))
    return fail_from_errno(ENAMETOOLONG);
  // mkdtemp creates the directory for its owner alone and writes the chosen name over the X in
  // pattern, which is the host path from here on.
  if (mkdtemp(pattern) == nullptr) return fail_from_errno(errno);
  const char* created = std::strrchr(pattern, '/') + 1;
  size_t parent_length = std::strlen(parent);
  // out is the path as the program names it: parent "WORK" gives "WORK\" and the new name, while
  // an empty parent gives the name alone.
  bool needs_separator =
      parent_length > 0 && parent[parent_length - 1] != '\\' && parent[parent_length - 1] != '/';
  if (!format_path(out, out_size, "%s%s%s", parent, needs_separator ? "\\" : "", created)) {
    // Without its path the caller could not remove the directory, so it goes at once.
    rmdir(pattern);
    return fail_from_errno(ENAMETOOLONG);
  }
  // The lock tells a later run that this directory is in use.
  int fd = lock_host(pattern, O_RDONLY | O_DIRECTORY, true);
  if (fd < 0) {
    int saved = errno;
    rmdir(pattern);
    return fail_from_errno(saved);
  }
  // The earlier directory's lock is given up only when the new one is held. One directory is
  // remembered at a time, so is_private_dir knows just the latest.
  if (private_dir.lock_fd >= 0) close(private_dir.lock_fd);
  std::strcpy(private_dir.host, pattern);
  private_dir.lock_fd = fd;
  return 0;
}

int dos_remove_private_dir(const char* path) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return fail_from_errno(errno);
  if (private_dir.lock_fd >= 0 && std::strcmp(private_dir.host, host) == 0) {
    // The lock and the record go before the rmdir, so is_private_dir no longer knows the directory
    // even if removing it fails.
    close(private_dir.lock_fd);
    private_dir = {"", -1};
  }
  return rmdir(host) == 0 ? 0 : fail_from_errno(errno);
}

int dos_remove_stale_private_dirs(const char* parent, const char* prefix, const char* marker,
                                  bool (*own)(const char* name)) {
  char host[kHostPathSize];
  if (parent[0] == '\0') {
    std::strcpy(host, ".");
  } else if (!map_path(parent, host, sizeof host)) {
    return 0;
  }
  DIR* d = opendir(host);
  if (d == nullptr) return 0;
  int removed = 0;
  size_t prefix_length = std::strlen(prefix);
  int64_t now = dos_time();
  while (dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix, prefix_length) != 0 ||
        !is_unique_part(e->d_name + prefix_length))
      continue;
    char dir[kHostPathSize];
    char mark[kHostPathSize];
    struct stat st;
    struct stat mark_st;
    // Only a directory of the user's own, private as this layer makes
    // them, marked by the program, old enough to be locked, and unlocked.
    if (!format_path(dir, sizeof dir, "%s/%s", host, e->d_name) || lstat(dir, &st) != 0 ||
        !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
        now - st.st_mtime < kYoungestStaleDir ||
        !format_path(mark, sizeof mark, "%s/%s", dir, marker) || lstat(mark, &mark_st) != 0 ||
        !S_ISREG(mark_st.st_mode) || mark_st.st_uid != geteuid() ||
        lock_host(dir, O_RDONLY | O_DIRECTORY, false) != 0)
      continue;
    if (remove_stale_dir(dir, marker, own)) ++removed;
  }
  closedir(d);
  return removed;
}

namespace {

// Takes the lock at host with the open flags, for dos_unlock_files.
int take_lock(const char* host, int flags) {
  // Checked before opening, so that no descriptor is taken that could not be recorded for
  // dos_unlock_files.
  if (locks.count == kMaxLocks) return fail_from_errno(EMFILE);
  int fd = lock_host(host, flags, true);
  if (fd >= 0) {
    locks.fds[locks.count++] = fd;
    return 0;
  }
  int saved = errno;
  if (saved == EWOULDBLOCK) {
    fail_from_errno(EWOULDBLOCK);
    // Must follow fail_from_errno, which would overwrite it with the general failure.
    state.dos_error = kDosErrLockViolation;
    return -1;
  }
  // A directory in which nothing can be made is one the run cannot
  // write either; a lock file that is there and cannot be opened is a
  // lock that another user's run may hold.
  struct stat st;
  // After EACCES, lstat tells the cases apart: ENOENT means the name could not be created,
  // anything else keeps the plain access error. saved is used from here on because lstat changes
  // errno.
  if (saved == EROFS || (saved == EACCES && lstat(host, &st) != 0 && errno == ENOENT)) {
    fail_from_errno(saved);
    state.dos_error = kDosErrWriteProtected;
    return -1;
  }
  return fail_from_errno(saved);
}

}  // namespace

int host_lock_file(const char* path) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return fail_from_errno(errno);
  return take_lock(host, O_RDWR | O_CREAT);
}

int host_lock_directory(const char* path) {
  char host[kHostPathSize];
  if (!map_path(path, host, sizeof host)) return fail_from_errno(errno);
  return take_lock(host, O_RDONLY | O_DIRECTORY);
}

// A forked child shares the parent's locks, which would outlive the parent while the child kept
// its copies open. Closing the copies does not release what the parent still holds.
void close_locks_in_child() {
  for (int i = 0; i < locks.count; ++i) close(locks.fds[i]);
  if (private_dir.lock_fd >= 0) close(private_dir.lock_fd);
}

void dos_unlock_files() {
  for (int i = 0; i < locks.count; ++i) close(locks.fds[i]);
  // Reset so that a second call does not close descriptor numbers the host has since given to
  // other files. The private directory's lock is not touched.
  locks.count = 0;
}

int dos_copy_permissions(const char* from, const char* to) {
  char host_from[kHostPathSize], host_to[kHostPathSize];
  struct stat st;
  // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644 becomes
  // 0644.
  if (!map_path(from, host_from, sizeof host_from) || !map_path(to, host_to, sizeof host_to) ||
      stat(host_from, &st) != 0 || chmod(host_to, st.st_mode & 07777) != 0)
    return fail_from_errno(errno);
  return 0;
}

bool dos_is_link(const char* path) {
  char host[kHostPathSize];
  struct stat st;
  // A path that cannot be mapped or does not exist also gives false, and no error is recorded.
  return map_path(path, host, sizeof host) && lstat(host, &st) == 0 && S_ISLNK(st.st_mode);
}

const char* dos_getenv(const char* name) { return std::getenv(name); }
