// The copies HISTORY keeps of a page: each version as it was stored,
// numbered in a folder of its own under SAVE_DIR\ZEB_HIST, with an index
// of their dates, the oldest pruned first.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "copy/stored_copy.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "support/dirs.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

// SAVE_DIR (80), ZEB_HIST, SAVE_FILE (80) and a copy's 8.3 name.
constexpr size_t kHistoryPathSize = kPathSize + kSaveFileSize + 32;

// The index: one line a copy, oldest first, its file name, a tab and
// its date. The copy and the index are each written through a temporary.
constexpr char kIndexName[] = "HISTORY.IDX";
constexpr char kIndexTempName[] = "HISTORY.$IX";
constexpr char kCopyTempName[] = "HISTORY.$$$";

struct IndexLine {
  std::string name;
  std::string date;
};

struct HistoryPaths {
  char dir[kHistoryPathSize];  // ends with '/'
  char index[kHistoryPathSize];
  char index_temp[kHistoryPathSize];
  char copy_temp[kHistoryPathSize];
};

int in_dir(const char* dir, const char* name, char* out) {
  if (copy_text(out, kHistoryPathSize, dir) != 0) return -1;
  return append_text(out, kHistoryPathSize, name);
}

int history_paths(const PageEntry* entry, HistoryPaths* p) {
  if (history_dir_path(entry, p->dir, sizeof p->dir) != 0) return -1;
  if (in_dir(p->dir, kIndexName, p->index) != 0 ||
      in_dir(p->dir, kIndexTempName, p->index_temp) != 0 ||
      in_dir(p->dir, kCopyTempName, p->copy_temp) != 0)
    return -1;
  return 0;
}

// The index's lines; none when there is no index yet. A line that is no
// copy's (cut by a full disk before the index was renamed, never) is
// passed over.
std::vector<IndexLine> read_index(const char* path) {
  std::vector<IndexLine> lines;
  DosFile* file = dos_open(path, "r");
  if (file == nullptr) return lines;
  char line[kLineSize];
  while (dos_gets(line, sizeof line, file) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    const char* tab = std::strchr(line, '\t');
    if (tab == nullptr || tab == line || std::strchr(tab + 1, '\t') != nullptr) continue;
    lines.push_back({std::string(line, static_cast<size_t>(tab - line)), tab + 1});
  }
  dos_close(file);  // read only
  return lines;
}

// The number of the copy named name (eight digits), or 0.
long copy_number(const std::string& name) {
  long number = 0;
  for (size_t i = 0; i < 8; ++i) {
    if (i >= name.size() || name[i] < '0' || name[i] > '9') return 0;
    number = number * 10 + (name[i] - '0');
  }
  return number;
}

// The extension a copy keeps of SAVE_FILE, so that it opens as the page
// did: one to three letters or digits, else none of it.
std::string copy_extension(const char* save_file) {
  const char* name = sjis_file_name(save_file);
  const char* slash = std::strrchr(name, '/');
  if (slash != nullptr) name = slash + 1;
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return "";
  size_t length = std::strlen(dot + 1);
  if (length == 0 || length > 3) return "";
  for (const char* c = dot + 1; *c != '\0'; ++c) {
    bool plain = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
    if (!plain) return "";
  }
  return dot;
}

// Copies the page's copy byte for byte into temp. Returns 0, or -1 when
// it cannot be read or a write failed.
int copy_file(const char* from, const char* temp) {
  DosFile* in = dos_open(from, "rb");
  if (in == nullptr) return -1;
  DosFile* out = open_afresh(temp, "wb!");
  if (out == nullptr) {
    dos_close(in);
    return -1;
  }
  char buffer[4096];
  size_t count;
  int written = 0;
  while (written == 0 && (count = dos_read(in, buffer, sizeof buffer)) > 0)
    written = dos_write(out, buffer, count);
  bool read_whole = !dos_read_failed(in);
  dos_close(in);
  if (dos_close(out) != 0 || written != 0 || !read_whole) {
    dos_unlink(temp);
    return -1;
  }
  return 0;
}

