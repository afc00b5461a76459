// A page read as a person reads it: what its start declares of itself,
// and its text, line by line, with the addresses it links to. Built on
// libxml2's HTML parser, which takes any page a browser takes.
#ifndef ZEB_SUPPORT_HTML_TEXT_H_
#define ZEB_SUPPORT_HTML_TEXT_H_

#include <cstddef>
#include <string>
#include <vector>

#include "zeb.h"

struct DosFile;
struct _xmlDoc;
struct _xmlNode;

// The entity that stands for c in HTML text or an attribute value, or
// null for a byte that stands for itself. None of the four bytes it
// takes is the second byte of a Shift_JIS character.
const char* html_entity(char c);

// Appends text, HTML-escaped, to out.
void escape_html(const std::string& text, std::string* out);

// Writes text HTML-escaped. Returns 0, or -1 when a write failed.
int write_html_escaped(DosFile* file, const char* text);

// How far into a page its declarations are looked for.
inline constexpr size_t kDeclarationWindow = 8192;

// What the start of a page says of itself.
struct PageDeclarations {
  // The charset a META element or the XML declaration names, empty
  // without one.
  char charset[kCharsetSize];
  bool has_base;  // a BASE element of its own
};

// Reads the declarations of the first kDeclarationWindow bytes of data.
PageDeclarations read_page_declarations(const char* data, size_t length);

// The charset to read a page in: its declaration, else fallback (the
// server's, may be null or empty), else a guess among UTF-8, EUC-JP and
// Shift_JIS, in that order of trust. Written into out of kCharsetSize.
void choose_page_charset(const char* data, size_t length, const char* fallback, char* out);

// A page's text in UTF-8: its lines (blanks folded, none empty), and the
// addresses of its links and images as they stand in it.
struct PageText {
  std::vector<std::string> lines;
  std::vector<std::string> links;
};

// The most text a page may have to be compared.
inline constexpr size_t kMaxPageText = 2 * 1024 * 1024;

// Renders the page's bytes, read in charset: markup removed, scripts and
// styles dropped, entities decoded, block elements and line breaks
// ending lines. Returns 0, or 1 when the page has more than kMaxPageText
// of text (text then empty).
int render_page_text(const std::string& bytes, const char* charset, PageText* text);

// The tree of a page in UTF-8, read as render_page_text reads it, to be
// freed with xmlFreeDoc; null when the page is larger than any page of
// kMaxPageText of text or the parser cannot be had.
_xmlDoc* read_html_tree(const std::string& utf8);

// Renders node, of a tree libxml2 built (an element, a text, an attribute
// or a whole document), with everything below it, as render_page_text
// renders a page, and adds its lines and links to text. Returns 0, or 1
// when its text is more than kMaxPageText (text then holds part of it).
int render_node_text(const _xmlNode* node, PageText* text);

#endif  // ZEB_SUPPORT_HTML_TEXT_H_
