// Reading the settings file: the header once, then one page block at a
// time from where the previous read stopped.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "settings/settings.h"
#include "support/charsets.h"
#include "support/clock.h"
#include "support/dirs.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

const PageEntry kDefaultPageEntry = {"",
                                     nullptr,
                                     true,
                                     true,
                                     "",
                                     "",
                                     "",
                                     "",
                                     "",
                                     "",
                                     ChangeRule::LastModified,
                                     ErrorRule::Stop,
                                     kDefaultFetchAhead,
                                     ChangeRule::LastModified,
                                     0,
                                     {},
                                     0,
                                     {},
                                     0,
                                     {},
                                     false,
                                     "",
                                     0,
                                     0,
                                     0,
                                     false,
                                     0,
                                     0};

SettingsFile settings_file_at(const char* path) {
  SettingsFile s{};
  copy_text(s.settings_path, sizeof s.settings_path, path);
  // A path beside it that does not fit stays empty, which makes every
  // file operation on it fail.
  struct {
    char* path;
    const char* extension;
  } beside[] = {{s.settings_temp_path, ".$$$"},
                {s.settings_backup_path, ".BAK"},
                {s.settings_backup_temp_path, ".$BK"},
                {s.settings_lock_path, ".LCK"},
                {s.settings_journal_path, ".$JN"}};
  for (const auto& b : beside)
    if (replace_extension(b.path, kPathSize, path, b.extension) != 0) b.path[0] = '\0';
  s.journal_written = false;
  s.in_settings_header = true;
  s.header_line = 0;
  s.save_dir_unvalidated = true;
  s.settings_backup_pending = true;
  s.header_save_dir[0] = '\0';
  s.text_kind_known = false;
  s.text_utf8 = false;
  s.text_kind_looked_for = false;
  return s;
}

