// A JSON page's lines over arbitrary bytes, with a path the first byte
// chooses, then IGNORE applied to them: every line holds text, none ends
// in a blank or holds a line end, a failure is one of the two a page can
// have, and on well-formed UTF-8 the lines are UTF-8 and every pattern
// runs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "sandbox.h"
#include "support/html_text.h"
#include "support/messages.h"
#include "support/status.h"
#include "support/watch.h"

namespace {

void check_line(const std::string& line) {
  FUZZ_CHECK(!line.empty());
  FUZZ_CHECK(line.back() != ' ' && line.back() != '\t');
  FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kPaths[] = {"", "$", "$.a", "$.items[0]", "$['k'][1].v", "$[2]"};
  const char* path = kPaths[data[0] % 6];
  std::string page(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<Selector> selects;
  if (path[0] != '\0') selects.push_back(Selector{path, "", path});

  std::vector<std::string> lines;
  Status status = json_page_lines(page, selects, &lines);
  if (!status.ok()) {
    FUZZ_CHECK(status.text == failure(kMsgSelectMatchedNothing, path).text ||
               status.text == failure(kMsgPageTextTooLarge, static_cast<int>(kMaxPageText)).text);
    FUZZ_CHECK(lines.empty());
    return 0;
  }
  for (const std::string& line : lines) check_line(line);
  if (!dos_text_is_valid("UTF-8", page.data(), page.size())) return 0;
  for (const std::string& line : lines)
    FUZZ_CHECK(dos_text_is_valid("UTF-8", line.data(), line.size()));

  std::vector<IgnoreRule> ignores(3);
  FUZZ_CHECK(parse_ignore("a", &ignores[0]).ok());
  FUZZ_CHECK(parse_ignore("/\\d+|\"[^\"]*\"/", &ignores[1]).ok());
  FUZZ_CHECK(parse_ignore("/^\\s*\\[\\d+\\]:?/", &ignores[2]).ok());
  WatchedText text;
  FUZZ_CHECK(apply_ignores(lines, ignores, &text).ok());
  FUZZ_CHECK(text.every_line.size() == lines.size());
  size_t kept = 0;
  for (const WatchedLine& line : text.every_line) {
    if (line.left_out) FUZZ_CHECK(line.text.find('a') != std::string::npos && line.kept.empty());
    if (!line.kept.empty()) {
      check_line(line.kept);
      FUZZ_CHECK(line.kept == text.lines[kept++]);
    }
  }
  FUZZ_CHECK(kept == text.lines.size());
  return 0;
}
