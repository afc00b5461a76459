// The lines of a page's text as IGNORE leaves them, and two such texts
// compared. Patterns are PCRE2's, in UTF mode.
#include "support/watch.h"

// Must stand before pcre2.h, which maps its generic names to the 8-bit functions by it; lengths
// and offsets are then bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <memory>

#include "support/messages.h"

namespace {

// UTF makes a dot match a whole character, not one byte; UCP lets \w, \d and \b go by Unicode
// properties, so \w matches kana too.
constexpr uint32_t kPatternOptions = PCRE2_UTF | PCRE2_UCP;
// Steps one match may take on a line: a pattern that backtracks without
// end fails on the page instead of stalling the run.
constexpr uint32_t kMatchLimit = 1000 * 1000;

struct CodeFree {
  void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
using Code = std::unique_ptr<pcre2_code, CodeFree>;

struct MatchDataFree {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
using MatchData = std::unique_ptr<pcre2_match_data, MatchDataFree>;

// A pattern ready to run on every line of a page.
struct Pattern {
  Code code;
  // Made from code, so it has room for the pattern's groups; reused for each line.
  MatchData data;
};

struct MatchContextFree {
  void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
using MatchContext = std::unique_ptr<pcre2_match_context, MatchContextFree>;

std::string pcre2_reason(int code) {
  PCRE2_UCHAR reason[256];
  // BADDATA means the library has no text for this code, so its number is shown.
  if (pcre2_get_error_message(code, reason, sizeof reason) == PCRE2_ERROR_BADDATA)
    return "error " + std::to_string(code);
  return reinterpret_cast<const char*>(reason);
}

// The number of UTF-8 characters in the first bytes of text.
int characters_in(const std::string& text, size_t bytes) {
  int count = 0;
  // Continuation bytes (10xxxxxx) are not counted: 4 bytes holding one kana and one ASCII letter
  // give 2.
  for (size_t i = 0; i < bytes && i < text.size(); ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
  return count;
}

Status compile_pattern(const std::string& pattern, Code* code) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                       kPatternOptions, &error, &offset, nullptr);
  // The library reports a byte offset, but the user is shown a character position counted from 1:
  // offset 3, after one kana, becomes 2.
  if (compiled == nullptr)
    return failure(kMsgBadIgnorePattern, characters_in(pattern, offset) + 1,
                   pcre2_reason(error).c_str());
  code->reset(compiled);
  return {};
}

// ASCII blanks only; an ideographic space counts as text.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

void trim_trailing_blanks(std::string* line) {
  size_t end = line->size();
  while (end > 0 && is_blank((*line)[end - 1])) --end;
  line->resize(end);
}

bool only_blanks(const std::string& line) {
  return std::all_of(line.begin(), line.end(), is_blank);
}

// Takes every match of pattern out of line.
Status take_out_matches(const Pattern& pattern, pcre2_match_context* context, std::string* line) {
  // Taking out never lengthens a line: its own size is room enough.
  std::string out(line->size() + 1, '\0');
  // Going in, the room including the NUL; coming out, the length without it.
  PCRE2_SIZE length = out.size();
  // With no match the result is 0 and out receives the line unchanged, so only negative values are
  // failures. As an example, \d+ turns "seen 12 of 30" into "seen  of ", whose last blank the
  // caller trims.
  int result = pcre2_substitute(pattern.code.get(), reinterpret_cast<PCRE2_SPTR>(line->data()),
                                line->size(), 0, PCRE2_SUBSTITUTE_GLOBAL, pattern.data.get(),
                                context, reinterpret_cast<PCRE2_SPTR>(""), 0,
                                reinterpret_cast<PCRE2_UCHAR*>(out.data()), &length);
  if (result < 0) return failure(kMsgIgnorePatternFailed, pcre2_reason(result).c_str());
  out.resize(length);
  line->swap(out);
  return {};
}

bool left_out_by_text(const std::string& line, const std::vector<IgnoreRule>& ignores) {
  // An empty text is passed over because find would match it in every line, leaving out the whole
  // page.
  for (const IgnoreRule& rule : ignores)
    if (!rule.pattern && !rule.text.empty() && line.find(rule.text) != std::string::npos)
      return true;
  return false;
}

}  // namespace

Status parse_ignore(const std::string& value, IgnoreRule* rule) {
  // At least one byte must stand between the slashes: "/a/" is the pattern a, while "/" and "//"
  // are plain texts.
  rule->pattern = value.size() >= 3 && value.front() == '/' && value.back() == '/';
  rule->text = rule->pattern ? value.substr(1, value.size() - 2) : value;
  if (!rule->pattern) return {};
  // Compiled only to check it and freed on return; apply_ignores compiles the rule again from its
  // text.
  Code code;
  return compile_pattern(rule->text, &code);
}

void plain_text_lines(const std::string& utf8, std::vector<std::string>* lines) {
  lines->clear();
  size_t start = 0;
  for (;;) {
    size_t end = utf8.find_first_of("\r\n", start);
    if (end == std::string::npos) end = utf8.size();
    std::string line = utf8.substr(start, end - start);
    trim_trailing_blanks(&line);
    if (!line.empty()) lines->push_back(std::move(line));
    if (end == utf8.size()) return;
    // CR LF is stepped over as one line end. In "a\r\n\nb" the starts are 0, 3 and 4, and the
    // empty line at 3 is dropped.
    start = end + (utf8[end] == '\r' && end + 1 < utf8.size() && utf8[end + 1] == '\n' ? 2 : 1);
  }
}

Status apply_ignores(std::vector<std::string> lines, const std::vector<IgnoreRule>& ignores,
                     WatchedText* text) {
  text->lines.clear();
  text->every_line.clear();
  // Every pattern is compiled before the first line is read, so one that does not compile fails
  // with the text still empty.
  std::vector<Pattern> patterns;
  for (const IgnoreRule& rule : ignores) {
    if (!rule.pattern) continue;
    Pattern pattern;
    Status status = compile_pattern(rule.text, &pattern.code);
    if (!status.ok()) return status;
    // Run on every line of the page: compiled to machine code where the
    // library can, interpreted where it cannot.
    pcre2_jit_compile(pattern.code.get(), PCRE2_JIT_COMPLETE);
    pattern.data.reset(pcre2_match_data_create_from_pattern(pattern.code.get(), nullptr));
    patterns.push_back(std::move(pattern));
  }
  MatchContext context(pcre2_match_context_create(nullptr));
  // Without a context the matches still run, under the library's default limit.
  if (context != nullptr) pcre2_set_match_limit(context.get(), kMatchLimit);

  text->every_line.reserve(lines.size());
  for (std::string& line : lines) {
    WatchedLine watched = {std::move(line), false, ""};
    // Plain texts are looked for in the line as the page gives it, before patterns change it, so
    // they can match a part that a pattern would take out.
    watched.left_out = left_out_by_text(watched.text, ignores);
    if (!watched.left_out) {
      watched.kept = watched.text;
      // Patterns run in the order of the rules, each on what the one before left: on "axbc", x
      // leaves "abc", then ab leaves "c".
      for (const Pattern& pattern : patterns) {
        Status status = take_out_matches(pattern, context.get(), &watched.kept);
        if (!status.ok()) {
          // A failure on a later line must not leave the earlier lines behind as if they were the
          // whole text.
          text->lines.clear();
          text->every_line.clear();
          return status;
        }
      }
      trim_trailing_blanks(&watched.kept);
      if (only_blanks(watched.kept)) watched.kept.clear();
      // A line emptied by patterns is not compared, though every_line still records it, with
      // left_out false and kept empty.
      if (!watched.kept.empty()) text->lines.push_back(watched.kept);
    }
    text->every_line.push_back(std::move(watched));
  }
  return {};
}

bool same_watched_text(const WatchedText& before, const WatchedText& after, bool any_order) {
  // Texts of different line counts cannot match in any order, so the plain comparison settles them
  // without sorting.
  if (!any_order || before.lines.size() != after.lines.size()) return before.lines == after.lines;
  std::vector<std::string> a = before.lines;
  std::vector<std::string> b = after.lines;
  // Sorted copies keep repeated lines, so repeats count: a, a, b differs from a, b, b.
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b;
}
