// SELECT values and the lines of a markup page over arbitrary bytes: the
// first byte chooses the page's kind, the lines up to a NUL byte are the
// values, the rest is the page. A value is made ready or refused with a
// message; a page's lines each hold text, blanks folded and none at
// their ends, no control that would reach the console, and well-formed
// UTF-8 when what they came from was; a failure gives no lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "sandbox.h"
#include "support/watch.h"

namespace {

bool valid_utf8(const std::string& text) {
  return dos_text_is_valid("UTF-8", text.data(), text.size());
}

void check_line(const std::string& line, bool utf8) {
  FUZZ_CHECK(!line.empty() && line.front() != ' ' && line.back() != ' ');
  FUZZ_CHECK(line.find("  ") == std::string::npos);
  if (utf8) FUZZ_CHECK(valid_utf8(line));
  for (size_t i = 0; i < line.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(line[i]);
    FUZZ_CHECK(b >= 0x20 && b != 0x7F);
    if (b == 0xC2 && i + 1 < line.size()) {
      unsigned char next = static_cast<unsigned char>(line[i + 1]);
      FUZZ_CHECK(next < 0x80 || next > 0x9F);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const PageKind kKinds[] = {PageKind::kHtml, PageKind::kFeed, PageKind::kXml};
  PageKind kind = kKinds[data[0] % 3];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nul = rest.find('\0');
  std::string values = nul == std::string::npos ? "" : rest.substr(0, nul);
  std::string page = nul == std::string::npos ? rest : rest.substr(nul + 1);

  std::vector<Selector> selects;
  size_t start = 0;
  while (nul != std::string::npos && start <= values.size()) {
    size_t end = values.find('\n', start);
    if (end == std::string::npos) end = values.size();
    std::string value = values.substr(start, end - start);
    start = end + 1;
    Selector selector;
    Status status = parse_selector(value, &selector);
    FUZZ_CHECK(selector.written == value);
    if (status.ok()) {
      FUZZ_CHECK(selector.xpath.empty() != selector.json_path.empty());
      selects.push_back(selector);
    } else {
      FUZZ_CHECK(status.text.compare(0, 6, "SELECT") == 0);
    }
  }

  std::vector<std::string> lines;
  Status status = markup_page_lines(page, kind, selects, &lines);
  if (!status.ok()) FUZZ_CHECK(lines.empty());
  bool utf8 = valid_utf8(page) && valid_utf8(values);
  for (const std::string& line : lines) check_line(line, utf8);
  return 0;
}
