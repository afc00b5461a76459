// The commands of ON_UPDATE and ON_FAILURE, run once a check run is
// complete: what changed or what failed on their standard input, the
// counts and the reports' paths in their environment.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/driver.h"
#include "platform/dos.h"
#include "report/report.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

constexpr int kDefaultCommandSeconds = 60;
constexpr char kFeedName[] = "ZEB_FEED.XML";

// Console text after format, appended to *out.
void append_format(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (length > 0) {
    size_t at = out->size();
    out->resize(at + static_cast<size_t>(length) + 1);
    std::vsnprintf(&(*out)[at], static_cast<size_t>(length) + 1, format, again);
    out->resize(at + static_cast<size_t>(length));
  }
  va_end(again);
}

// How long a command may run: ZEB_COMMAND_TIMEOUT seconds when it is a
// number above 0, else a minute.
int command_seconds() {
  const char* value = dos_getenv("ZEB_COMMAND_TIMEOUT");
  if (value == nullptr) return kDefaultCommandSeconds;
  char* end = nullptr;
  long seconds = std::strtol(value, &end, 10);
  if (end == value || *end != '\0' || seconds < 1 || seconds > 86400) return kDefaultCommandSeconds;
  return static_cast<int>(seconds);
}

// The host path of the report named name in the save directory of
// entry, empty when the directory is not known or the path cannot be
// had.
std::string host_report_path(const PageEntry* entry, const char* name) {
  if (entry->save_dir_end == nullptr) return "";
  std::string dos_path(entry->save_dir, static_cast<size_t>(entry->save_dir_end - entry->save_dir));
  dos_path += name;
  char host[4096];
  if (dos_host_path(dos_path.c_str(), host, sizeof host) != 0) return "";
  return host;
}

// Runs one command; false when it could not be run, or did not end well
// (said on the error stream).
bool run_command(const char* key, const char* command, const std::string& input,
                 const RunNotice& notice, const PageEntry* entry) {
  std::string updated = "ZEB_UPDATED=" + std::to_string(notice.updated);
  std::string failed = "ZEB_FAILED=" + std::to_string(notice.failed);
  std::string diff =
      "ZEB_DIFF=" + host_report_path(entry, kReportFileNames[static_cast<int>(kReportDiff)]);
  std::string feed = "ZEB_FEED=" + host_report_path(entry, kFeedName);
  const char* additions[] = {updated.c_str(), failed.c_str(), diff.c_str(), feed.c_str(), nullptr};
  int seconds = command_seconds();
  DosCommandEnd end;
  if (dos_run_command(command, input.data(), input.size(), additions,
                      static_cast<int64_t>(seconds) * 1000, &end) != 0) {
    dos_printf(dos_stderr(), kMsgCommandNotRun, key, dos_error_text());
    return false;
  }
  if (end.timed_out) {
    dos_printf(dos_stderr(), kMsgCommandTimedOut, key, seconds);
    return false;
  }
  if (end.exit_status < 0) {
    dos_printf(dos_stderr(), kMsgCommandSignal, key, end.signal);
    return false;
  }
  if (end.exit_status != 0) {
    dos_printf(dos_stderr(), kMsgCommandStatus, key, end.exit_status);
    return false;
  }
  return true;
}

}  // namespace

void note_change(RunNotice* notice, const PageEntry* page, const PageChange& change) {
  std::string text;
  append_format(&text, localized(kMsgReportPage),
                shown_setting(page->text_utf8, page->name).c_str(),
                shown_setting(page->text_utf8, page->url).c_str());
  text += kDosUtf8Start;
  text += change.text;
  text += kDosUtf8End;
  dos_console_text(text.data(), text.size(), &notice->changes);
}

void note_failed_line(RunNotice* notice, bool utf8, const char* name, const char* url) {
  append_format(&notice->failure_lines, localized(kMsgPageNotFetched),
                shown_setting(utf8, name).c_str(), shown_setting(utf8, url).c_str());
}

int run_notice_commands(const SettingsFile& settings, const PageEntry* entry,
                        const RunNotice& notice, int status) {
  bool ok = true;
  if (notice.updated > 0 && settings.on_update[0] != '\0')
    ok = run_command("ON_UPDATE", settings.on_update, notice.changes, notice, entry) && ok;
  if (notice.failed > 0 && settings.on_failure[0] != '\0' && !dos_break_requested()) {
    std::string lines;
    append_format(&lines, localized_count(kMsgPagesNotFetched, notice.failed), notice.failed);
    lines += notice.failure_lines;
    std::string input;
    dos_console_text(lines.data(), lines.size(), &input);
    ok = run_command("ON_FAILURE", settings.on_failure, input, notice, entry) && ok;
  }
  if (dos_break_requested()) dos_break_exit();
  return ok || status == 3 ? status : 2;
}
