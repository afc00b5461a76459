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

int launch_viewer(const PageEntry* entry, ReportKind kind) {
  if (kind < kReportLink || kind > kReportDiff) return -1;
  char* path = report_path(entry, kind);
  if (path == nullptr) return -1;

  unsigned attributes;
  if (dos_get_attributes(path, &attributes) != 0) {
    dos_printf(dos_stderr(), kMsgReportMissing, path);
    std::free(path);
    return -1;
  }

  // A report path holds at most 80 + 12 characters, so the URL fits.
  char url[kViewerUrlSize] = "file:///";
  int fits = append_text(url, sizeof url, path);
  std::free(path);
  if (fits != 0) return -1;
  slashes_to_forward(url);

  const char* const argv[] = {kBrowserName, url, nullptr};
  dos_exec(kBrowserName, argv);
  bool missing = dos_error() == kDosErrFileNotFound && newcomer_hints();
  dos_perror(kBrowserName);
  if (missing) dos_printf(dos_stderr(), kMsgProgramNotFound, kBrowserName);
  return -1;
}
