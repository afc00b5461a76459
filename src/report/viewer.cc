// The browser on a report, started in place of the program.
#include <cstdlib>

#include "platform/dos.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/lines.h"
#include "support/messages.h"
#include "support/sjis.h"

namespace {

constexpr char kBrowserName[] = "ESEWWW.EXE";

}  // namespace

// A report without a path (no validated save directory, or none for the
// kind) has never been said: the view just ends.
Status launch_viewer(const PageEntry* entry, ReportKind kind) {
  if (kind < kReportLink || kind > kReportHistory)
    return unsaid_failure("%s", localized(kMsgReportPathFailed));
  char* path = report_path(entry, kind);
  if (path == nullptr) return unsaid_failure("%s", localized(kMsgReportPathFailed));

  unsigned attributes;
  if (dos_get_attributes(path, &attributes) != 0) {
    Status missing = failure(kMsgReportMissing, path);
    std::free(path);
    return missing;
  }

  // A report path holds at most 80 + 12 characters, so the URL fits.
  char url[kViewerUrlSize] = "file:///";
  int fits = append_text(url, sizeof url, path);
  std::free(path);
  if (fits != 0) return unsaid_failure("%s", localized(kMsgReportPathFailed));
  slashes_to_forward(url);

  const char* const argv[] = {kBrowserName, url, nullptr};
  dos_exec(kBrowserName, argv);
  bool missing = dos_error() == kDosErrFileNotFound && newcomer_hints();
  Status status = failure("%s: %s\n", kBrowserName, dos_error_text());
  if (missing) add_to(&status, kMsgProgramNotFound, kBrowserName);
  return status;
}
