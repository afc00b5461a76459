// /t: the text a page is compared by, fetched now and shown line by line
// with what IGNORE did to each, so that a rule can be tried before a run
// judges by it. Nothing on disk changes but the run's own work files,
// which go at the end.
#include <cstring>
#include <string>
#include <vector>

#include "copy/stored_copy.h"
#include "driver/driver.h"
#include "fetch/fetch.h"
#include "platform/dos.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/html_text.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

// The most bytes of a page read: beyond it no page holds kMaxPageText of
// text worth comparing, as for the compare of a check run.
constexpr size_t kMaxShownBytes = 8 * kMaxPageText;

// A name as UTF-8: the command line's as it is when it is well-formed
// UTF-8 (a UTF-8 console's), else read as Shift_JIS; a settings text as
// its file is written.
std::string argument_as_utf8(const char* text) {
  return setting_as_utf8(utf8_look(text, std::strlen(text)) != 0, text);
}

// SAVE_FILE names a DOS file: its case and the kind of its separators
// do not count.
std::string folded_file_name(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '/') c = '\\';
  }
  return name;
}

bool names_page(const PageEntry& entry, bool utf8, const std::string& wanted) {
  std::string name = setting_as_utf8(utf8, entry.name);
  if (name == wanted || (wanted.size() > 1 && wanted[0] == '@' && name == wanted.substr(1)))
    return true;
  return entry.save_file[0] != '\0' &&
         folded_file_name(setting_as_utf8(utf8, entry.save_file)) == folded_file_name(wanted);
}

// Finds the block named wanted (UTF-8) in settings, its record into
// *entry. Returns 1 when found, 0 when no block has that name, -1 after
// the reader's message.
int find_page(SettingsFile& settings, const std::string& wanted, PageEntry* entry) {
  // The names are compared as the whole file is written, whichever of
  // its lines the reader meets first.
  settle_text_kind(settings);
  int32_t resume_offset = 0;
  const RunClock clock{};  // whether the page is due means nothing here
  for (;;) {
    if (print_status(read_page_block(settings, clock, entry, &resume_offset)) != 0) return -1;
    if (entry->name[0] == '\0') return 0;
    entry->text_utf8 = settings.text_utf8;
    if (names_page(*entry, settings.text_utf8, wanted)) return 1;
    reset_page_entry(entry);
  }
}

// A page's line for the console: its controls, which a terminal would
// obey, as '?', and the console marks so too.
std::string shown_line(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t control = control_sequence_length(text.c_str() + i);
    if (control == 0) {
      out += text[i++];
      continue;
    }
    out.append(control, '?');
    i += control;
  }
  return out;
}

// Each line of the text with its mark: two blanks for a line compared as
// the page gives it, '~' for one compared with what the patterns took
// out of it gone, '-' for one left out (an IGNORE text in it, or nothing
// left once the patterns took theirs). Then the counts.
void show_watched_text(const WatchedText& text) {
  std::string out(1, kDosUtf8Start);
  int left_out = 0;
  for (const WatchedLine& line : text.every_line) {
    if (line.left_out || line.kept.empty()) {
      out += "- " + shown_line(line.text);
      ++left_out;
    } else if (line.kept != line.text) {
      out += "~ " + shown_line(line.kept);
    } else {
      out += "  " + shown_line(line.text);
    }
    out += '\n';
  }
  out += kDosUtf8End;
  DosFile* console = dos_stdout();
  dos_write(console, out.data(), out.size());
  dos_printf(console, kMsgShowTextCount, static_cast<int>(text.lines.size()), left_out);
}

// Fetches the page whole and shows its watched text. Returns the exit
// status: 0 when shown, 3 when the page could not be fetched or its
// rules find nothing in it, after the message a check run gives.
int fetch_and_show(const PageEntry* page) {
  // Fetched as a page never fetched is: no date nor tag to answer with
  // a 304, so that the server sends what there is.
  PageEntry fresh;
  copy_page_entry(&fresh, page);
  fresh.last_modified[0] = '\0';
  fresh.etag[0] = '\0';
  WorkDirectory work = {};
  // A break ends the fetch, and the program once its work files are gone.
  dos_catch_break();
  char new_last_modified[kLastModifiedSize] = "";
  FetchAnswer answer = no_answer();
  Status status = fetch_page(work, &fresh, new_last_modified, &answer);
  say_passed_over(fresh);
  // The slot fetch_page used: its paths, made already.
  WorkSlot slot;
  if (status.ok()) status = work_slot(work, 0, &slot);
  WatchedText text;
  if (status.ok()) {
    std::string body;
    if (read_whole_file(slot.response_body, kMaxShownBytes, &body) < 0)
      status = failure(kMsgCannotOpen, shown_name(slot.response_body, slot.shown_body));
    else
      status = page_watched_text(body, answer, answer.charset, watch_rules(fresh), &text);
  }
  dos_close_all();
  Status removed = remove_work_files(work);
  if (dos_break_requested()) dos_break_exit();
  if (!status.ok()) {
    print_status(status);
    print_status(removed);
    dos_puts(dos_stderr(), kMsgFetchFailed);
    return 3;
  }
  print_status(removed);
  show_watched_text(text);
  return 0;
}

}  // namespace

int show_page_text(SettingsFile& settings, PageEntry* entry, const char* name) {
  if (name == nullptr || name[0] == '\0') {
    dos_puts(dos_stderr(), kMsgShowTextNoName);
    return 1;
  }
  int found = find_page(settings, argument_as_utf8(name), entry);
  if (found < 0) {
    dos_puts(dos_stderr(), kMsgSettingsReadFailed);
    return 1;
  }
  if (found == 0) {
    bool utf8 = utf8_look(name, std::strlen(name)) != 0;
    dos_printf(dos_stderr(), kMsgShowTextNoPage, shown_setting(utf8, name).c_str());
    return 1;
  }
  return fetch_and_show(entry);
}

int view_page_history(SettingsFile& settings, PageEntry* entry, const char* name) {
  int found = find_page(settings, argument_as_utf8(name), entry);
  if (found < 0) {
    dos_puts(dos_stderr(), kMsgSettingsReadFailed);
    return 1;
  }
  bool utf8 = utf8_look(name, std::strlen(name)) != 0;
  if (found == 0) {
    dos_printf(dos_stderr(), kMsgShowTextNoPage, shown_setting(utf8, name).c_str());
    return 1;
  }
  std::vector<KeptCopy> copies = kept_copies(entry);
  if (copies.empty()) {
    dos_printf(dos_stderr(), kMsgHistoryNone, shown_setting(entry->text_utf8, entry->name).c_str());
    return 1;
  }
  if (print_status(write_history_page(entry, copies)) != 0) return 1;
  print_status(launch_viewer(entry, kReportHistory));
  return 1;  // the browser was not started
}
