// What the report files share: the fixed lines of their HTML and the
// checked close. Used only inside src/report/.
#ifndef ZEB_REPORT_HTML_H_
#define ZEB_REPORT_HTML_H_

#include "support/status.h"
#include "zeb.h"

struct DosFile;
struct PageEntry;

// The first two head lines of every report; the title line follows.
inline constexpr char kHtmlHeadStart[] = "<HTML>\n<HEAD>\n";
inline constexpr char kHtmlCharsetLine[] =
    "<META http-equiv=\"Content-type\" content=\"text/html; charset=x-sjis\">\n";
// The page of what changed shows the pages' own text, in UTF-8.
inline constexpr char kHtmlCharsetLineUtf8[] =
    "<META http-equiv=\"Content-type\" content=\"text/html; charset=UTF-8\">\n";
inline constexpr char kHtmlHeadEnd[] = "</HEAD>\n<BODY>\n";
inline constexpr char kHtmlClosing[] = "\n</BODY>\n</HTML>\n";

// Closes the report. Returns a failure naming path when any write to it
// failed, so that a truncated list is not taken as written.
Status close_report(DosFile* file, const char* path);

// Starts the report at path anew through a temporary beside it (its name
// with ".$$$", written into temp of kReportPathSize bytes), made afresh
// and never through a link planted under its name. Returns the open
// temporary, or null with *status naming path.
DosFile* create_report(const char* path, char* temp, Status* status);

// Closes the temporary of create_report and gives it the report's name,
// so that the report is replaced in one step, never written through a
// link. Returns success, or a failure naming path (that it could not be
// written, or, when it could not be replaced, opened), the temporary
// then removed and the report as it was.
Status finish_report(DosFile* file, const char* path, const char* temp);

// Appends an entry, written by write with context, to the run's report
// of kind: the one at path_of_run, or, on the run's first entry, a new
// one made through a temporary with its head and title, whose path then
// goes into path_of_run (kReportPathSize bytes); the head shows run_date,
// the run's start. Returns what failed.
Status add_to_run_report(const PageEntry* entry, ReportKind kind, const char* run_date,
                         char* path_of_run, const char* title, void (*write)(DosFile*, const void*),
                         const void* context);

#endif  // ZEB_REPORT_HTML_H_
