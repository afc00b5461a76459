// The settings update over arbitrary file bytes, any page name and any
// insertion offset, and also as the check run calls it, block after block.
// After every rewrite: each line outside the page's block is kept byte for
// byte (line ends aside), every line of the block is still there or was
// replaced as a rewrite replaces lines, and a file that could be read to
// its end still can, with the same blocks in the same order.
//
// Input: a flags byte; the length and bytes of the new Last-modified
// text; in the raw form (flag bit 0) the offset (4 bytes) and the length
// and bytes of the page name; the rest is the settings file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "sandbox.h"
#include "settings_walk.h"

namespace {

constexpr char kTempFile[] = "NET/ZEB.$$$";
constexpr char kBackupFile[] = "NET/ZEB.BAK";

struct Bytes {
  const uint8_t* p;
  size_t left;
  uint8_t byte() {
    if (left == 0) return 0;
    --left;
    return *p++;
  }
  std::string take(size_t n) {
    if (n > left) n = left;
    std::string s(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return s;
  }
};

// A Last-modified text as the fetch can deliver it: read in text mode up
// to its line end, the blanks after the colon skipped, at most 127 bytes.
std::string as_last_modified(const std::string& raw) {
  std::string text;
  for (char c : raw) {
    if (c == '\0' || c == '\n' || c == '\r' || c == '\x1a') continue;
    if (text.empty() && (c == ' ' || c == '\t')) continue;
    text += c;
  }
  return text.substr(0, 127);
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool starts_with_key(const std::string& line, const char* key) {
  size_t i = 0;
  for (; key[i] != '\0'; ++i) {
    if (i >= line.size() || upper(line[i]) != upper(key[i])) return false;
  }
  return true;
}

// A block start line names the page when the text after its '@', up to a
// NUL, equals the name but for the case of a-z.
bool names_page(const std::string& line, const std::string& name) {
  std::string text = line.substr(1);
  text = text.substr(0, text.find('\0'));
  if (text.size() != name.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (upper(text[i]) != upper(name[i])) return false;
  }
  return true;
}

// The lines of a file as read in text mode: CR dropped, ended at Ctrl-Z.
std::vector<std::string> text_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The bytes from the first Ctrl-Z on, none without one.
std::string after_text(const std::string& bytes) {
  size_t end = bytes.find('\x1a');
  return end == std::string::npos ? "" : bytes.substr(end);
}

// True when the first line of bytes ends in LF alone.
bool first_line_ends_in_lf(const std::string& bytes) {
  size_t end = bytes.find('\n');
  return end != std::string::npos && (end == 0 || bytes[end - 1] != '\r');
}

// A rewritten file is a DOS text file: every line end CR LF, no Ctrl-Z;
// or, rewritten from a file whose lines end in LF alone (a UTF-8 one),
// one with no CR and no Ctrl-Z at all.
void check_line_ends(const std::string& old_bytes, const std::string& bytes) {
  if (first_line_ends_in_lf(bytes)) {
    FUZZ_CHECK(first_line_ends_in_lf(old_bytes));
    for (char c : bytes) FUZZ_CHECK(c != '\r' && c != '\x1a');
    return;
  }
  for (size_t i = 0; i < bytes.size(); ++i) {
    FUZZ_CHECK(bytes[i] != '\x1a');
    if (bytes[i] == '\r') FUZZ_CHECK(i + 1 < bytes.size() && bytes[i + 1] == '\n');
    if (bytes[i] == '\n') FUZZ_CHECK(i > 0 && bytes[i - 1] == '\r');
  }
}

struct Rewrite {
  const std::vector<std::string>& old_lines;
  size_t old_begin, old_end;
  const std::vector<std::string>& new_lines;
  size_t new_begin, new_end;
  int updated;
  std::string check_line;
  std::string modified_line;  // empty: the date is not written
};

// True when the new lines of the window come from the old ones: each old
// line kept, an active !LAST_ line commented out, a commented one
// dropped, and the new lines inserted once at some point.
bool explains(const Rewrite& r) {
  std::set<std::tuple<size_t, size_t, bool>> seen;
  std::vector<std::tuple<size_t, size_t, bool>> todo = {{r.old_begin, r.new_begin, false}};
  while (!todo.empty()) {
    auto state = todo.back();
    todo.pop_back();
    if (!seen.insert(state).second) continue;
    auto [i, j, inserted] = state;
    if (i == r.old_end && j == r.new_end) return true;
    bool old_left = i < r.old_end, new_left = j < r.new_end;
    if (old_left && new_left) {
      const std::string& o = r.old_lines[i];
      const std::string& n = r.new_lines[j];
      if (n == o) todo.push_back({i + 1, j + 1, inserted});
      bool commentable =
          starts_with_key(o, "!LAST_CHECK") || (r.updated && starts_with_key(o, "!LAST_MODIFIED"));
      if (commentable && n == ";" + o) todo.push_back({i + 1, j + 1, inserted});
    }
    if (old_left && (starts_with_key(r.old_lines[i], ";!LAST_CHECK") ||
                     (r.updated && starts_with_key(r.old_lines[i], ";!LAST_MODIFIED"))))
      todo.push_back({i + 1, j, inserted});
    if (!inserted && new_left && r.new_lines[j] == r.check_line) {
      if (!r.updated || r.modified_line.empty())
        todo.push_back({i, j + 1, true});
      else if (j + 1 < r.new_end && r.new_lines[j + 1] == r.modified_line)
        todo.push_back({i, j + 2, true});
    }
  }
  return false;
}

void check_rewrite(const std::string& old_bytes, const std::string& new_bytes,
                   const std::string& name, int updated, const std::string& last_modified) {
  // The text is rewritten; what follows a Ctrl-Z is kept byte for byte.
  const std::string kept = after_text(old_bytes);
  FUZZ_CHECK(after_text(new_bytes) == kept);
  check_line_ends(old_bytes, new_bytes.substr(0, new_bytes.size() - kept.size()));
  std::vector<std::string> o = text_lines(old_bytes), n = text_lines(new_bytes);
  size_t prefix = 0;
  while (prefix < o.size() && prefix < n.size() && o[prefix] == n[prefix]) ++prefix;
  size_t suffix = 0;
  while (prefix + suffix < o.size() && prefix + suffix < n.size() &&
         o[o.size() - 1 - suffix] == n[n.size() - 1 - suffix])
    ++suffix;
  if (prefix == o.size() && prefix == n.size()) return;

  // Everything that changed lies inside one block, the page's: between
  // its block start line and the next one.
  for (size_t i = prefix; i < o.size() - suffix; ++i) FUZZ_CHECK(o[i].empty() || o[i][0] != '@');
  size_t start = prefix;
  while (start > 0 && (o[start - 1].empty() || o[start - 1][0] != '@')) --start;
  FUZZ_CHECK(start > 0 && names_page(o[start - 1], name));
  size_t end = prefix;
  while (end < o.size() && (o[end].empty() || o[end][0] != '@')) ++end;
  size_t after_block = o.size() - end;  // lines at the end that are the same in both
  FUZZ_CHECK(after_block <= n.size() - start);

  char check_line[32];
  std::snprintf(check_line, sizeof check_line, "!LAST_CHECK = %lx",
                static_cast<unsigned long>(static_cast<uint32_t>(walk::kRunTime)));
  Rewrite r = {o,       start,      end,
               n,       start,      n.size() - after_block,
               updated, check_line, "!LAST_MODIFIED = " + last_modified};
  // A date beyond ASCII is written only where it is text of the file's
  // kind.
  bool beyond_ascii = false;
  for (char c : last_modified) beyond_ascii = beyond_ascii || static_cast<unsigned char>(c) >= 0x80;
  Rewrite unwritten = r;
  unwritten.modified_line.clear();
  FUZZ_CHECK(explains(r) || (beyond_ascii && explains(unwritten)));
}

int update(walk::Program& program, const PageEntry& entry, const std::string& last_modified,
           int32_t offset, int updated, int32_t* next_offset) {
  return print_status(update_settings_file(program.settings, program.clock, &entry,
                                           last_modified.c_str(), offset, updated, next_offset));
}

// One update at the offset and name the input gives.
void raw_update(Bytes* in, const std::string& last_modified, uint8_t flags) {
  int32_t offset = 0;
  for (int i = 0; i < 4; ++i)
    offset = static_cast<int32_t>(static_cast<uint32_t>(offset) << 8 | in->byte());
  std::string name = in->take(in->byte());
  // A name as a block line gives it: no line end, no Ctrl-Z, no NUL.
  name = name.substr(0, name.find_first_of(std::string("\0\r\n\x1a", 4))).substr(0, kNameSize - 1);
  int updated = (flags & 2) != 0 && !last_modified.empty();
  std::string file = in->take(in->left);
  sandbox::write(walk::kSettingsFile, reinterpret_cast<const uint8_t*>(file.data()), file.size());

  std::vector<std::string> names;
  int readable = walk::read_all(file.size(), &names);
  PageEntry page;
  walk::Program program = walk::start_program(&page);
  std::snprintf(page.name, sizeof page.name, "%s", name.c_str());
  FUZZ_CHECK(update(program, page, last_modified, offset, updated, nullptr) == 0);

  std::string after = sandbox::read(walk::kSettingsFile);
  check_rewrite(file, after, name, updated, last_modified);
  FUZZ_CHECK(sandbox::read(kBackupFile) == file);
  FUZZ_CHECK(!sandbox::exists(kTempFile));
  if (readable == 0) {
    std::vector<std::string> names_after;
    FUZZ_CHECK(walk::read_all(after.size(), &names_after) == 0);
    FUZZ_CHECK(names_after == names);
  }
}

// The check run's calls: every block read, then rewritten at the offset
// the read left, the next read going on where the update says.
void check_run_updates(Bytes* in, const std::string& last_modified, uint8_t flags) {
  std::string file = in->take(in->left);
  sandbox::write(walk::kSettingsFile, reinterpret_cast<const uint8_t*>(file.data()), file.size());
  std::vector<std::string> plain_names;
  int plain = walk::read_all(file.size(), &plain_names);

  PageEntry entry;
  walk::Program program = walk::start_program(&entry);
  std::vector<std::string> names;
  std::string before = file;
  int32_t resume_offset = 0;
  int result = 0;
  for (size_t step = 0;; ++step) {
    FUZZ_CHECK(step <= file.size() + 1);
    reset_page_entry(&entry);
    result = print_status(read_page_block(program.settings, program.clock, &entry, &resume_offset));
    walk::check_on_drive(entry);
    if (result != 0) break;
    if (entry.name[0] == '\0') break;
    walk::check_block(entry);
    names.push_back(entry.name);
    int updated = (flags >> (1 + step % 7) & 1) != 0 && !last_modified.empty();
    FUZZ_CHECK(update(program, entry, last_modified, resume_offset, updated, &resume_offset) == 0);
    std::string after = sandbox::read(walk::kSettingsFile);
    check_rewrite(before, after, entry.name, updated, last_modified);
    if (step == 0) FUZZ_CHECK(sandbox::read(kBackupFile) == file);
    FUZZ_CHECK(!sandbox::exists(kTempFile));
    before = after;
  }
  FUZZ_CHECK(result == plain);
  FUZZ_CHECK(names == plain_names);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sandbox::make();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  sandbox::clean();
  Bytes in = {data, size};
  uint8_t flags = in.byte();
  std::string last_modified = as_last_modified(in.take(in.byte()));
  if (flags & 1)
    raw_update(&in, last_modified, flags);
  else
    check_run_updates(&in, last_modified, flags);
  return 0;
}
