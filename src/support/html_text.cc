// Reading a page's declarations and its text with libxml2's HTML parser.
#include "support/html_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "platform/dos.h"
#include "support/charsets.h"
#include "support/sjis.h"

const char* html_entity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return nullptr;
  }
}

void escape_html(const std::string& text, std::string* out) {
  for (char c : text) {
    const char* entity = html_entity(c);
    if (entity != nullptr) {
      *out += entity;
    } else {
      *out += c;
    }
  }
}

int write_html_escaped(DosFile* file, const char* text) {
  for (;;) {
    size_t run = std::strcspn(text, "&<>\"");
    if (run > 0 && dos_write(file, text, run) != 0) return -1;
    text += run;
    if (*text == '\0') return 0;
    if (dos_puts(file, html_entity(*text)) != 0) return -1;
    ++text;
  }
}

namespace {

constexpr int kParseOptions = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT |
                              HTML_PARSE_NODEFDTD;

// ASCII letters matching either case, as HTML names do.
bool same_ignoring_case(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
    if (x != y) return false;
    if (x == '\0') return true;
  }
  return true;
}

// The HTML parser gives element and attribute names in lower case.
bool same_name(const xmlChar* name, const char* wanted) {
  return name != nullptr && std::strcmp(reinterpret_cast<const char*>(name), wanted) == 0;
}