namespace {

// One read under way: the file read, and what a failure has to say, for
// the caller to print where it belongs, so that a block read ahead of
// its turn says nothing until its turn and is never read twice.
struct Reader {
  SettingsFile& file;
  Status* status;
};

// Adds a message to the read's failure. Returns -1.
__attribute__((format(printf, 3, 4))) int fail(Reader& r, bool on_stdout, const char* format, ...) {
  // A message names a line at most twice.
  char text[2 * kLineSize + 128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, localized(format), args);
  va_end(args);
  add_to(r.status, "%s", text);
  r.status->on_stdout = on_stdout;
  return -1;
}

// A text of the file as a message shows it.
std::string as_shown(const Reader& r, const char* text) {
  return shown_setting(r.file.text_utf8, text);
}

// The longest interval whose seconds still fit a signed 32-bit count.
constexpr int32_t kMaxIntervalDays = 24855;
constexpr int32_t kSecondsPerDay = 86400;
// How much earlier in the day than the last check a page is due.
constexpr int32_t kIntervalSlack = 3600;

// How much of an over-long line the message shows.
constexpr int16_t kLineStartShown = 40;

bool is_comment(const char* line) {
  return line[0] == ';' || line[0] == '#' || line[0] == '\n' || line[0] == '\0';
}

// Reads on to the end of a line of which a first part was read.
void skip_rest_of_line(DosFile* file, char* line) {
  int length;
  while ((length = read_line_part(file, line)) > 0 && !part_ends_line(line, length)) {
  }
}

// A line that does not fit one read would be taken as several lines.
int refuse_long_line(Reader& r, char* line) {
  int16_t shown = kLineStartShown;
  if (sjis_byte_kind(line, static_cast<int16_t>(shown - 1)) == 1) --shown;  // keep characters whole
  line[shown] = '\0';
  fail(r, false, kMsgLineTooLong, static_cast<int>(kMaxLineLength), as_shown(r, line).c_str());
  return -1;
}

// Copies a value into its field of size bytes, or refuses it with a
// message naming the line when it does not fit.
int take_value(Reader& r, char* field, size_t size, const char* value, const char* what,
               const char* line) {
  if (std::strlen(value) >= size) {
    fail(r, false, kMsgValueTooLong, what, static_cast<int>(size - 1), as_shown(r, line).c_str());
    return -1;
  }
  copy_text(field, size, value);
  return 0;
}

// INTERVAL: an optional sign, then the digits up to the first other
// character, none giving 0. Days beyond kMaxIntervalDays would overflow
// the due test, and a negative interval means nothing: both refused.
int take_interval(Reader& r, const char* value, const char* line, PageEntry* entry) {
  const char* p = value;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int32_t days = 0;
  for (; *p >= '0' && *p <= '9' && days <= kMaxIntervalDays; ++p) days = days * 10 + (*p - '0');
  if (days > kMaxIntervalDays || (negative && days != 0)) {
    fail(r, false, kMsgIntervalRange, static_cast<int>(kMaxIntervalDays),
         as_shown(r, line).c_str());
    return -1;
  }
  entry->interval = static_cast<int16_t>(days);
  return 0;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// !LAST_CHECK: an optional sign, an optional 0x, then hexadecimal digits
// up to the first other character. Taken modulo 2^32, so that times
// after 2038 keep their place in the 32-bit differences of the due test.
int32_t parse_last_check(const char* value) {
  const char* p = value;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  uint32_t seconds = 0;
  for (int digit; (digit = hex_digit(*p)) >= 0; ++p)
    seconds = seconds * 16u + static_cast<uint32_t>(digit);
  if (negative) seconds = 0u - seconds;
  return static_cast<int32_t>(seconds);
}

// True when a component of the relative path is "..": the page would be
// stored, and its .BAK made, outside the save directory, where it could
// replace any file of the drive, the settings file included.
bool leaves_save_dir(const char* path) {
  const char* start = path;
  for (;;) {
    const char* end = sjis_find_first(start, '\\');
    const char* slash = std::strchr(start, '/');  // never the second byte of a character
    if (end == nullptr || (slash != nullptr && slash < end)) end = slash;
    if (end == nullptr) end = start + std::strlen(start);
    if (end - start == 2 && start[0] == '.' && start[1] == '.') return true;
    if (*end == '\0') return false;
    start = end + 1;  // a separator ends a character
  }
}

// True when value, blanks at its end aside, is word, a-z matching A-Z.
bool value_is(const char* value, const char* word) {
  size_t length = std::strlen(word);
  if (!starts_with_key(value, word)) return false;
  for (const char* p = value + length; *p != '\0'; ++p)
    if (*p != ' ' && *p != '\t') return false;
  return true;
}

// A key with one of two words as its value: *second tells which.
// Returns 0, or -1 after the message refused (which names the line).
int take_choice(Reader& r, char* line, const char* key, const char* first, const char* second,
                const char* refused, bool* is_second) {
  strip_newline(line);
  const char* value = value_after_key(line, key);
  if (value_is(value, first) || value_is(value, second)) {
    *is_second = value_is(value, second);
    return 0;
  }
  fail(r, false, refused, as_shown(r, line).c_str());
  return -1;
}

// CHANGE = LAST_MODIFIED or CONTENT.
int take_change_rule(Reader& r, char* line, ChangeRule* rule) {
  bool content;
  if (take_choice(r, line, "CHANGE", "LAST_MODIFIED", "CONTENT", kMsgBadChange, &content) != 0)
    return -1;
  *rule = content ? ChangeRule::Content : ChangeRule::LastModified;
  return 0;
}

// ON_ERROR = STOP or CONTINUE.
int take_error_rule(Reader& r, char* line, ErrorRule* rule) {
  bool go_on;
  if (take_choice(r, line, "ON_ERROR", "STOP", "CONTINUE", kMsgBadOnError, &go_on) != 0) return -1;
  *rule = go_on ? ErrorRule::Continue : ErrorRule::Stop;
  return 0;
}

// FETCH_AHEAD = n, 1 to kMaxFetchAhead: digits and nothing else but
// blanks at the end.
int take_fetch_ahead(Reader& r, char* line, PageEntry* entry) {
  strip_newline(line);
  const char* p = value_after_key(line, "FETCH_AHEAD");
  int value = 0;
  for (; *p >= '0' && *p <= '9' && value <= kMaxFetchAhead; ++p) value = value * 10 + (*p - '0');
  while (*p == ' ' || *p == '\t') ++p;
  if (*p != '\0' || value < 1 || value > kMaxFetchAhead) {
    fail(r, false, kMsgBadFetchAhead, kMaxFetchAhead, as_shown(r, line).c_str());
    return -1;
  }
  entry->fetch_ahead = static_cast<int16_t>(value);
  return 0;
}

// HISTORY = N: the copies kept of a page, none to kMaxHistory.
int take_history(Reader& r, char* line, int16_t* history) {
  strip_newline(line);
  const char* p = value_after_key(line, "HISTORY");
  int value = 0;
  const char* digits = p;
  for (; *p >= '0' && *p <= '9' && value <= kMaxHistory; ++p) value = value * 10 + (*p - '0');
  bool any = p != digits;
  while (*p == ' ' || *p == '\t') ++p;
  if (!any || *p != '\0' || value > kMaxHistory) {
    fail(r, false, kMsgBadHistory, kMaxHistory, as_shown(r, line).c_str());
    return -1;
  }
  *history = static_cast<int16_t>(value);
  return 0;
}

// A value from the settings file as UTF-8, as the rules on a page's text
// take it.
std::string value_as_utf8(const Reader& r, const char* value) {
  return setting_as_utf8(r.file.text_utf8, value);
}

// IGNORE = /pattern/ must compile, so that a run never meets a pattern it
// cannot use.
int check_ignore_value(Reader& r, const char* value, const char* line) {
  IgnoreRule rule;
  Status parsed = parse_ignore(value_as_utf8(r, value), &rule);
  if (parsed.ok()) return 0;
  fail(r, false, "%s<%s>\n", parsed.text.c_str(), as_shown(r, line).c_str());
  return -1;
}

// IGNORE = text, at most kMaxIgnoreTexts of them in a block.
int take_ignore_text(Reader& r, char* line, PageEntry* entry) {
  const char* value = value_after_key(line, "IGNORE");
  if (*value == '\0') return 0;
  if (entry->ignore_count >= static_cast<int16_t>(kMaxIgnoreTexts)) {
    fail(r, false, kMsgTooManyIgnores, static_cast<int>(kMaxIgnoreTexts),
         as_shown(r, line).c_str());
    return -1;
  }
  if (take_value(r, entry->ignore[entry->ignore_count], kIgnoreTextSize, value, "IGNORE", line) !=
          0 ||
      check_ignore_value(r, value, line) != 0)
    return -1;
  ++entry->ignore_count;
  return 0;
}

// SELECT = selector, at most kMaxSelects of them in a block or the
// header; one that cannot be used is refused now, naming what is wrong.
int take_select(Reader& r, char* line, char (*selects)[kSelectSize], int16_t* count) {
  const char* value = value_after_key(line, "SELECT");
  if (*value == '\0') return 0;
  if (*count >= static_cast<int16_t>(kMaxSelects)) {
    fail(r, false, kMsgTooManySelects, static_cast<int>(kMaxSelects), as_shown(r, line).c_str());
    return -1;
  }
  Selector selector;
  Status parsed = parse_selector(value_as_utf8(r, value), &selector);
  if (!parsed.ok()) {
    fail(r, false, "%s<%s>\n", parsed.text.c_str(), as_shown(r, line).c_str());
    return -1;
  }
  if (take_value(r, selects[*count], kSelectSize, value, "SELECT", line) != 0) return -1;
  ++*count;
  return 0;
}

// ORDER = PAGE (the page's own order, as without the key) or ANY.
int take_order(Reader& r, char* line, PageEntry* entry) {
  bool any;
  if (take_choice(r, line, "ORDER", "PAGE", "ANY", kMsgBadOrder, &any) != 0) return -1;
  entry->any_order = any;
  return 0;
}

// True for a line that starts with a key: a word at the line's start,
// then a blank, '=' or the line's end. Any other line is no setting at
// all, and is refused.
bool is_key_line(const char* line) {
  auto word_start = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '!';
  };
  if (!word_start(line[0])) return false;
  const char* p = line + 1;
  while (word_start(*p) || (*p >= '0' && *p <= '9')) ++p;
  return *p == '\0' || *p == ' ' || *p == '\t' || *p == '=';
}

// A block line with a key ZEB does not know is passed over, as a header
// line is, and kept to be said in the page's turn: a key of a newer
// version, or a typo, must not stop every run at its block.
void pass_over(const char* line, PageEntry* entry) {
  size_t used = std::strlen(entry->passed_over);
  size_t length = std::strlen(line);
  if (used + length + 1 < sizeof entry->passed_over) {
    std::memcpy(entry->passed_over + used, line, length);
    std::memcpy(entry->passed_over + used + length, "\n", 2);
  }
}

// True when a and b may name the same file: their file names are the same
// but for the case of a-z. Only then is it worth mapping both to the host.
bool may_be_same(const char* a, const char* b) {
  const char* name_a = sjis_file_name(a);
  const char* name_b = sjis_file_name(b);
  return std::strlen(name_a) == std::strlen(name_b) && starts_with_key(name_a, name_b) &&
         dos_same_path(a, b);
}

// True when the page at SAVE_FILE under SAVE_DIR, or the temporary or
// .BAK beside it, is a file of the settings file's or a report: the page
// would replace it, and its server would write the settings.
bool names_a_file_of_the_run(const SettingsFile& s, const PageEntry* entry) {
  // The history folder holds the copies HISTORY keeps, never a page.
  size_t first = std::strcspn(entry->save_file, "\\/");
  if (first == sizeof kHistoryDirName - 1) {
    bool same = true;
    for (size_t i = 0; i < first; ++i) {
      char c = entry->save_file[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = same && c == kHistoryDirName[i];
    }
    if (same) return true;
  }
  char page[kPathSize + kSaveFileSize];
  char side[4][kPathSize + kSaveFileSize];
  if (page_file_path(entry, page, sizeof page) != 0 ||
      page_side_paths(page, side[0], side[1], sizeof side[0]) != 0 ||
      page_store_path(page, kBackupLinkExtension[0], kBackupLinkExtension[1], side[2],
                      sizeof side[2]) != 0 ||
      page_store_path(page, kOldBackupExtension[0], kOldBackupExtension[1], side[3],
                      sizeof side[3]) != 0)
    return false;  // too long a path is refused when the page is stored
  const char* const settings_files[] = {s.settings_path,        s.settings_temp_path,
                                        s.settings_backup_path, s.settings_backup_temp_path,
                                        s.settings_lock_path,   s.settings_journal_path};
  const char* const page_files[] = {page, side[0], side[1], side[2], side[3]};
  for (const char* file : page_files) {
    for (const char* own : settings_files)
      if (own[0] != '\0' && may_be_same(file, own)) return true;
    for (const char* name : kReportFileNames) {
      char report[kPathSize + kSaveFileSize];
      char temp[kPathSize + kSaveFileSize];
      if (copy_text(report, sizeof report, entry->save_dir) != 0 ||
          append_text(report, sizeof report, name) != 0)
        continue;
      if (may_be_same(file, report) ||
          (replace_extension(temp, sizeof temp, report, kReportTempExtension) == 0 &&
           may_be_same(file, temp)))
        return true;
    }
  }
  return false;
}

// The header's SAVE_DIR, checked (and made) once the header is read
// whole, so that every other header setting, ON_ERROR among them, holds
// for its failure too.
int end_of_header(Reader& r, PageEntry* entry) {
  SettingsFile& s = r.file;
  if (s.header_save_dir[0] == '\0' || entry->save_dir[0] != '\0') return 0;
  entry->text_utf8 = s.text_utf8;
  Status checked = check_save_dir(entry, s.header_save_dir);
  s.header_save_dir[0] = '\0';
  if (checked.ok()) return 0;
  r.status->text += checked.text;
  return -1;
}

// A header line with a key ZEB does not know is passed over, as it
// always was; a person at a terminal learns of it (a typo such as
// SAVEDIR or FECH_AHEAD would otherwise go unseen).
void hint_unknown_key(const Reader& r, const char* line) {
  const char* key = line;
  while (*key == ' ' || *key == '\t') ++key;
  size_t length = std::strcspn(key, " \t=\n");
  if (length == 0 || !newcomer_hints()) return;
  char shown[kLineSize];
  if (length >= sizeof shown) length = sizeof shown - 1;
  std::memcpy(shown, key, length);
  shown[length] = '\0';
  dos_printf(dos_stderr(), kMsgUnknownHeaderKey, static_cast<int>(r.file.header_line),
             shown_setting(r.file.text_utf8, shown).c_str());
}

int read_header_line(Reader& r, char* line, PageEntry* entry) {
  SettingsFile& s = r.file;
  if (s.header_save_dir[0] == '\0' && starts_with_key(line, "SAVE_DIR")) {
    strip_newline(line);
    const char* value = value_after_key(line, "SAVE_DIR");
    copy_text(s.header_save_dir, sizeof s.header_save_dir, value);
    return 0;
  }
  if (starts_with_key(line, "BACKUP")) {
    if (*value_after_key(line, "BACKUP") == '0') entry->backup = false;
    return 0;
  }
  // The commands are the user's own, for the shell: taken as written.
  struct {
    const char* key;
    char* command;
  } commands[] = {{"ON_UPDATE", s.on_update}, {"ON_FAILURE", s.on_failure}};
  for (const auto& c : commands) {
    // A command is run: a longer key (ON_UPDATES, a typo) is no
    // ON_UPDATE with the rest of its name taken for the command.
    if (!starts_with_key(line, c.key)) continue;
    char after = line[std::strlen(c.key)];
    if (after != ' ' && after != '\t' && after != '=') continue;
    strip_newline(line);
    copy_text(c.command, kLineSize, value_after_key(line, c.key));  // a line always fits
    return 0;
  }
  if (starts_with_key(line, "CHANGE")) return take_change_rule(r, line, &entry->header_change);
  if (starts_with_key(line, "ON_ERROR")) return take_error_rule(r, line, &entry->on_error);
  if (starts_with_key(line, "FETCH_AHEAD")) return take_fetch_ahead(r, line, entry);
  if (starts_with_key(line, "HISTORY")) return take_history(r, line, &entry->header_history);
  if (starts_with_key(line, "SELECT")) {
    strip_newline(line);
    return take_select(r, line, entry->header_select, &entry->header_select_count);
  }
  if (line[0] == '@') {
    s.in_settings_header = false;
    return end_of_header(r, entry);
  }
  if (!starts_with_key(line, "SAVE_DIR")) hint_unknown_key(r, line);
  return 0;
}

int read_block_line(Reader& r, DosFile* file, char* line, PageEntry* entry, int32_t* resume_offset,
                    int32_t block_lines) {
  strip_newline(line);
  if (line[0] == '@' && line[1] != '\0') {
    entry->change = entry->header_change;
    entry->history = entry->header_history;
    return take_value(r, entry->name, sizeof entry->name, line + 1, localized(kTextPageName), line);
  }
  if (starts_with_key(line, "URL")) {
    const char* value = value_after_key(line, "URL");
    if (*value != '\0') copy_text(entry->url, sizeof entry->url, value);  // a line always fits
  } else if (starts_with_key(line, "SAVE_FILE")) {
    if (std::strstr(line, ":\\") != nullptr) {
      fail(r, false, kMsgSaveFileDrive, as_shown(r, line).c_str());
      return -1;
    }
    const char* value = value_after_key(line, "SAVE_FILE");
    if (*value == '\\') ++value;
    // In UTF-8 every '\\' separates, but the Shift_JIS reading of paths
    // takes one for a second byte when the byte before it is a lead byte
    // there (as 0x98, the last byte of many kanji in UTF-8): such a one
    // becomes a '/', which separates in either.
    char forward[sizeof entry->save_file];
    if (r.file.text_utf8 && copy_text(forward, sizeof forward, value) == 0) {
      for (int16_t i = 0; forward[i] != '\0'; ++i)
        if (forward[i] == '\\' && sjis_byte_kind(forward, i) == 2) forward[i] = '/';
      value = forward;
    }
    if (leaves_save_dir(value)) {
      fail(r, false, kMsgSaveFileParent, as_shown(r, line).c_str());
      return -1;
    }
    if (*value != '\0' &&
        take_value(r, entry->save_file, sizeof entry->save_file, value, "SAVE_FILE", line) != 0)
      return -1;
    if (entry->save_file[0] != '\0' && names_a_file_of_the_run(r.file, entry)) {
      fail(r, false, kMsgSaveFileReserved, as_shown(r, line).c_str());
      return -1;
    }
  } else if (starts_with_key(line, "INTERVAL")) {
    const char* value = value_after_key(line, "INTERVAL");
    if (*value != '\0' && take_interval(r, value, line, entry) != 0) return -1;
  } else if (starts_with_key(line, "!LAST_MODIFIED")) {
    const char* value = value_after_key(line, "!LAST_MODIFIED");
    if (*value == '\0') return 0;
    return take_value(r, entry->last_modified, sizeof entry->last_modified, value, "!LAST_MODIFIED",
                      line);
  } else if (starts_with_key(line, "!ETAG")) {
    const char* value = value_after_key(line, "!ETAG");
    if (*value == '\0') return 0;
    return take_value(r, entry->etag, sizeof entry->etag, value, "!ETAG", line);
  } else if (starts_with_key(line, "!MOVED")) {
    const char* value = value_after_key(line, "!MOVED");
    if (*value == '\0') return 0;
    return take_value(r, entry->moved_url, sizeof entry->moved_url, value, "!MOVED", line);
  } else if (starts_with_key(line, "!LAST_CHECK")) {
    const char* value = value_after_key(line, "!LAST_CHECK");
    if (*value != '\0') entry->last_check = parse_last_check(value);
    return 0;
  } else if (starts_with_key(line, "CHANGE")) {
    return take_change_rule(r, line, &entry->change);
  } else if (starts_with_key(line, "IGNORE")) {
    return take_ignore_text(r, line, entry);
  } else if (starts_with_key(line, "SELECT")) {
    return take_select(r, line, entry->select, &entry->select_count);
  } else if (starts_with_key(line, "ORDER")) {
    return take_order(r, line, entry);
  } else if (starts_with_key(line, "HISTORY")) {
    return take_history(r, line, &entry->history);
  } else if (is_key_line(line)) {
    pass_over(line, entry);
    return 0;
  } else {
    fail(r, true, kMsgUnknownItem, as_shown(r, line).c_str());
    return -1;
  }
  // The update inserts its lines after the last URL, SAVE_FILE or
  // INTERVAL line of the block.
  *resume_offset = dos_tell(file);
  entry->resume_lines = block_lines;
  return 0;
}

int validate_page_block(Reader& r, PageEntry* entry) {
  if (r.file.save_dir_unvalidated) {
    if (end_of_header(r, entry) != 0) return -1;
    if (entry->save_dir[0] == '\0') {
      fail(r, false, "%s", localized(kMsgNoSaveDir));
      return -1;
    }
    entry->save_dir_end = entry->save_dir + std::strlen(entry->save_dir);
    r.file.save_dir_unvalidated = false;
  }
  if (entry->name[0] == '\0') return 0;
  if (entry->url[0] != '\0' && entry->save_file[0] != '\0') return 0;
  fail(r, false, kMsgBlockIncomplete, as_shown(r, entry->name).c_str());
  if (entry->url[0] == '\0') fail(r, false, "%s", localized(kMsgNoUrl));
  if (entry->save_file[0] == '\0') fail(r, false, "%s", localized(kMsgNoSaveFile));
  return -1;
}

// The lines a rewrite writes into a block, in use or commented out:
// their values are the servers', not the user's.
bool is_recorded_line(const char* line) {
  if (line[0] == ';') ++line;
  return starts_with_key(line, "!LAST_CHECK") || starts_with_key(line, "!LAST_MODIFIED") ||
         starts_with_key(line, "!ETAG") || starts_with_key(line, "!MOVED");
}

// The first of the user's lines beyond ASCII tells how the file was
// written; what a server sent never does.
void look_at_text(SettingsFile& s, const char* line, int length) {
  if (s.text_kind_known) return;
  int kind = utf8_look(line, static_cast<size_t>(length));
  if (kind < 0) return;
  s.text_kind_known = true;
  s.text_utf8 = kind == 1;
}

// Reads lines from the open file until the block ends. Returns 0 or -1.
int read_lines(Reader& r, DosFile* file, PageEntry* entry, int32_t* resume_offset) {
  SettingsFile& s = r.file;
  char line[kLineSize];
  bool in_block = false;
  int32_t block_lines = 0;  // of the block, the one being read included
  int length;
  bool file_start = dos_tell(file) == 0;
  bool at_line_start = true;
  bool recorded = false;  // the line read is one of those ZEB writes
  while ((length = read_line_part(file, line)) > 0) {
    // An editor's byte order mark says UTF-8, and is no part of the line.
    if (file_start && length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
      std::memmove(line, line + 3, static_cast<size_t>(length - 3) + 1);
      length -= 3;
      s.text_kind_known = true;
      s.text_utf8 = true;
    }
    file_start = false;
    if (at_line_start) recorded = is_recorded_line(line);
    if (!recorded) look_at_text(s, line, length);
    at_line_start = part_ends_line(line, length);
    if (length == 2 && line[0] == '.' && line[1] == '\n') return 0;  // the terminator
    if (in_block && line[0] == '@') return 0;  // the next block; read again next time
    bool whole = part_ends_line(line, length);
    if (in_block) ++block_lines;
    if (s.in_settings_header) ++s.header_line;
    if (is_comment(line)) {
      if (!whole) skip_rest_of_line(file, line);
      continue;
    }
    if (s.in_settings_header) {
      if (!whole) return refuse_long_line(r, line);
      if (read_header_line(r, line, entry) != 0) return -1;
      if (s.in_settings_header) continue;
    }
    if (!in_block) {
      // Passes over the rest of the block read last.
      if (line[0] != '@') {
        if (!whole) skip_rest_of_line(file, line);
        continue;
      }
      in_block = true;
      block_lines = 1;
    }
    if (!whole) return refuse_long_line(r, line);
    if (read_block_line(r, file, line, entry, resume_offset, block_lines) != 0) return -1;
  }
  return 0;
}

}  // namespace

int history_dir_path(const PageEntry* entry, char* out, size_t size) {
  if (copy_text(out, size, entry->save_dir) != 0 || append_text(out, size, kHistoryDirName) != 0 ||
      append_text(out, size, "/") != 0 || append_text(out, size, entry->save_file) != 0 ||
      append_text(out, size, "/") != 0)
    return -1;
  slashes_to_forward(out + std::strlen(entry->save_dir));
  return 0;
}

int page_file_path(const PageEntry* entry, char* out, size_t size) {
  if (copy_text(out, size, entry->save_dir) != 0) return -1;
  return append_text(out, size, entry->save_file);
}

WatchRules watch_rules(const PageEntry& entry) {
  WatchRules rules;
  bool own = entry.select_count > 0;
  int16_t count = own ? entry.select_count : entry.header_select_count;
  for (int16_t i = 0; i < count; ++i) {
    Selector selector;
    const char* value = own ? entry.select[i] : entry.header_select[i];
    if (parse_selector(setting_as_utf8(entry.text_utf8, value), &selector).ok())
      rules.selects.push_back(selector);
  }
  for (int16_t i = 0; i < entry.ignore_count; ++i) {
    IgnoreRule rule;
    if (parse_ignore(setting_as_utf8(entry.text_utf8, entry.ignore[i]), &rule).ok())
      rules.ignores.push_back(rule);
  }
  rules.any_order = entry.any_order;
  return rules;
}

bool watches_text(const PageEntry& entry) {
  if (entry.select_count > 0 || entry.header_select_count > 0) return true;
  return entry.change == ChangeRule::Content && (entry.ignore_count > 0 || entry.any_order);
}

void copy_page_entry(PageEntry* to, const PageEntry* from) {
  *to = *from;
  if (from->save_dir_end != nullptr)
    to->save_dir_end = to->save_dir + (from->save_dir_end - from->save_dir);
}

void reset_page_entry(PageEntry* entry) {
  if (entry->save_dir_end != nullptr) *entry->save_dir_end = '\0';
  entry->due = true;
  entry->change = entry->header_change;
  entry->history = entry->header_history;
  entry->ignore_count = 0;
  entry->select_count = 0;
  entry->any_order = false;
  entry->passed_over[0] = '\0';
  entry->name[0] = '\0';
  entry->url[0] = '\0';
  entry->save_file[0] = '\0';
  entry->last_modified[0] = '\0';
  entry->etag[0] = '\0';
  entry->moved_url[0] = '\0';
}

namespace {

// How far a local clock is ahead of UTC at seconds.
int64_t local_offset(int64_t seconds) {
  std::tm local{};
  std::tm utc{};
  local_time(seconds, &local);
  dos_utc_time(seconds, &utc);
  int days = local.tm_yday - utc.tm_yday;
  if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;
  return ((days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min) * 60 +
         local.tm_sec - utc.tm_sec;
}

// The seconds after a check at which a page of INTERVAL days is due: at
// the same local time of day that many days later, less an hour, so that
// a run started a little earlier than the last one (a daily job, a run
// by hand just after it) does not leave the page for a day more. A move
// to or from summer time shifts the day's length by the hour it moves.
int64_t interval_seconds(const RunClock& clock, int16_t days, int32_t elapsed) {
  // The full-width clock when it is the run's, for the local time.
  int64_t now = clock.run_seconds;
  if (static_cast<uint32_t>(now) != static_cast<uint32_t>(clock.run_time))
    now = static_cast<uint32_t>(clock.run_time);
  int64_t last = now - elapsed;
  int64_t later = last + int64_t{days} * kSecondsPerDay;
  later += local_offset(last) - local_offset(later);
  return later - last - kIntervalSlack;
}

int read_block(Reader& r, const RunClock& clock, PageEntry* entry, int32_t* resume_offset) {
  // Opened afresh for every block: the update replaces the file between reads.
  SettingsFile& s = r.file;
  DosFile* file = dos_open(s.settings_path, "r");
  if (file == nullptr) return fail(r, false, kMsgCannotOpen, s.settings_path);
  entry->last_check = 0;
  entry->interval = 0;
  entry->resume_lines = 0;
  int result;
  if (dos_seek(file, *resume_offset) == 0) {
    result = read_lines(r, file, entry, resume_offset);
    // A read that broke off would pass for the end of the list.
    if (result == 0 && dos_read_failed(file))
      result = fail(r, false, kMsgReadFailed, s.settings_path);
  } else {
    result = fail(r, false, kMsgReadFailed, s.settings_path);
  }
  dos_close(file);  // read only: nothing to lose
  entry->text_utf8 = s.text_utf8;
  if (result != 0 || validate_page_block(r, entry) != 0) return -1;
  if (entry->interval != 0 && entry->last_check != 0) {
    int32_t elapsed = static_cast<int32_t>(static_cast<uint32_t>(clock.run_time) -
                                           static_cast<uint32_t>(entry->last_check));
    entry->due = elapsed >= interval_seconds(clock, entry->interval, elapsed);
  }
  return 0;
}

}  // namespace

Status read_page_block(SettingsFile& file, const RunClock& clock, PageEntry* entry,
                       int32_t* resume_offset) {
  Status status;
  Reader reader{file, &status};
  // A failure that says nothing would pass for success.
  if (read_block(reader, clock, entry, resume_offset) != 0 && status.ok())
    status = failure(kMsgReadFailed, file.settings_path);
  return status;
}

// Shift_JIS text beyond ASCII is almost never well-formed UTF-8, since
// the lead bytes of its characters are UTF-8's continuation bytes. A
// character cut at the end is no fault.
int utf8_look(const char* text, size_t length) {
  bool beyond_ascii = false;
  size_t due = 0;
  for (size_t i = 0; i < length; ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (due > 0) {
      if ((b & 0xC0) != 0x80) return 0;
      --due;
    } else if (b >= 0x80) {
      beyond_ascii = true;
      due = b >= 0xC2 && b <= 0xDF   ? 1
            : b >= 0xE0 && b <= 0xEF ? 2
            : b >= 0xF0 && b <= 0xF4 ? 3
                                     : 0;
      if (due == 0) return 0;
    }
  }
  return beyond_ascii ? 1 : -1;
}

std::string shown_setting(bool utf8, const char* text) {
  // SO and SI mark UTF-8 text for the console: in a name they would turn
  // what follows into the other kind. Shown as '?', as a byte that is no
  // character is.
  bool marks = std::strpbrk(text, "\x0e\x0f") != nullptr;
  if (!utf8 && !marks) return text;
  // As long as a console line takes, as it always was.
  constexpr size_t kShownSize = kLineSize + kUrlSize;
  size_t length = std::strlen(text);
  if (length > kShownSize - 3) length = kShownSize - 3;
  std::string out;
  out.reserve(length + 2);
  if (utf8) out += kDosUtf8Start;
  for (size_t i = 0; i < length; ++i)
    out += text[i] == kDosUtf8Start || text[i] == kDosUtf8End ? '?' : text[i];
  if (utf8) out += kDosUtf8End;
  return out;
}

void setting_as_sjis(bool utf8, const char* text, char* out, size_t size) {
  if (!utf8) {
    copy_text(out, size, text);
    return;
  }
  std::string converted;
  convert_text("UTF-8", "Shift_JIS", text, std::strlen(text), &converted);
  copy_text(out, size, converted.c_str());
}

std::string setting_as_utf8(bool utf8, const char* text) {
  // From UTF-8 too, so that a byte that is no character becomes '?'.
  std::string converted;
  convert_text(utf8 ? "UTF-8" : "Shift_JIS", "UTF-8", text, std::strlen(text), &converted);
  return converted;
}

void settle_text_kind(SettingsFile& s) {
  if (s.text_kind_known || s.text_kind_looked_for) return;
  s.text_kind_looked_for = true;
  DosFile* file = dos_open(s.settings_path, "r");
  if (file == nullptr) return;  // the rewrite that asks will say so
  char line[kLineSize];
  int length;
  bool line_start = true;
  bool recorded = false;
  for (bool first = true; !s.text_kind_known && (length = read_line_part(file, line)) > 0;
       first = false) {
    if (first && length >= 3 && std::memcmp(line, "\xEF\xBB\xBF", 3) == 0) {
      s.text_kind_known = true;
      s.text_utf8 = true;
      break;
    }
    if (length == 2 && line[0] == '.' && line[1] == '\n' && line_start) break;
    if (line_start) recorded = is_recorded_line(line);
    if (!recorded) look_at_text(s, line, length);
    line_start = part_ends_line(line, length);
  }
  dos_close(file);  // read only
}
