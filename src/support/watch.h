// The part of a page that is watched: the text of what SELECT picks,
// read as what the page is (HTML, a feed, JSON, plain text), with what
// IGNORE takes out left out. The verdict of a page so watched and the
// report of its change are both made of this text, so that noise that is
// ignored never raises an alarm nor shows in a report. Every text here
// is UTF-8, whatever the charsets of the page and of the settings file.
#ifndef ZEB_SUPPORT_WATCH_H_
#define ZEB_SUPPORT_WATCH_H_

#include <string>
#include <vector>

#include "support/status.h"

// What a page is read as.
enum class PageKind {
  kHtml,
  kFeed,  // RSS or Atom: its items, a field a line
  kXml,   // other XML: its text, as markup
  kJson,
  kPlainText,  // its lines as they are
};

// The kind of a page, from the media type of its Content-Type (empty
// when the server named none) and, where that says nothing sure, from its
// first bytes: JSON by a JSON type or a first character '{' or '['; a
// feed by an RSS or Atom type or its root element; text/plain as it is.
PageKind page_kind(const std::string& media_type, const std::string& bytes);

// A SELECT value made ready to run: XPath as written when the value
// starts with '/' or '(', XPath translated from a CSS selector otherwise,
// or a path of keys and indices into a JSON page when it starts with '$'.
struct Selector {
  std::string written;  // the value as the settings file gives it
  std::string xpath;    // empty for a JSON path
  std::string json_path;
};

// Checks value and makes it ready; a failure says what is wrong with it
// (the caller names the line).
Status parse_selector(const std::string& value, Selector* selector);

// An IGNORE value: a text, whose lines are left out whole, or, written
// as /pattern/, a regular expression (UTF mode), of which only the parts
// that match are taken out of a line.
struct IgnoreRule {
  std::string text;  // the text, or the pattern between the slashes
  bool pattern;
};

// Reads an IGNORE value given as UTF-8; a pattern that does not compile
// fails saying why.
Status parse_ignore(const std::string& value, IgnoreRule* rule);

struct WatchRules {
  std::vector<Selector> selects;  // none: the whole page
  std::vector<IgnoreRule> ignores;
  bool any_order = false;  // ORDER = ANY: the lines compared as a set
};

// One line of a page's text and what IGNORE did to it, for showing a user
// the text a page is compared by.
struct WatchedLine {
  std::string text;  // the line as the page gives it
  bool left_out;     // a plain IGNORE text took the whole line
  std::string kept;  // what is compared of it: patterns' matches taken out
};

struct WatchedText {
  std::vector<std::string> lines;  // what is compared and shown, in page order
  std::vector<WatchedLine> every_line;
};

// The watched text of a page's bytes, read in charset (the page's own,
// as the store chose it). Fails when a selector matches nothing or the
// page has more text than can be compared.
Status watch_page_text(const std::string& bytes, const char* charset, PageKind kind,
                       const WatchRules& rules, WatchedText* text);

// Whether two watched texts say the same: line for line, or under
// any_order as the same set of lines.
bool same_watched_text(const WatchedText& before, const WatchedText& after, bool any_order);

// The pieces watch_page_text is made of, each given the page as UTF-8.

// The lines of a markup page (HTML, a feed, other XML): of every part
// the selectors pick, in document order, or of the whole page without
// any; an HTML page's lines are render_page_text's. Fails when a
// selector matches nothing.
Status markup_page_lines(const std::string& utf8, PageKind kind,
                         const std::vector<Selector>& selects, std::vector<std::string>* lines);

// The lines of a JSON page, indented, a key and its value a line: of the
// values the selectors' JSON paths pick, each under its path in the
// selectors' order, or of the whole. A page that is no JSON is read as
// plain text. Fails when a selector picks nothing or the lines pass
// kMaxPageText.
Status json_page_lines(const std::string& utf8, const std::vector<Selector>& selects,
                       std::vector<std::string>* lines);

// The watched text of lines read from a page, each line as IGNORE leaves
// it. Fails when a pattern cannot be run on a line.
Status apply_ignores(std::vector<std::string> lines, const std::vector<IgnoreRule>& ignores,
                     WatchedText* text);

// The lines of a plain text page as it gives them, ended by CR LF, LF or
// CR, trailing blanks trimmed; lines left empty are not lines of its text.
void plain_text_lines(const std::string& utf8, std::vector<std::string>* lines);

#endif  // ZEB_SUPPORT_WATCH_H_
