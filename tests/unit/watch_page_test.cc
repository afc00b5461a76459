// The watched text of a page's bytes: read in the page's charset, IGNORE
// given in UTF-8 applied to it, the size limit kept.
#include <gtest/gtest.h>

#include "expected.h"
#include "support/html_text.h"
#include "support/watch.h"

namespace {

using Lines = std::vector<std::string>;

// A value that parse_ignore refuses is reported with its status, yet its rule is still added.
// EXPECT_TRUE is used since ASSERT_TRUE needs a function that returns void.
WatchRules ignoring(std::initializer_list<const char*> values) {
  WatchRules rules;
  for (const char* value : values) {
    IgnoreRule rule;
    Status status = parse_ignore(value, &rule);
    EXPECT_TRUE(status.ok()) << value << ": " << status.text;
    rules.ignores.push_back(rule);
  }
  return rules;
}

// Expects success and returns the text either way, so the tests of a failure call watch_page_text
// themselves.
WatchedText watch(const std::string& bytes, const char* charset, PageKind kind,
                  const WatchRules& rules) {
  WatchedText text;
  Status status = watch_page_text(bytes, charset, kind, rules, &text);
  EXPECT_TRUE(status.ok()) << status.text;
  return text;
}

// "価格 1980円\n広告: 今だけ半額\n在庫あり\n" in each charset.
const struct {
  const char* charset;
  // In the Shift_JIS rows some plain letters are second bytes, not text: 0x8a and "i" make 格, 0x89
  // and "~" make 円, 0x8d and "L" make 広.
  std::string bytes;
} kPages[] = {
    {"Shift_JIS",
     "\x89\xbf\x8a"
     "i 1980\x89~\n\x8dL\x8d\x90: \x8d\xa1\x82\xbe\x82\xaf\x94\xbc\x8az\n"
     "\x8d\xdd\x8c\xc9\x82\xa0\x82\xe8\n"},
    {"EUC-JP",
     "\xb2\xc1\xb3\xca 1980\xb1\xdf\n\xb9\xad\xb9\xf0: \xba\xa3\xa4\xc0\xa4\xb1\xc8\xbe\xb3\xdb\n"
     "\xba\xdf\xb8\xcb\xa4\xa2\xa4\xea\n"},
    {"UTF-8", "価格 1980円\n広告: 今だけ半額\n在庫あり\n"},
    // A charset the converter does not know is read as Shift_JIS.
    {"x-unknown",
     "\x89\xbf\x8a"
     "i 1980\x89~\n\x8dL\x8d\x90: \x8d\xa1\x82\xbe\x82\xaf\x94\xbc\x8az\n"
     "\x8d\xdd\x8c\xc9\x82\xa0\x82\xe8\n"},
};

TEST(WatchPageTextTest, AnIgnoredTextInUtf8LeavesItsLineOutOfAPageInAnyCharset) {
  for (const auto& page : kPages) {
    WatchedText text = watch(page.bytes, page.charset, PageKind::kPlainText, ignoring({"広告"}));
    EXPECT_EQ(text.lines, (Lines{"価格 1980円", "在庫あり"})) << page.charset;
    // Stops the test here if the count is wrong, since every_line[1] is read next. The ignored
    // line is still counted: three in every_line, two in lines.
    ASSERT_EQ(text.every_line.size(), 3u) << page.charset;
    EXPECT_EQ(text.every_line[1].text, "広告: 今だけ半額") << page.charset;
    EXPECT_TRUE(text.every_line[1].left_out) << page.charset;
  }
}

// The two characters after 今だけ are 半額, six bytes in UTF-8, so the match must run on decoded
// characters. What stays is "広告: ", and its blank at the end goes too.
TEST(WatchPageTextTest, APatternInUtf8TakesItsMatchOutOfAPageInAnyCharset) {
  for (const auto& page : kPages) {
    WatchedText text =
        watch(page.bytes, page.charset, PageKind::kPlainText, ignoring({"/今だけ.{2}/"}));
    EXPECT_EQ(text.lines, (Lines{"価格 1980円", "広告:", "在庫あり"})) << page.charset;
  }
}

TEST(WatchPageTextTest, AJsonPageWithItsTimestampIgnored) {
  // The pattern includes the quotes around the timestamp, so the whole value goes and "  seen:" is
  // left of its line.
  WatchRules rules = ignoring({"/\"\\d{4}-\\d\\d-\\d\\dT[\\d:]+Z\"/"});
  // The selector's path becomes the first line, "$.item:", with the keys of the object indented
  // below it.
  rules.selects.push_back(Selector{"$.item", "", "$.item"});
  const char* page = R"({"item":{"name":"本","price":1980,"seen":"2027-01-01T04:00:00Z"}})";
  const char* later = R"({"item":{"name":"本","price":1980,"seen":"2027-01-02T09:15:00Z"}})";
  const char* dearer = R"({"item":{"name":"本","price":2480,"seen":"2027-01-02T09:15:00Z"}})";
  WatchedText before = watch(page, "UTF-8", PageKind::kJson, rules);
  EXPECT_EQ(before.lines, (Lines{"$.item:", "  name: \"本\"", "  price: 1980", "  seen:"}));
  EXPECT_TRUE(same_watched_text(before, watch(later, "UTF-8", PageKind::kJson, rules), false));
  // The price still counts: 1980 against 2480 differs although both timestamps are taken out.
  EXPECT_FALSE(same_watched_text(before, watch(dearer, "UTF-8", PageKind::kJson, rules), false));
  // A byte order mark before it changes nothing.
  EXPECT_EQ(watch(std::string("\xEF\xBB\xBF") + page, "UTF-8", PageKind::kJson, rules).lines,
            before.lines);
}

TEST(WatchPageTextTest, ASelectorThatPicksNothingFails) {
  WatchRules rules;
  rules.selects.push_back(Selector{"$.gone", "", "$.gone"});
  WatchedText text;
  Status status = watch_page_text("{\"a\":1}", "UTF-8", PageKind::kJson, rules, &text);
  EXPECT_EQ(status.text, expected("SELECT_MATCHED_NOTHING", {"$.gone"}));
  EXPECT_TRUE(text.lines.empty());
}

TEST(WatchPageTextTest, BytesThatAreNoUtf8AreReadAsCharactersStill) {
  // 0xE9 would open a three-byte sequence, but a blank follows it. That one byte becomes "?" and
  // the text after it is kept.
  WatchedText text = watch("caf\xE9 ok\n", "UTF-8", PageKind::kPlainText, {});
  EXPECT_EQ(text.lines, (Lines{"caf? ok"}));
}

TEST(WatchPageTextTest, MoreTextThanCanBeComparedFails) {
  std::string line(1000, 'x');
  std::string page;
  while (page.size() <= kMaxPageText) page += line + "\n";
  WatchedText text;
  // The loop adds 1001 bytes at a time, so the page is over the limit by at most 1001 bytes.
  Status status = watch_page_text(page, "UTF-8", PageKind::kPlainText, {}, &text);
  EXPECT_EQ(status.text, expected("PAGE_TEXT_TOO_LARGE", {std::to_string(kMaxPageText)}));
  EXPECT_TRUE(text.lines.empty());
  // Just below the limit it is compared.
  page.resize(kMaxPageText - 2 * line.size());
  // The page is now 2000 bytes under the limit. The same text object is used again; it was empty
  // after the failure, so lines in it come from this call.
  EXPECT_TRUE(watch_page_text(page, "UTF-8", PageKind::kPlainText, {}, &text).ok());
  EXPECT_FALSE(text.lines.empty());
}

}  // namespace
