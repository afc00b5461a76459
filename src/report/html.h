// What the report files share: the fixed lines of their HTML and the
// checked close. Used only inside src/report/.
#ifndef ZEB_REPORT_HTML_H_
#define ZEB_REPORT_HTML_H_

struct DosFile;

// The first two head lines of every report; the title line follows.
inline constexpr char kHtmlHeadStart[] = "<HTML>\n<HEAD>\n";
inline constexpr char kHtmlCharsetLine[] =
    "<META http-equiv=\"Content-type\"content=\"text/html; charset=x-sjis\">\n";
inline constexpr char kHtmlHeadEnd[] = "</HEAD>\n<BODY>\n";
inline constexpr char kHtmlClosing[] = "\n</BODY>\n</HTML>\n";

// Closes the report. Returns 0, or -1 after printing a message when any
// write to it failed, so that a truncated list is not taken as written.
int close_report(DosFile* file, const char* path);

#endif  // ZEB_REPORT_HTML_H_
