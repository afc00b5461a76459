// Reports and viewing: the two link lists of a check run, the list of all
// stored pages, and the launch of the browser on a report.
#ifndef ZEB_REPORT_REPORT_H_
#define ZEB_REPORT_REPORT_H_

#include <string>
#include <vector>

#include "support/clock.h"
#include "support/status.h"
#include "support/watch.h"
#include "zeb.h"

struct KeptCopy;
struct PageEntry;
struct SettingsFile;

// One entry of ZEB_FEED.XML, its texts in UTF-8: the entry's id, the
// page's name and address, the run's time (RFC 3339, UTC) and the change
// as HTML.
struct FeedEntry {
  std::string id;
  std::string title;
  std::string url;
  std::string updated;
  std::string content;
};

// The link lists of a run, kept by the run and handed to each call; as
// made, those of a run that has written no list yet.
struct ReportState {
  bool link_lists_pending = true;  // until both lists of the run exist
  // Each list's path from its creation until it is closed, else empty.
  char link_list_path[kReportPathSize] = "";
  char new_list_path[kReportPathSize] = "";
  char diff_list_path[kReportPathSize] = "";
  // The run's clock, whose start the lists' heads show.
  RunClock clock = {};
  // The run's entries of ZEB_FEED.XML in the order the pages were listed,
  // the feed's path and its id, from the run's first entry on.
  std::vector<FeedEntry> feed_entries;
  char feed_path[kReportPathSize] = "";
  std::string feed_id;
};

// A new text, the save directory followed by the report name of kind;
// the caller frees it. Null for a kind outside 0..5 or without memory.
// Requires save_dir_end set.
char* report_path(const PageEntry* entry, ReportKind kind);

// Appends the page's entry to ZEB_LINK.HTM (LinkList) or ZEB_NEW.HTM
// (NewList), creating the list on the run's first update. Returns what
// failed.
Status add_link_entry(ReportState* lists, const PageEntry* entry, ReportKind kind,
                      const char* new_last_modified);

// Appends the closing lines to both lists and the page of what changed,
// each closed even when one before it failed, then writes the run's
// entries into ZEB_FEED.XML (write_change_feed). Returns what failed, in
// the lists' order; a list the run never made is no failure.
Status close_link_lists(ReportState* lists);

// What a page's change comes to, made before the page is stored: its
// section of ZEB_DIFF.HTM in Shift_JIS, and the same as text in UTF-8.
struct PageChange {
  std::string html;
  std::string text;
};

// Where a change is read from: the fetched body (in server_charset when
// the page names none), the stored copy (null or missing for a new
// page), whether the body is no text; and what the section names: the
// new Last-modified, and the .BAK the store will make (SAVE_FILE with
// ".BAK"; null or empty when it makes none).
struct ChangeSources {
  const char* body_path;
  const char* copy_path;
  const char* server_charset;
  bool binary;
  const char* new_last_modified;
  const char* backup_name;
  // The answer's media type (may be empty), and the rules of a page
  // watched by its text (null for one that is not): what is compared of
  // the page and shown.
  const char* media_type;
  const WatchRules* rules;
};

// Compares the page's new text with its stored copy's. A page too large
// to compare in bounded time and memory says so in one line.
void describe_page_change(const PageEntry* entry, const ChangeSources& sources, PageChange* change);

// The change, in UTF-8 HTML, from the stored copy at before (null for
// none) to that at after: the comparison of describe_page_change alone.
std::string describe_copy_change(const PageEntry* entry, const char* before, const char* after);

// Writes ZEB_HIST.HTM: the page's kept copies (oldest first in copies),
// newest first, each with its date and its change from the one before.
// Returns what failed.
Status write_history_page(const PageEntry* entry, const std::vector<KeptCopy>& copies);

// Appends the section to ZEB_DIFF.HTM, making it anew on the run's first.
// Returns what failed.
Status add_diff_section(ReportState* lists, const PageEntry* entry, const PageChange* change);

// The most entries ZEB_FEED.XML keeps, the newest.
inline constexpr size_t kFeedEntriesKept = 100;

// Notes the page's change for ZEB_FEED.XML, to be written when the run's
// lists are closed: its id made from the settings file's path, the
// page's name and SAVE_FILE, the run's time and the change, the same for
// the same run and page. Requires save_dir_end set.
void add_feed_entry(ReportState* lists, const SettingsFile& settings, const PageEntry* entry,
                    const PageChange& change);

// Writes the run's entries, newest first, before those of the feed there
// (an old entry with the id of a new one dropped), kFeedEntriesKept at
// most, through a temporary renamed over it. With no entries noted
// nothing is written. Returns what failed, the feed then as it was; a
// feed there that cannot be read as one is replaced, and the status
// says so before anything else.
Status write_change_feed(ReportState* lists);

// Writes ZEB_ALL.HTM from every page with a stored copy. Returns 0, or -1
// with *status saying why (a failure of the first read among them; one
// of a later block is printed as it happens).
int build_all_pages_list(SettingsFile& settings, PageEntry* entry, Status* status);

// Starts ESEWWW.EXE on the report of kind (LinkList to AllList) in place
// of the program. Returns only when the browser was not started, saying
// why (a report without a path, which there is without a save
// directory, says nothing).
Status launch_viewer(const PageEntry* entry, ReportKind kind);

#endif  // ZEB_REPORT_REPORT_H_