// Takes a charset name (letters, digits and ._:+-) from value, which may
// be quoted, into out. Returns true when there was one.
bool take_charset_name(const char* value, char* out) {
  while (*value == ' ' || *value == '"' || *value == '\'') ++value;
  size_t length =
      std::strspn(value, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._:+-");
  if (length == 0 || length >= kCharsetSize) return false;
  std::memcpy(out, value, length);
  out[length] = '\0';
  return true;
}

// The charset in a Content-Type value such as "text/html; charset=EUC-JP".
bool charset_of_content(const char* content, char* out) {
  for (const char* p = content; *p != '\0'; ++p) {
    if (!same_ignoring_case(p, "charset", 7)) continue;
    const char* q = p + 7;
    while (*q == ' ') ++q;
    if (*q != '=') continue;
    return take_charset_name(q + 1, out);
  }
  return false;
}

void on_start_element(void* context, const xmlChar* name, const xmlChar** attributes) {
  PageDeclarations* found = static_cast<PageDeclarations*>(context);
  if (same_name(name, "base")) {
    for (const xmlChar** a = attributes; a != nullptr && a[0] != nullptr; a += 2)
      if (same_name(a[0], "href")) found->has_base = true;
    return;
  }
  if (!same_name(name, "meta") || found->charset[0] != '\0' || attributes == nullptr) return;
  const char* content = nullptr;
  bool content_type = false;
  for (const xmlChar** a = attributes; a[0] != nullptr; a += 2) {
    const char* value = a[1] != nullptr ? reinterpret_cast<const char*>(a[1]) : "";
    if (same_name(a[0], "charset") && take_charset_name(value, found->charset)) return;
    if (same_name(a[0], "http-equiv") &&
        same_ignoring_case(value, "content-type", sizeof "content-type"))
      content_type = true;
    if (same_name(a[0], "content")) content = value;
  }
  if (content_type && content != nullptr) charset_of_content(content, found->charset);
}

// The encoding of an XML declaration at the very start.
bool xml_declared_charset(const char* data, size_t length, char* out) {
  if (length < 5 || std::memcmp(data, "<?xml", 5) != 0) return false;
  std::string declaration(data, length);
  size_t end = declaration.find("?>");
  if (end == std::string::npos) return false;
  declaration.resize(end);
  size_t at = declaration.find("encoding");
  if (at == std::string::npos) return false;
  at = declaration.find('=', at);
  return at != std::string::npos && take_charset_name(declaration.c_str() + at + 1, out);
}

// The element names whose start or end ends a line of text, sorted: the
// HTML parser gives every name in lower case.
bool ends_line(const xmlChar* name) {
  static const char* const blocks[] = {
      "address", "article", "aside",   "blockquote", "body",  "br",       "caption",    "center",
      "dd",      "details", "div",     "dl",         "dt",    "fieldset", "figcaption", "figure",
      "footer",  "form",    "h1",      "h2",         "h3",    "h4",       "h5",         "h6",
      "header",  "hr",      "html",    "li",         "main",  "nav",      "ol",         "option",
      "p",       "pre",     "section", "summary",    "table", "title",    "tr",         "ul"};
  const char* key = reinterpret_cast<const char*>(name);
  return std::binary_search(std::begin(blocks), std::end(blocks), key,
                            [](const char* x, const char* y) { return std::strcmp(x, y) < 0; });
}

bool dropped(const xmlChar* name) {
  return same_name(name, "script") || same_name(name, "style") || same_name(name, "template");
}

// The attribute of an element that holds the address it links to.
const char* link_attribute(const xmlChar* name) {
  if (same_name(name, "a") || same_name(name, "area") || same_name(name, "link")) return "href";
  if (same_name(name, "img") || same_name(name, "iframe") || same_name(name, "frame") ||
      same_name(name, "embed") || same_name(name, "source"))
    return "src";
  return nullptr;
}

// What an element's name means to the text.
struct ElementKind {
  bool dropped;
  bool ends_line;
  bool pre;
  const char* link_attribute;
  bool cell;    // a table cell, kept apart from the next
  bool anchor;  // a link's text, kept apart from a link right after it
};

ElementKind kind_of(const xmlChar* name) {
  return {dropped(name),
          ends_line(name),
          same_name(name, "pre"),
          link_attribute(name),
          same_name(name, "td") || same_name(name, "th"),
          same_name(name, "a")};
}

// The kinds of the names met so far: a document keeps each name once, so
// its address stands for it, and a page names few elements many times.
constexpr int kKnownKinds = 32;
struct KnownKinds {
  const xmlChar* names[kKnownKinds];
  ElementKind kinds[kKnownKinds];
  int count;
};

// Between the cells of a row, so that a row reads as its cells and a
// changed cell stands out as a word of its own.
constexpr char kCellSeparator[] = " | ";

struct Renderer {
  PageText* text;
  std::string line;
  size_t total;
  bool too_large;
  int in_pre;
  int dropped_depth;  // inside a script or a style, at that depth
  KnownKinds known;
  // What goes before the next text of the line, when there is one.
  bool cell_ended = false;       // a cell of the line ended
  bool link_ended = false;       // a link ended, no text since
  bool link_follows = false;     // and another began right after it
  bool break_after_cjk = false;  // a line break of the page after a CJK character
};

const ElementKind& kind_in(Renderer* r, const xmlChar* name) {
  KnownKinds& k = r->known;
  for (int i = 0; i < k.count; ++i)
    if (k.names[i] == name) return k.kinds[i];
  int at = k.count < kKnownKinds ? k.count++ : kKnownKinds - 1;
  k.names[at] = name;
  k.kinds[at] = kind_of(name);
  return k.kinds[at];
}

void end_line(Renderer* r) {
  r->cell_ended = r->link_ended = r->link_follows = r->break_after_cjk = false;
  while (!r->line.empty() && r->line.back() == ' ') r->line.pop_back();
  if (!r->line.empty()) {
    r->total += r->line.size() + 1;
    if (r->total > kMaxPageText) r->too_large = true;
    if (!r->too_large) r->text->lines.push_back(r->line);
  }
  r->line.clear();
}

// True for a byte of text that begins a C1 control in UTF-8 (U+0080 to
// U+009F), which a terminal obeys as it does ESC.
bool c1_control_at(const char* p, const char* end) {
  return static_cast<unsigned char>(p[0]) == 0xC2 && end - p >= 2 &&
         static_cast<unsigned char>(p[1]) >= 0x80 && static_cast<unsigned char>(p[1]) <= 0x9F;
}

// The text without control characters, C0, DEL and C1: they are no text
// anyone reads, and would reach the console and the lists.
std::string without_controls(const char* text) {
  std::string out;
  const char* end = text + std::strlen(text);
  for (const char* p = text; p < end; ++p) {
    if (c1_control_at(p, end)) {
      ++p;
      continue;
    }
    if (static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F) out += *p;
  }
  return out;
}

// The character of UTF-8 text that begins at p (before end), or 0.
uint32_t code_point_at(const unsigned char* p, const unsigned char* end) {
  int length = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 1;
  if (end - p < length) return 0;
  if (length == 1) return p[0];
  uint32_t c = p[0] & (0x7F >> length);
  for (int i = 1; i < length; ++i) c = (c << 6) | (p[i] & 0x3F);
  return c;
}

// The last character of the line, a blank after it left aside.
uint32_t last_character(const std::string& line) {
  size_t end = line.size();
  if (end > 0 && line[end - 1] == ' ') --end;
  size_t at = end;
  while (at > 0 && (static_cast<unsigned char>(line[at - 1]) & 0xC0) == 0x80) --at;
  if (at == 0) return 0;
  --at;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(line.data());
  return code_point_at(data + at, data + end);
}

// Japanese text, which has no blanks between its words: a line break in
// it is no space. Han, kana, CJK punctuation and full-width forms.
bool cjk(uint32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x3FFFF);
}