// Writes the index anew through its temporary. Returns 0, or -1 with
// the index as it was.
int write_index(const HistoryPaths& p, const std::vector<IndexLine>& lines) {
  DosFile* file = open_afresh(p.index_temp, "w!");
  if (file == nullptr) return -1;
  for (const IndexLine& line : lines)
    dos_printf(file, "%s\t%s\n", line.name.c_str(), line.date.c_str());
  if (dos_close(file) != 0 || dos_rename(p.index_temp, p.index) != 0) {
    dos_unlink(p.index_temp);
    return -1;
  }
  return 0;
}

// What could not be made, its levels below SAVE_DIR split at '\\' as
// SAVE_FILE is.
Status not_kept(const PageEntry* entry, const char* path) {
  char shown[kHistoryPathSize];
  copy_text(shown, sizeof shown, path);
  size_t directory_length = std::strlen(entry->save_dir);
  if (std::strncmp(shown, entry->save_dir, directory_length) == 0)
    for (char* p = shown + directory_length; *p != '\0'; ++p)
      if (*p == '/') *p = '\\';
  return failure(kMsgHistoryNotKept, shown);
}

}  // namespace

// Made once the store is settled, from the page's copy as it stands: a
// stop on the way costs at most the copy being made. The copy is under
// its own name before the index names it, and the copies pruned go only
// once the index no longer does.
Status keep_history_copy(const PageEntry* entry, const char* date) {
  if (entry->history <= 0) return {};
  char page[kPathSize];
  if (page_file_path(entry, page, sizeof page) != 0) return not_kept(entry, entry->save_file);
  HistoryPaths p;
  if (history_paths(entry, &p) != 0) return not_kept(entry, page);

  char dir[kHistoryPathSize];
  copy_text(dir, sizeof dir, p.dir);
  dir[std::strlen(dir) - 1] = '\0';
  unsigned attributes;
  if (dos_get_attributes(dir, &attributes) != 0 && !ensure_directory_path(dir).ok())
    return not_kept(entry, dir);
  if (dos_is_link(dir)) return not_kept(entry, dir);

  std::vector<IndexLine> lines = read_index(p.index);
  // Numbered past every copy the index names, so that none is written over.
  long number = 1;
  for (const IndexLine& line : lines)
    if (copy_number(line.name) >= number) number = copy_number(line.name) + 1;
  if (number > 99999999) number = 1;
  char name[24];
  std::snprintf(name, sizeof name, "%08ld", number);
  std::string copy_name = name + copy_extension(entry->save_file);
  char copy_path[kHistoryPathSize];
  if (in_dir(p.dir, copy_name.c_str(), copy_path) != 0) return not_kept(entry, page);

  if (copy_file(page, p.copy_temp) != 0) return not_kept(entry, copy_path);
  if (dos_rename(p.copy_temp, copy_path) != 0) {
    dos_unlink(p.copy_temp);
    return not_kept(entry, copy_path);
  }
  lines.push_back({copy_name, date});
  while (lines.size() > static_cast<size_t>(entry->history)) lines.erase(lines.begin());
  if (write_index(p, lines) != 0) {
    dos_unlink(copy_path);
    return not_kept(entry, p.index);
  }
  // The copies the index no longer names go, newest first down to the
  // first already gone: those of this store, and any a stopped run left.
  std::string extension = copy_extension(entry->save_file);
  for (long old = copy_number(lines.front().name) - 1; old >= 1; --old) {
    std::snprintf(name, sizeof name, "%08ld", old);
    char old_path[kHistoryPathSize];
    if (in_dir(p.dir, (name + extension).c_str(), old_path) != 0 || dos_unlink(old_path) != 0)
      break;
  }
  return {};
}

std::vector<KeptCopy> kept_copies(const PageEntry* entry) {
  std::vector<KeptCopy> copies;
  HistoryPaths p;
  if (history_paths(entry, &p) != 0) return copies;
  for (const IndexLine& line : read_index(p.index)) {
    char path[kHistoryPathSize];
    unsigned attributes;
    if (in_dir(p.dir, line.name.c_str(), path) == 0 && dos_get_attributes(path, &attributes) == 0)
      copies.push_back({path, line.date});
  }
  return copies;
}
