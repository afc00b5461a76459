// Reports and viewing: the two link lists of a check run, the list of all
// stored pages, and the launch of the browser on a report.
#ifndef ZEB_REPORT_REPORT_H_
#define ZEB_REPORT_REPORT_H_

#include "zeb.h"

struct PageEntry;

extern const char* const report_file_names[4];

// The link lists of the current run.
struct ReportState {
  bool link_lists_pending;  // until both lists of the run exist
  // Each list's path from its creation until it is closed, else empty.
  char link_list_path[kReportPathSize];
  char new_list_path[kReportPathSize];
};
extern ReportState report_state;

// The state of a run that has written no list yet.
void reset_report_state();

// A new text, the save directory followed by the report name of kind;
// the caller frees it. Null for a kind outside 0..3 or without memory.
// Requires save_dir_end set.
char* report_path(const PageEntry* entry, ReportKind kind);

// Appends the page's entry to ZEB_LINK.HTM (LinkList) or ZEB_NEW.HTM
// (NewList), creating the list on the run's first update. Returns 0, or
// -1 after printing a message.
int add_link_entry(const PageEntry* entry, ReportKind kind, const char* new_last_modified);

// Appends the closing lines to both lists. Returns 0, or 1 when either
// could not be written.
int close_link_lists();

// Writes ZEB_ALL.HTM from every page with a stored copy. Returns 0, or -1
// after printing a message.
int build_all_pages_list(PageEntry* entry);

// Starts ESEWWW.EXE on the report of kind (LinkList to AllList) in place
// of the program. Returns -1 only when the browser was not started.
int launch_viewer(const PageEntry* entry, ReportKind kind);

#endif  // ZEB_REPORT_REPORT_H_