// A blank of the text: a space, or a no-break or ideographic space.
bool blank(uint32_t c) { return c == ' ' || c == 0xA0 || c == 0x3000; }

// What goes before a run of text at run: the separator of a cell that
// ended, the space between two links with nothing between them, or no
// space for a line break in Japanese text.
void before_run(Renderer* r, const char* run, const char* end) {
  uint32_t next = code_point_at(reinterpret_cast<const unsigned char*>(run),
                                reinterpret_cast<const unsigned char*>(end));
  if (r->cell_ended) {
    while (!r->line.empty() && r->line.back() == ' ') r->line.pop_back();
    if (!r->line.empty()) r->line += kCellSeparator;
  } else if (r->link_follows) {
    if (!r->line.empty() && r->line.back() != ' ' && !blank(last_character(r->line)) &&
        !blank(next))
      r->line += ' ';
  } else if (r->break_after_cjk && cjk(next) && !r->line.empty() && r->line.back() == ' ') {
    r->line.pop_back();
  }
  r->cell_ended = r->link_ended = r->link_follows = r->break_after_cjk = false;
}

void add_text(Renderer* r, const char* text, size_t length) {
  const char* end = text + length;
  for (const char* p = text; p < end; ++p) {
    // A run of ordinary bytes goes in whole.
    const char* run = p;
    while (run<end&& static_cast<unsigned char>(*run)> 0x20 && *run != 0x7F &&
           !c1_control_at(run, end))
      ++run;
    if (run != p) {
      before_run(r, p, end);
      r->line.append(p, static_cast<size_t>(run - p));
      p = run - 1;
      continue;
    }
    char c = *p;
    if (c == '\n' && r->in_pre > 0) {
      end_line(r);
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      if (r->line.empty()) continue;
      if ((c == '\n' || c == '\r') && cjk(last_character(r->line))) r->break_after_cjk = true;
      if (r->line.back() != ' ') r->line.push_back(' ');
      r->link_ended = false;
      continue;
    }
    // Other controls are no text anyone reads, and would reach the
    // console.
    if (c1_control_at(p, end)) ++p;
  }
}

