// The watched text of a page: its bytes read as UTF-8, its lines read as
// what the page is, IGNORE applied to them.
#include "support/watch.h"

#include "support/charsets.h"
#include "support/html_text.h"
#include "support/messages.h"

namespace {

// The page as UTF-8: as it is when it is well-formed UTF-8 already, else
// converted, and read as Shift_JIS when the converter does not know its
// charset, as the page's rendering for the report reads it.
const std::string& page_as_utf8(const std::string& bytes, const char* charset,
                                std::string* converted) {
  if (charset == nullptr || charset[0] == '\0') charset = "UTF-8";
  if (charset_is_utf8(charset) && text_is_valid("UTF-8", bytes.data(), bytes.size())) return bytes;
  if (convert_text(charset, "UTF-8", bytes.data(), bytes.size(), converted) != 0) {
    converted->clear();
    convert_text("Shift_JIS", "UTF-8", bytes.data(), bytes.size(), converted);
  }
  return *converted;
}

Status page_lines(const std::string& utf8, PageKind kind, const std::vector<Selector>& selects,
                  std::vector<std::string>* lines) {
  switch (kind) {
    case PageKind::kJson:
      return json_page_lines(utf8, selects, lines);
    case PageKind::kPlainText:
      plain_text_lines(utf8, lines);
      return {};
    case PageKind::kHtml:
    case PageKind::kFeed:
    case PageKind::kXml:
      break;
  }
  return markup_page_lines(utf8, kind, selects, lines);
}

Status too_large() { return failure(kMsgPageTextTooLarge, static_cast<int>(kMaxPageText)); }

}  // namespace

Status watch_page_text(const std::string& bytes, const char* charset, PageKind kind,
                       const WatchRules& rules, WatchedText* text) {
  text->lines.clear();
  text->every_line.clear();
  std::string converted;
  const std::string& whole = page_as_utf8(bytes, charset, &converted);
  // A byte order mark is no text of the page, and jansson takes no JSON
  // that starts with one.
  size_t start = whole.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  // Beyond this no markup holds kMaxPageText of text worth reading.
  if (whole.size() - start > 8 * kMaxPageText) return too_large();
  std::vector<std::string> lines;
  Status status = page_lines(whole.substr(start), kind, rules.selects, &lines);
  if (!status.ok()) return status;
  size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 1;
  if (size > kMaxPageText) return too_large();
  return apply_ignores(std::move(lines), rules.ignores, text);
}
