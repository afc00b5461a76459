// DOS paths on the host: drive letters, separators, letter case, the
// program's own path and the PATH search.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "platform/dos_host.h"

namespace {

// Copies a DOS path with every single-byte '\' turned into '/'.
void separators_to_slashes(const char* in, char* out, size_t size) {
  int kind = 0;
  size_t i = 0;
  for (; in[i] != '\0' && i + 1 < size; ++i) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    kind = dos_sjis_next_kind(kind, b);
    out[i] = (kind == 0 && b == '\\') ? '/' : in[i];
  }
  out[i] = '\0';
}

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
  variable[10] = letter;
  const char* root = std::getenv(variable);
  if (root == nullptr || root[0] == '\0') {
    if (letter != 'Z') return false;
    root = "/";
  }
  if (std::strlen(root) >= size) return false;
  std::strcpy(out, root);
  size_t length = std::strlen(out);
  while (length > 0 && out[length - 1] == '/') out[--length] = '\0';
  return true;
}

// Removes "." and ".." components of an absolute host path, lexically.
void normalize_absolute(char* path) {
  char result[kHostPathSize] = "";
  char copy[kHostPathSize];
  std::snprintf(copy, sizeof copy, "%s", path);
  char* save = nullptr;
  for (char* part = strtok_r(copy, "/", &save); part != nullptr;
       part = strtok_r(nullptr, "/", &save)) {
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

bool is_executable_file(const char* host) {
  struct stat st;
  return stat(host, &st) == 0 && S_ISREG(st.st_mode) && access(host, X_OK) == 0;
}

// Looks for name in one directory of a search (length bytes of dir; none
// for the current directory).
bool search_directory(const char* dir, size_t length, const char* name, unsigned flags, char* host,
                      size_t size) {
  char directory[kHostPathSize];
  if (length >= sizeof directory) return false;
  std::memcpy(directory, dir, length);
  directory[length] = '\0';
  char real[NAME_MAX + 1];
  const char* entry = name;
  if ((flags & kDosSearchIgnoreCase) != 0) {
    if (!find_entry_ignoring_case(directory, name, real, sizeof real)) return false;
    entry = real;
  }
  bool fits = length == 0 ? format_path(host, size, "%s", entry)
                          : format_path(host, size, "%s/%s", directory, entry);
  return fits && is_executable_file(host);
}

}  // namespace

bool format_path(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(out, size, format, args);
  va_end(args);
  return n >= 0 && static_cast<size_t>(n) < size;
}

namespace {

// The names of the directories looked in last, so that the many lookups
// of names a run is about to create (temporaries, new pages) do not each
// read a directory that may hold thousands of pages. A directory's times
// tell when its names are out of date.
//
// Only the names with a lower-case letter are kept: a name without one
// is the upper-case form of every name equal to it but for case, so one
// look at that form finds it. The names DOS programs make are upper
// case, and a save directory of many thousand pages then costs no memory.
struct DirectoryNames {
  char dir[kHostPathSize];
  dev_t device;
  ino_t inode;
  timespec modified;
  timespec changed;
  char* names;  // each name ended by a NUL
  size_t length;
  size_t capacity;
  size_t count;  // of names
  // A bit for the case-folded hash of every name (and of some gone), so
  // that the many lookups of names not there yet (temporaries, new pages)
  // do not each walk the names of a directory of thousands of pages.
  uint64_t* filter;
  size_t filter_bits;      // a power of two; 0 while there is no filter
  size_t filter_capacity;  // in bits
  bool valid;
  int64_t used;  // when last looked in, counted in lookups
};
// Below this many names a walk is as quick as the filter.
constexpr size_t kFilteredNames = 256;
constexpr int kCachedDirectories = 8;
DirectoryNames directory_names[kCachedDirectories];
int64_t lookups = 0;

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

uint64_t folded_hash(const char* name) {
  uint64_t h = 1469598103934665603ull;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != '\0'; ++p) {
    unsigned char c = *p >= 'A' && *p <= 'Z' ? static_cast<unsigned char>(*p - 'A' + 'a') : *p;
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

void filter_add(DirectoryNames& c, const char* name) {
  if (c.filter_bits == 0) return;
  uint64_t bit = folded_hash(name) & (c.filter_bits - 1);
  c.filter[bit / 64] |= uint64_t{1} << (bit % 64);
}

// False when no name of the directory equals name but for the case of
// a-z.
bool filter_may_hold(const DirectoryNames& c, const char* name) {
  if (c.filter_bits == 0) return true;
  uint64_t bit = folded_hash(name) & (c.filter_bits - 1);
  return (c.filter[bit / 64] & (uint64_t{1} << (bit % 64))) != 0;
}

// Makes the filter anew for the names there are, eight bits a name. It
// only ever grows, in place where it can: a large block freed would make
// the C library keep later ones in its heap, which costs more memory
// than the filter itself.
void rebuild_filter(DirectoryNames& c) {
  c.filter_bits = 0;
  if (c.count < kFilteredNames) return;
  size_t bits = 4096;
  while (bits < c.count * 8) bits *= 2;
  if (bits > c.filter_capacity) {
    void* grown = std::realloc(c.filter, bits / 8);
    if (grown == nullptr) return;  // the walk still finds every name
    c.filter = static_cast<uint64_t*>(grown);
    c.filter_capacity = bits;
  }
  std::memset(c.filter, 0, bits / 8);
  c.filter_bits = bits;
  for (size_t at = 0; at < c.length; at += std::strlen(c.names + at) + 1)
    filter_add(c, c.names + at);
}

bool has_lower_case(const char* name) {
  for (; *name != '\0'; ++name)
    if (*name >= 'a' && *name <= 'z') return true;
  return false;
}

// Adds a name at the end of c's names. False when there is no memory
// for it.
bool append_name(DirectoryNames& c, const char* name) {
  size_t length = std::strlen(name) + 1;
  if (c.length + length > c.capacity) {
    size_t capacity = (c.capacity + length) * 2;
    char* grown = static_cast<char*>(std::realloc(c.names, capacity));
    if (grown == nullptr) return false;
    c.names = grown;
    c.capacity = capacity;
  }
  std::memcpy(c.names + c.length, name, length);
  c.length += length;
  ++c.count;
  return true;
}

// Reads the names of dir into c. False when it cannot be read.
bool read_names(DirectoryNames& c, const char* dir, const struct stat& st) {
  c.valid = false;
  DIR* d = opendir(dir[0] == '\0' ? "." : dir);
  if (d == nullptr) return false;
  c.length = 0;
  c.count = 0;
  bool complete = true;
  while (dirent* e = readdir(d)) {
    if (!has_lower_case(e->d_name)) continue;
    if (!append_name(c, e->d_name)) {
      complete = false;
      break;
    }
  }
  closedir(d);
  rebuild_filter(c);
  if (!complete || !format_path(c.dir, sizeof c.dir, "%s", dir)) return false;
  c.device = st.st_dev;
  c.inode = st.st_ino;
  c.modified = st.st_mtim;
  c.changed = st.st_ctim;
  c.valid = true;
  return true;
}

}  // namespace

namespace {

// The directory part of a host path ("" for the current directory) and
// its file name.
bool split_host_path(const char* host_path, char* dir, size_t size, const char** name) {
  const char* slash = std::strrchr(host_path, '/');
  if (slash == nullptr) {
    dir[0] = '\0';
    *name = host_path;
    return true;
  }
  size_t length = slash == host_path ? 1 : static_cast<size_t>(slash - host_path);
  if (length >= size) return false;
  std::memcpy(dir, host_path, length);
  dir[length] = '\0';
  *name = slash + 1;
  return true;
}

bool is_current(const DirectoryNames& c, const char* dir, const struct stat& st) {
  return c.valid && std::strcmp(c.dir, dir) == 0 && c.device == st.st_dev && c.inode == st.st_ino &&
         same_time(c.modified, st.st_mtim) && same_time(c.changed, st.st_ctim);
}

// Takes the directory's new times into the entry after a change of the
// layer's own; the entry goes when they cannot be read.
bool refresh_times(DirectoryNames& c) {
  struct stat st;
  if (stat(c.dir[0] == '\0' ? "." : c.dir, &st) != 0) {
    c.valid = false;
    return false;
  }
  c.modified = st.st_mtim;
  c.changed = st.st_ctim;
  return true;
}

}  // namespace

int cached_directory_of(const char* host_path) {
  char dir[kHostPathSize];
  const char* name;
  if (!split_host_path(host_path, dir, sizeof dir, &name)) return -1;
  // Most changes are made where no names are kept (the private
  // directory): those need no look at the directory.
  for (int i = 0; i < kCachedDirectories; ++i) {
    const DirectoryNames& c = directory_names[i];
    if (!c.valid || std::strcmp(c.dir, dir) != 0) continue;
    struct stat st;
    if (stat(dir[0] == '\0' ? "." : dir, &st) != 0) return -1;
    return is_current(c, dir, st) ? i : -1;
  }
  return -1;
}

void note_name_added(int entry, const char* host_path) {
  if (entry < 0) return;
  DirectoryNames& c = directory_names[entry];
  char dir[kHostPathSize];
  const char* name;
  if (!split_host_path(host_path, dir, sizeof dir, &name) || !refresh_times(c) ||
      !has_lower_case(name))
    return;
  if (filter_may_hold(c, name)) {
    for (size_t at = 0; at < c.length; at += std::strlen(c.names + at) + 1)
      if (std::strcmp(c.names + at, name) == 0) return;  // it was there
  }
  if (!append_name(c, name)) {
    c.valid = false;
    return;
  }
  if (c.count >= kFilteredNames && c.count * 8 > c.filter_bits) {
    rebuild_filter(c);
  } else {
    filter_add(c, name);
  }
}

void note_name_removed(int entry, const char* host_path) {
  if (entry < 0) return;
  DirectoryNames& c = directory_names[entry];
  char dir[kHostPathSize];
  const char* name;
  if (!split_host_path(host_path, dir, sizeof dir, &name) || !refresh_times(c) ||
      !has_lower_case(name) || !filter_may_hold(c, name))
    return;
  // From the end: what goes is most often a temporary made just before.
  size_t name_length = std::strlen(name) + 1;
  for (size_t end = c.length; end >= name_length;) {
    size_t start = end - 1;
    while (start > 0 && c.names[start - 1] != '\0') --start;
    if (end - start == name_length && std::memcmp(c.names + start, name, name_length) == 0) {
      std::memmove(c.names + start, c.names + end, c.length - end);
      c.length -= name_length;
      --c.count;
      return;  // its bit stays: another name may share it
    }
    end = start;
  }
}

bool find_entry_ignoring_case(const char* dir_given, const char* name, char* real, size_t size) {
  // One key for a directory, with or without its trailing slash.
  char dir[kHostPathSize];
  if (!format_path(dir, sizeof dir, "%s", dir_given)) return false;
  size_t dir_length = std::strlen(dir);
  while (dir_length > 1 && dir[dir_length - 1] == '/') dir[--dir_length] = '\0';
  struct stat st;
  if (stat(dir[0] == '\0' ? "." : dir, &st) != 0) return false;
  // The entry for dir, else the one used longest ago.
  DirectoryNames* entry = &directory_names[0];
  for (DirectoryNames& c : directory_names) {
    if (c.valid && std::strcmp(c.dir, dir) == 0) {
      entry = &c;
      break;
    }
    if (!c.valid || c.used < entry->used) entry = &c;
  }
  DirectoryNames& c = *entry;
  c.used = ++lookups;
  if (!is_current(c, dir, st) && !read_names(c, dir, st)) return false;
  if (filter_may_hold(c, name)) {
    for (size_t at = 0; at < c.length;) {
      const char* found = c.names + at;
      size_t length = std::strlen(found);
      if (ascii_case_equal(found, name) && length < size) {
        std::memcpy(real, found, length + 1);
        return true;
      }
      at += length + 1;
    }
  }
  // The one name without lower case it can be.
  size_t length = std::strlen(name);
  char upper[kHostPathSize];
  const char* separator = dir_length == 0 || dir[dir_length - 1] == '/' ? "" : "/";
  if (length >= size || !format_path(upper, sizeof upper, "%s%s%s", dir, separator, name))
    return false;
  char* leaf = upper + std::strlen(upper) - length;
  for (char* p = leaf; *p != '\0'; ++p)
    if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
  if (lstat(upper, &st) != 0) return false;
  std::memcpy(real, leaf, length + 1);
  return true;
}

bool map_path(const char* dos, char* host, size_t size) {
  char rest[kHostPathSize];
  host[0] = '\0';
  const char* tail = dos;
  if (((dos[0] >= 'A' && dos[0] <= 'Z') || (dos[0] >= 'a' && dos[0] <= 'z')) && dos[1] == ':') {
    if (!drive_root(dos[0], host, size)) {
      errno = ENODEV;
      return false;
    }
    tail = dos + 2;
    if (!append(host, size, "/")) return errno = ENAMETOOLONG, false;
  } else if (dos[0] == '/' || dos[0] == '\\') {
    std::strcpy(host, "/");
  }
  if (std::strlen(tail) >= sizeof rest) return errno = ENAMETOOLONG, false;
  separators_to_slashes(tail, rest, sizeof rest);
  size_t rest_length = std::strlen(rest);
  bool trailing_slash = rest_length > 0 && rest[rest_length - 1] == '/';

  // "." and ".." go by name, as on DOS, and ".." at the root stays there:
  // a path on a drive never leads off the drive's directory.
  bool rooted = host[0] != '\0';
  char* parts[kHostPathSize / 2 + 1];
  size_t count = 0;
  char* save = nullptr;
  for (char* part = strtok_r(rest, "/", &save); part != nullptr;
       part = strtok_r(nullptr, "/", &save)) {
    if (std::strcmp(part, ".") == 0) continue;
    if (std::strcmp(part, "..") == 0) {
      if (count > 0 && std::strcmp(parts[count - 1], "..") != 0) {
        --count;
        continue;
      }
      if (rooted) continue;
    }
    parts[count++] = part;
  }

  // Most paths name what exists under the very names given, or a file
  // about to be made in a directory that does: then one look at the
  // whole path, or at its directory, stands for one at each component.
  size_t root_length = std::strlen(host);
  size_t first_resolved = 0;
  bool leaf_missing = false;
  if (count > 0 && std::strcmp(parts[count - 1], "..") != 0) {
    char naive[kHostPathSize];
    std::memcpy(naive, host, root_length + 1);
    size_t parent_length = root_length;
    bool fits = true;
    for (size_t i = 0; i < count && fits; ++i) {
      size_t used = std::strlen(naive);
      if (i == count - 1) parent_length = used;
      fits = (used == 0 || naive[used - 1] == '/' || append(naive, sizeof naive, "/")) &&
             append(naive, sizeof naive, parts[i]);
    }
    struct stat st;
    if (fits && lstat(naive, &st) == 0) {
      first_resolved = count;
    } else if (fits && count > 1) {
      char parent[kHostPathSize];
      std::memcpy(parent, naive, parent_length);
      parent[parent_length] = '\0';
      if (lstat(parent, &st) == 0) {
        first_resolved = count - 1;
        leaf_missing = true;  // as given; under another case it may be there
      }
    }
  }

  bool resolving = true;
  for (size_t i = 0; i < count; ++i) {
    const char* part = parts[i];
    size_t used = std::strlen(host);
    if (used > 0 && host[used - 1] != '/' && !append(host, size, "/"))
      return errno = ENAMETOOLONG, false;
    char real[NAME_MAX + 1];
    const char* name = part;
    if (resolving && i >= first_resolved && std::strcmp(part, "..") != 0) {
      char probe[kHostPathSize];
      if (!format_path(probe, sizeof probe, "%s%s", host, part)) return errno = ENAMETOOLONG, false;
      struct stat st;
      if ((i == count - 1 && leaf_missing) || lstat(probe[0] == '\0' ? "." : probe, &st) != 0) {
        // A name missing from the private directory is missing under
        // any case: no need to read its many work files.
        if (!is_private_dir(host) && find_entry_ignoring_case(host, part, real, sizeof real))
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
  if (host[0] == '\0') std::strcpy(host, ".");
  return true;
}

bool dos_same_path(const char* a, const char* b) {
  char host_a[kHostPathSize], host_b[kHostPathSize];
  char cwd[kHostPathSize];
  if (!map_path(a, host_a, sizeof host_a) || !map_path(b, host_b, sizeof host_b)) return false;
  if ((host_a[0] != '/' || host_b[0] != '/') && getcwd(cwd, sizeof cwd) == nullptr) return false;
  char full_a[kHostPathSize], full_b[kHostPathSize];
  if (!format_path(full_a, sizeof full_a, "%s%s%s", host_a[0] == '/' ? "" : cwd,
                   host_a[0] == '/' ? "" : "/", host_a) ||
      !format_path(full_b, sizeof full_b, "%s%s%s", host_b[0] == '/' ? "" : cwd,
                   host_b[0] == '/' ? "" : "/", host_b))
    return false;
  normalize_absolute(full_a);
  normalize_absolute(full_b);
  return ascii_case_equal(full_a, full_b);
}

int dos_host_path(const char* dos_path, char* host, size_t host_size) {
  return map_path(dos_path, host, host_size) ? 0 : fail_from_errno(errno);
}

namespace {
// The host directory of the program's companions, empty until named.
char companion_dir[kHostPathSize] = "";
}  // namespace

int dos_drive_status(char letter, char* host_dir, size_t size) {
  if (size > 0) host_dir[0] = '\0';
  char root[kHostPathSize];
  if (!drive_root(letter, root, sizeof root)) return kDosDriveUnmapped;
  format_path(host_dir, size, "%s", root[0] == '\0' ? "/" : root);
  struct stat st;
  return stat(root[0] == '\0' ? "/" : root, &st) == 0 && S_ISDIR(st.st_mode) ? kDosDriveReady
                                                                             : kDosDriveMissing;
}

int dos_map_drive(char letter, const char* dos_dir) {
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 32);
  if (letter < 'A' || letter > 'Z') return fail_from_errno(ENODEV);
  char host[kHostPathSize];
  if (dos_dir[0] == '\0' || !map_path(dos_dir, host, sizeof host)) return fail_from_errno(errno);
  // Absolute, so that the drive stays where it was whatever directory
  // the run is in later.
  char full[kHostPathSize];
  if (host[0] == '/') {
    std::memcpy(full, host, std::strlen(host) + 1);
  } else {
    char cwd[kHostPathSize];
    if (getcwd(cwd, sizeof cwd) == nullptr) return fail_from_errno(errno);
    if (!format_path(full, sizeof full, "%s/%s", cwd, host)) return fail_from_errno(ENAMETOOLONG);
  }
  normalize_absolute(full);
  // In the variable itself, so that the programs the run starts (the
  // fetcher, the browser) find the drive where the run does.
  char variable[] = "ZEB_DRIVE_X";
  variable[10] = letter;
  return setenv(variable, full, 1) == 0 ? 0 : fail_from_errno(errno);
}

int dos_use_companions_in(const char* dos_dir) {
  char host[kHostPathSize];
  if (dos_dir[0] == '\0' || !map_path(dos_dir, host, sizeof host)) return fail_from_errno(errno);
  size_t length = std::strlen(host);
  while (length > 1 && host[length - 1] == '/') host[--length] = '\0';
  std::memcpy(companion_dir, host, length + 1);
  return 0;
}

int dos_search_path(const char* name, unsigned flags, char* host, size_t host_size) {
  if ((flags & kDosSearchOwnDirFirst) != 0 && companion_dir[0] != '\0' &&
      search_directory(companion_dir, std::strlen(companion_dir), name, flags, host, host_size))
    return 0;
  if ((flags & kDosSearchCurrentDir) != 0 && search_directory("", 0, name, flags, host, host_size))
    return 0;
  // The list is walked where it stands, so no length of PATH hides a
  // directory from the search.
  const char* list = std::getenv("PATH");
  for (const char* p = list != nullptr ? list : ""; *p != '\0';) {
    size_t length = std::strcspn(p, ":");
    if (search_directory(p, length, name, flags, host, host_size)) return 0;
    p += length;
    if (*p == ':') ++p;
  }
  return fail_from_errno(ENOENT);
}

namespace {

// The DOS path of an absolute, normalized host path: on the drive whose
// host directory is its longest prefix, else Z:.
int dos_path_of_host(const char* host, char* out, size_t out_size) {
  // The drive whose host directory is the longest prefix of the path.
  char best = 'Z';
  long best_length = -1;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    char root[kHostPathSize];
    if (!drive_root(letter, root, sizeof root)) continue;
    if (root[0] == '\0') std::strcpy(root, "/");
    normalize_absolute(root);
    long length = std::strcmp(root, "/") == 0 ? 0 : static_cast<long>(std::strlen(root));
    if (std::strncmp(host, root, length) == 0 && (host[length] == '/' || host[length] == '\0') &&
        length > best_length) {
      best = letter;
      best_length = length;
    }
  }
  if (best_length < 0) best_length = 0;
  const char* rest = host + best_length;
  if (!format_path(out, out_size, "%c:%s", best, rest[0] == '\0' ? "/" : rest))
    return fail_from_errno(ENAMETOOLONG);
  for (char* p = out; *p != '\0'; ++p)
    if (*p == '/') *p = '\\';
  return 0;
}

}  // namespace

int dos_program_path(const char* argument0, char* out, size_t out_size) {
  char host[kHostPathSize] = "";
  char found[kHostPathSize];
  const char* named = argument0;
  if (std::strchr(argument0, '/') == nullptr) {
    named = dos_search_path(argument0, 0, found, sizeof found) == 0 ? found : nullptr;
  }
  if (named == nullptr) {
    ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
    if (n < 0) return fail_from_errno(errno);
    host[n] = '\0';
  } else if (named[0] == '/') {
    if (!format_path(host, sizeof host, "%s", named)) return fail_from_errno(ENAMETOOLONG);
  } else {
    char cwd[kHostPathSize];
    if (getcwd(cwd, sizeof cwd) == nullptr) return fail_from_errno(errno);
    if (!format_path(host, sizeof host, "%s/%s", cwd, named)) return fail_from_errno(ENAMETOOLONG);
  }
  normalize_absolute(host);
  return dos_path_of_host(host, out, out_size);
}

int dos_resolve_link(const char* path, char* out, size_t size) {
  char host[kHostPathSize];
  struct stat st;
  if (!map_path(path, host, sizeof host)) return fail_from_errno(errno);
  if (lstat(host, &st) != 0 || !S_ISLNK(st.st_mode)) {
    if (!format_path(out, size, "%s", path)) return fail_from_errno(ENAMETOOLONG);
    return 0;
  }
  char real[PATH_MAX];
  if (realpath(host, real) == nullptr) return fail_from_errno(errno);
  return dos_path_of_host(real, out, size);
}

const char* dos_temp_dir() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] == '/' ? dir : "/tmp";
}