// The parser's events, in document order; the parser closes what a
// page leaves open, so every start has its end.
void on_text(void* context, const xmlChar* text, int length) {
  Renderer* r = static_cast<Renderer*>(context);
  if (r->dropped_depth > 0 || r->too_large || length <= 0) return;
  add_text(r, reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

void on_element_start(void* context, const xmlChar* name, const xmlChar** attributes) {
  Renderer* r = static_cast<Renderer*>(context);
  const ElementKind& kind = kind_in(r, name);
  if (kind.dropped || r->dropped_depth > 0) {
    ++r->dropped_depth;
    return;
  }
  if (kind.link_attribute != nullptr && attributes != nullptr) {
    for (const xmlChar** a = attributes; a[0] != nullptr; a += 2) {
      if (!same_name(a[0], kind.link_attribute)) continue;
      r->text->links.push_back(
          without_controls(a[1] != nullptr ? reinterpret_cast<const char*>(a[1]) : ""));
      break;
    }
  }
  if (kind.ends_line) end_line(r);
  if (kind.pre) ++r->in_pre;
  if (kind.anchor && r->link_ended) r->link_follows = true;
}

void on_element_end(void* context, const xmlChar* name) {
  Renderer* r = static_cast<Renderer*>(context);
  if (r->dropped_depth > 0) {
    --r->dropped_depth;
    return;
  }
  const ElementKind& kind = kind_in(r, name);
  if (kind.ends_line) end_line(r);
  if (kind.pre && r->in_pre > 0) --r->in_pre;
  if (kind.cell) r->cell_ended = true;
  if (kind.anchor) r->link_ended = true;
}

// Gives the events of length bytes of data, in encoding, to sax with
// context; nothing when the parser cannot be had. The whole document is
// read at once: the push parser stops at the end of the first element
// closed at the top, and a page's text may follow its </HTML>.
void parse_html(htmlSAXHandler* sax, void* context, const char* data, size_t length,
                xmlCharEncoding encoding) {
  htmlParserCtxtPtr parser = htmlCreateMemoryParserCtxt(data, static_cast<int>(length));
  if (parser == nullptr) return;
  xmlFree(parser->sax);
  parser->sax = sax;
  parser->userData = context;
  htmlCtxtUseOptions(parser, kParseOptions);
  xmlSwitchEncoding(parser, encoding);
  htmlParseDocument(parser);
  parser->sax = nullptr;  // not the parser's to free
  parser->userData = nullptr;
  htmlFreeParserCtxt(parser);
}

}  // namespace

PageDeclarations read_page_declarations(const char* data, size_t length) {
  PageDeclarations found = {"", false};
  if (length > kDeclarationWindow) length = kDeclarationWindow;
  // The XML declaration's charset wins over a META's; a BASE may still
  // follow it.
  char xml_charset[kCharsetSize] = "";
  xml_declared_charset(data, length, xml_charset);
  htmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.startElement = on_start_element;
  // Read as Latin-1, every byte a character: the names looked for are
  // ASCII, whatever the page's charset.
  parse_html(&sax, &found, data, length, XML_CHAR_ENCODING_8859_1);
  if (xml_charset[0] != '\0') copy_text(found.charset, sizeof found.charset, xml_charset);
  return found;
}

void choose_page_charset(const char* data, size_t length, const char* fallback, char* out) {
  PageDeclarations declared = read_page_declarations(data, length);
  if (declared.charset[0] != '\0' && charset_known(declared.charset)) {
    copy_text(out, kCharsetSize, declared.charset);
    return;
  }
  if (fallback != nullptr && fallback[0] != '\0') {
    copy_text(out, kCharsetSize, fallback);
    return;
  }
  const char* const guesses[] = {"UTF-8", "EUC-JP", "Shift_JIS"};
  for (const char* guess : guesses) {
    if (text_is_valid(guess, data, length)) {
      copy_text(out, kCharsetSize, guess);
      return;
    }
  }
  copy_text(out, kCharsetSize, "Shift_JIS");
}

int render_page_text(const std::string& bytes, const char* charset, PageText* text) {
  text->lines.clear();
  text->links.clear();
  // A page that is well-formed UTF-8 is read as it is, without a copy.
  std::string converted;
  const std::string* utf8 = &bytes;
  if (!charset_is_utf8(charset) || !text_is_valid("UTF-8", bytes.data(), bytes.size())) {
    if (convert_text(charset, "UTF-8", bytes.data(), bytes.size(), &converted) != 0)
      convert_text("Shift_JIS", "UTF-8", bytes.data(), bytes.size(), &converted);
    utf8 = &converted;
  }
  if (utf8->size() > 8 * kMaxPageText) return 1;  // more text than can be, however marked up
  // Read as events, no tree built: the text is all that is wanted.
  htmlSAXHandler sax;
  std::memset(&sax, 0, sizeof sax);
  sax.startElement = on_element_start;
  sax.endElement = on_element_end;
  sax.characters = on_text;
  sax.cdataBlock = on_text;
  sax.ignorableWhitespace = on_text;
  Renderer r = {text, "", 0, false, 0, 0, {}};
  parse_html(&sax, &r, utf8->data(), utf8->size(), XML_CHAR_ENCODING_UTF8);
  end_line(&r);
  if (r.too_large) {
    text->lines.clear();
    text->links.clear();
    return 1;
  }
  return 0;
}

namespace {

// What entering node gives the renderer; true when its children follow.
bool enter_node(Renderer* r, const xmlNode* node) {
  switch (node->type) {
    case XML_ELEMENT_NODE: {
      const char* wanted = kind_in(r, node->name).link_attribute;
      xmlChar* link = wanted != nullptr ? xmlGetProp(node, BAD_CAST wanted) : nullptr;
      const xmlChar* attributes[] = {BAD_CAST wanted, link, nullptr};
      on_element_start(r, node->name, link != nullptr ? attributes : nullptr);
      xmlFree(link);
      return true;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      if (node->content != nullptr)
        on_text(r, node->content,
                static_cast<int>(std::strlen(reinterpret_cast<const char*>(node->content))));
      return false;
    case XML_ATTRIBUTE_NODE:  // its value, as text nodes below it
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
      return true;
    default:
      return false;
  }
}

void leave_node(Renderer* r, const xmlNode* node) {
  if (node->type == XML_ELEMENT_NODE) on_element_end(r, node->name);
}

}  // namespace

_xmlDoc* read_html_tree(const std::string& utf8) {
  if (utf8.size() > 8 * kMaxPageText) return nullptr;
  return htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                        kParseOptions);
}

int render_node_text(const _xmlNode* top, PageText* text) {
  Renderer r = {};
  r.text = text;
  // Walked without recursion: a tree may be deeper than a stack.
  const xmlNode* node = top;
  for (;;) {
    if (enter_node(&r, node) && node->children != nullptr) {
      node = node->children;
      continue;
    }
    for (;;) {
      leave_node(&r, node);
      if (node == top) {
        end_line(&r);
        return r.too_large ? 1 : 0;
      }
      if (node->next != nullptr) {
        node = node->next;
        break;
      }
      node = node->parent;
    }
  }
}
