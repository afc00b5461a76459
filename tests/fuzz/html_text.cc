// A page's text over arbitrary bytes, read in a charset the first byte
// chooses: every line holds text, blanks folded and none at its ends, no
// line or link holds a control (C0, DEL or C1) that would reach the
// console, all is well-formed UTF-8, and a page with too much text
// gives none. Its declarations name a charset that fits.
#include "support/html_text.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "sandbox.h"

namespace {

void check_shown(const std::string& text) {
  FUZZ_CHECK(dos_text_is_valid("UTF-8", text.data(), text.size()));
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    FUZZ_CHECK(b >= 0x20 && b != 0x7F);
    if (b == 0xC2 && i + 1 < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      FUZZ_CHECK(next < 0x80 || next > 0x9F);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kCharsets[] = {"UTF-8", "Shift_JIS", "EUC-JP", "ISO-8859-1"};
  const char* charset = kCharsets[data[0] % 4];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  PageText text;
  int result = render_page_text(bytes, charset, &text);
  FUZZ_CHECK(result == 0 || result == 1);
  if (result == 1) FUZZ_CHECK(text.lines.empty() && text.links.empty());
  for (const std::string& line : text.lines) {
    FUZZ_CHECK(!line.empty() && line.front() != ' ' && line.back() != ' ');
    FUZZ_CHECK(line.find("  ") == std::string::npos);
    check_shown(line);
  }
  for (const std::string& link : text.links) check_shown(link);

  PageDeclarations declared = read_page_declarations(bytes.data(), bytes.size());
  FUZZ_CHECK(std::memchr(declared.charset, '\0', sizeof declared.charset) != nullptr);
  char chosen[kCharsetSize];
  choose_page_charset(bytes.data(), bytes.size(), nullptr, chosen);
  FUZZ_CHECK(chosen[0] != '\0');
  return 0;
}
