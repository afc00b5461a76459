// Types and buffer sizes shared by every module of ZEB.
#ifndef ZEB_ZEB_H_
#define ZEB_ZEB_H_

#include <cstddef>
#include <cstdint>

// Version shown in the banner.
inline constexpr char kVersionText[] = "1.01";

// Buffer sizes. A DOS path holds 80 characters and its NUL; the work
// paths have one byte more so that '@' can precede the order path.
inline constexpr size_t kPathSize = 81;
inline constexpr size_t kWorkPathSize = 82;
inline constexpr size_t kLineSize = 256;       // one line read: 255 characters
inline constexpr size_t kMaxLineLength = 254;  // a settings line before its line end
inline constexpr size_t kNameSize = 81;
inline constexpr size_t kUrlSize = 256;
inline constexpr size_t kSaveFileSize = 81;
inline constexpr size_t kLastModifiedSize = 128;  // 127 characters and NUL
inline constexpr size_t kEtagSize = 128;
inline constexpr size_t kCharsetSize =
    41;  // a charset's name          // an ETag as the block keeps it
// Fetches of a run at once (FETCH_AHEAD); without the key, many: most
// of a run is waiting for servers, which is best done for many at once.
inline constexpr int kMaxFetchAhead = 64;
inline constexpr int kDefaultFetchAhead = 48;
inline constexpr size_t kMaxIgnoreTexts = 8;   // IGNORE lines of one block
inline constexpr size_t kIgnoreTextSize = 81;  // 80 characters and NUL
inline constexpr size_t kMaxSelects = 8;       // SELECT lines of one block or the header
inline constexpr size_t kSelectSize = 256;     // one SELECT value: a line's worth
// The lines of a block with a key ZEB does not know, as they are kept to
// be said in the page's turn.
inline constexpr size_t kPassedOverSize = 512;
// The most copies HISTORY keeps of a page, and the folder of SAVE_DIR
// they are kept in, one folder of it for each page.
inline constexpr int kMaxHistory = 99;
inline constexpr char kHistoryDirName[] = "ZEB_HIST";
inline constexpr size_t kDateTextSize = 17;  // "1999/02/01 09:00"
inline constexpr size_t kHttpDateSize = 30;  // "Sun, 20 Dec 2026 11:00:25 GMT"
inline constexpr size_t kViewerUrlSize = 128;
// The settings file must stay below this size: its offsets are 32-bit.
inline constexpr int64_t kMaxSettingsSize = 0x7FFFFFFF;
// A report's path: SAVE_DIR (80 characters) and the longest report name.
inline constexpr size_t kReportPathSize = kPathSize + 12;

enum class RunMode : int {
  Unset = -1,
  Check = 0,
  ViewLinkList = 1,
  ViewNewList = 2,
  ViewAllList = 3,
  ViewDiffList = 4,
  // A check that writes only what changed and what failed (/r).
  Report = 5,
  // The text one page is compared by, fetched now and shown (/t NAME).
  ShowText = 6,
};

// The number of a report file: an index into kReportFileNames. Both 0
// and 1 name ZEB_LINK.HTM, so that the view modes can use their RunMode
// number as their ReportKind.
enum class ReportKind : int {
  LinkListZero = 0,
  LinkList = 1,
  NewList = 2,
  AllList = 3,
  DiffList = 4,
  // The feed of the changes, written by the run and viewed by none.
  Feed = 5,
  // The history of one page, written for /d NAME.
  HistoryList = 6,
};
inline constexpr ReportKind kReportLink = ReportKind::LinkList;
inline constexpr ReportKind kReportNew = ReportKind::NewList;
inline constexpr ReportKind kReportAll = ReportKind::AllList;
inline constexpr ReportKind kReportDiff = ReportKind::DiffList;
inline constexpr ReportKind kReportFeed = ReportKind::Feed;
inline constexpr ReportKind kReportHistory = ReportKind::HistoryList;

// The reports' file names in SAVE_DIR, by ReportKind: the one table of
// them, for the reports and for the check that no page is stored over
// one. Each report is written through a temporary of its name with
// kReportTempExtension, renamed over it once whole.
inline constexpr const char* kReportFileNames[7] = {"ZEB_LINK.HTM", "ZEB_LINK.HTM", "ZEB_NEW.HTM",
                                                    "ZEB_ALL.HTM",  "ZEB_DIFF.HTM", "ZEB_FEED.XML",
                                                    "ZEB_HIST.HTM"};
inline constexpr char kReportTempExtension[] = ".$$$";

// Why the check loop ended.
enum class RunOutcome : int {
  Done = 0,
  FetchFailed = 1,
  SettingsReadFailed = 2,
  LinkListFailed = 3,
  SettingsUpdateFailed = 4,
};

#endif  // ZEB_ZEB_H_
