// The pieces of a page's watched text: IGNORE values read and applied to
// lines, a JSON page's lines, a plain text's lines, and two texts
// compared. A page's bytes in their charsets are watch_page_test.cc's.
#include "support/watch.h"

#include <gtest/gtest.h>

#include "expected.h"

namespace {

using Lines = std::vector<std::string>;

// Keeps the rules in the order the values are given, ready for apply_ignores.
std::vector<IgnoreRule> ignores_of(std::initializer_list<const char*> values) {
  std::vector<IgnoreRule> rules;
  for (const char* value : values) {
    IgnoreRule rule;
    Status status = parse_ignore(value, &rule);
    EXPECT_TRUE(status.ok()) << value << ": " << status.text;
    rules.push_back(rule);
  }
  return rules;
}

// Goes straight to apply_ignores, with no charset or selector involved. A test that expects a
// pattern to fail calls apply_ignores itself, as a failure is reported here.
WatchedText watched(const Lines& lines, std::initializer_list<const char*> ignores) {
  WatchedText text;
  Status status = apply_ignores(lines, ignores_of(ignores), &text);
  EXPECT_TRUE(status.ok()) << status.text;
  return text;
}

// The first field is what output lines and error messages show, the last the JSON path to follow.
// The middle one, which holds the expression of a markup selector, stays empty.
Selector json_path(const char* path) { return Selector{path, "", path}; }

// Without selectors the lines are those of the whole page, with no path line above them.
Lines json_lines(const std::string& page, const std::vector<Selector>& selects = {}) {
  Lines lines;
  Status status = json_page_lines(page, selects, &lines);
  EXPECT_TRUE(status.ok()) << status.text;
  return lines;
}

// A value is a pattern only with a slash at each end and something between them; the slashes are
// then not part of rule.text. "/tmp/a" lacks the last slash and "a/b/" the first, so both stay
// texts, slashes included.
TEST(ParseIgnoreTest, SlashesAtBothEndsMakeAPattern) {
  const struct {
    const char* value;
    bool pattern;
    const char* text;
  } cases[] = {
      {"/sid=\\w+/", true, "sid=\\w+"},
      {"/価格/", true, "価格"},
      {"/x/", true, "x"},
      {"//", false, "//"},  // nothing between: a text
      {"/", false, "/"},
      {"/tmp/a", false, "/tmp/a"},
      {"a/b/", false, "a/b/"},
      {"広告", false, "広告"},
  };
  for (const auto& c : cases) {
    IgnoreRule rule;
    Status status = parse_ignore(c.value, &rule);
    EXPECT_EQ(rule.pattern, c.pattern) << c.value;
    EXPECT_EQ(rule.text, c.text) << c.value;
    EXPECT_TRUE(status.ok()) << c.value << ": " << status.text;
  }
}

TEST(ParseIgnoreTest, APatternThatDoesNotCompileIsRefusedSayingWhereAndWhy) {
  const struct {
    const char* value;
    // 価格[ is three characters but seven bytes in UTF-8, so the fault at its end is at position 4,
    // not 8.
    const char* position;  // in characters of the pattern, the first 1
    const char* reason;
  } cases[] = {
      {"/(abc/", "5", "missing closing parenthesis"},
      {"/価格[/", "4", "missing terminating ] for character class"},
      {"/a{2,1}/", "6", "numbers out of order in {} quantifier"},
      {"/*x/", "1", "quantifier does not follow a repeatable item"},
  };
  for (const auto& c : cases) {
    IgnoreRule rule;
    Status status = parse_ignore(c.value, &rule);
    // The reason is compared word for word, so other wording from the regular expression library
    // fails this test.
    EXPECT_EQ(status.text, expected("BAD_IGNORE_PATTERN", {c.position, c.reason})) << c.value;
  }
}

// The text may stand anywhere in a line: the line that is just 広告 goes, and so does the longer one
// that begins with it. Both stay in every_line, marked left_out, while lines holds the other two.
TEST(ApplyIgnoresTest, ATextLeavesItsLinesOutWhole) {
  WatchedText text = watched({"価格 1980円", "広告: 今だけ半額", "在庫あり", "広告"}, {"広告"});
  EXPECT_EQ(text.lines, (Lines{"価格 1980円", "在庫あり"}));
  ASSERT_EQ(text.every_line.size(), 4u);
  EXPECT_EQ(text.every_line[1].text, "広告: 今だけ半額");
  EXPECT_TRUE(text.every_line[1].left_out);
  EXPECT_TRUE(text.every_line[3].left_out);
  EXPECT_FALSE(text.every_line[0].left_out);
  // For a line no rule touches, kept equals text.
  EXPECT_EQ(text.every_line[0].kept, "価格 1980円");
}

TEST(ApplyIgnoresTest, APatternTakesOutItsMatchesSoTheRestStillCounts) {
  // The pattern starts with \s* so that the blank before the parenthesis goes along with the
  // session part.
  const char* sid = "/\\s*\\(sid=[0-9a-f]+\\)/";
  WatchedText before = watched({"price: 1980 yen (sid=8f3a2c)", "in stock"}, {sid});
  WatchedText other_sid = watched({"price: 1980 yen (sid=77e01b)", "in stock"}, {sid});
  WatchedText new_price = watched({"price: 2480 yen (sid=77e01b)", "in stock"}, {sid});
  EXPECT_EQ(before.lines, (Lines{"price: 1980 yen", "in stock"}));
  // text keeps the line as it stood on the page; only the compared form loses the match. left_out
  // stays false, as it marks lines dropped by a text, not those shortened by a pattern.
  EXPECT_EQ(before.every_line[0].text, "price: 1980 yen (sid=8f3a2c)");
  EXPECT_FALSE(before.every_line[0].left_out);
  EXPECT_TRUE(same_watched_text(before, other_sid, false));
  EXPECT_FALSE(same_watched_text(before, new_price, false));
}

// Matching by bytes would fail here: 価格 is six bytes, so ^.{2} would cut into its first character.
// In the first case only １２ goes, and the blanks on both sides of it stay. The pattern -* also
// matches nothing at all before a letter, and the search has to move on from there to reach the
// later dashes.
TEST(ApplyIgnoresTest, PatternsMatchCharactersNotBytes) {
  const struct {
    const char* line;
    const char* ignore;
    const char* kept;
  } cases[] = {
      {"在庫 １２ 個", "/\\d+/", "在庫  個"},  // full-width digits are digits
      {"価格表: 100", "/^.{2}/", "表: 100"},   // a dot is one character
      {"残り3点です", "/残り\\d点/", "です"},
      {"ab ab ab", "/b/", "a a a"},                         // every match
      {"a--b-c", "/-*/", "abc"},                            // matches of nothing among them
      {"Sale ends 12:00", "/\\d\\d:\\d\\d/", "Sale ends"},  // blanks left at the end go
  };
  for (const auto& c : cases) {
    WatchedText text = watched({c.line}, {c.ignore});
    EXPECT_EQ(text.lines, (Lines{c.kept})) << c.line << " " << c.ignore;
  }
}

// Two lines drop out of lines: one emptied by the pattern and one that was blank from the start.
// Both remain in every_line, which therefore has three entries.
TEST(ApplyIgnoresTest, ALineThatPatternsLeaveBlankIsNotCompared) {
  WatchedText text = watched({"updated 2027-01-01", "  \t", "price 5"}, {"/updated \\S+/"});
  EXPECT_EQ(text.lines, (Lines{"price 5"}));
  ASSERT_EQ(text.every_line.size(), 3u);
  // An emptied line is told from one dropped by a text by left_out being false and kept being
  // empty.
  EXPECT_FALSE(text.every_line[0].left_out);
  EXPECT_EQ(text.every_line[0].kept, "");
}

// Forty a's split into ones and twos in 165,580,141 ways, and the "!" keeps $ from matching after
// any of them. The match limit ends the search with an error.
TEST(ApplyIgnoresTest, APatternThatBacktracksWithoutEndFailsInsteadOfStalling) {
  WatchedText text;
  Status status =
      apply_ignores({"ok", std::string(40, 'a') + "!"}, ignores_of({"/(a|aa)+$/"}), &text);
  EXPECT_EQ(status.text, expected("IGNORE_PATTERN_FAILED", {"match limit exceeded"}));
  // The line "ok" comes first and has no match to fail on, yet it is not handed back either: a
  // failure gives no partial text that could be compared.
  EXPECT_TRUE(text.lines.empty());
  EXPECT_TRUE(text.every_line.empty());
}

// Keys stay in page order, zeta before alpha, so a page that reorders them gives other lines.
// Quotes tell the string "1" from the number 1. Each level indents by two blanks, empty lists and
// objects stay on their key's line, and a newline inside a string stays escaped so that one value
// is one line.
TEST(JsonPageLinesTest, AKeyAndItsValueALineInThePagesOrder) {
  std::string page = R"({"zeta":1,"alpha":"1","items":[{"p":"x","q":[true,null]},2.5,[]],)"
                     R"("empty":{},"text":"a \"quoted\"\nline","real":0.1,"名前":"値"})";
  EXPECT_EQ(json_lines(page), (Lines{
                                  "zeta: 1",
                                  "alpha: \"1\"",
                                  "items:",
                                  "  [0]:",
                                  "    p: \"x\"",
                                  "    q:",
                                  "      [0]: true",
                                  "      [1]: null",
                                  "  [1]: 2.5",
                                  "  [2]: []",
                                  "empty: {}",
                                  "text: \"a \\\"quoted\\\"\\nline\"",
                                  "real: 0.1",
                                  "名前: \"値\"",
                              }));
}

// Unquoted, "a: b" would look like a key with a value, "[0]" like a list index, and " x" like
// deeper indentation. A blank inside a key is harmless, so plain key stays bare.
TEST(JsonPageLinesTest, KeysThatWouldReadAsSomethingElseAreQuoted) {
  EXPECT_EQ(json_lines(R"({"":1,"a: b":2,"[0]":3," x":4,"line\nend":5,"plain key":6})"),
            (Lines{"\"\": 1", "\"a: b\": 2", "\"[0]\": 3", "\" x\": 4", "\"line\\nend\": 5",
                   "plain key: 6"}));
}

// The outermost value has no key, so a single value stands alone on its line and a list begins
// with its indexes, not indented.
TEST(JsonPageLinesTest, APageThatIsOneValueOrAListReadsAsIt) {
  EXPECT_EQ(json_lines("[1,{\"a\":\"b\"}]"), (Lines{"[0]: 1", "[1]:", "  a: \"b\""}));
  EXPECT_EQ(json_lines("\"hello\""), (Lines{"\"hello\""}));
  EXPECT_EQ(json_lines("42"), (Lines{"42"}));
  EXPECT_EQ(json_lines("{}"), (Lines{"{}"}));
}

// Each result is headed by the path exactly as given, so $['items'][0] is not rewritten as
// $.items[0]. A single value follows on the same line, an object or list goes below, indented.
// Indexes count from 0: in $.items[1].q['r s'][1] the second item's list [5,6] gives 6.
TEST(JsonPageLinesTest, SelectorsPickValuesByPath) {
  std::string page = R"({"a":1,"items":[{"p":"x"},{"p":"y","q":{"r s":[5,6]}}],"b":{"c":true}})";
  const struct {
    const char* path;
    Lines lines;
  } cases[] = {
      {"$.a", {"$.a: 1"}},
      {"$.items[1].p", {"$.items[1].p: \"y\""}},
      {"$['items'][0]", {"$['items'][0]:", "  p: \"x\""}},
      {"$[\"b\"]", {"$[\"b\"]:", "  c: true"}},
      {"$.items[1].q['r s'][1]", {"$.items[1].q['r s'][1]: 6"}},
      {"$.b", {"$.b:", "  c: true"}},
      {"$",
       {"$:", "  a: 1", "  items:", "    [0]:", "      p: \"x\"", "    [1]:", "      p: \"y\"",
        "      q:", "        r s:", "          [0]: 5", "          [1]: 6", "  b:", "    c: true"}},
  };
  for (const auto& c : cases) EXPECT_EQ(json_lines(page, {json_path(c.path)}), c.lines) << c.path;
  // More than one: each in the order the selectors are given.
  EXPECT_EQ(json_lines(page, {json_path("$.b.c"), json_path("$.a")}),
            (Lines{"$.b.c: true", "$.a: 1"}));
}

// A path can miss in several ways: no such key, an index past the end (items has one entry), a
// step into the number 1, an index on an object, or a name on a list. Malformed paths such as "$."
// end in the same error.
TEST(JsonPageLinesTest, APathThatPicksNothingFails) {
  std::string page = R"({"a":1,"items":[{"p":"x"}]})";
  for (const char* path : {"$.missing", "$.items[1]", "$.a.b", "$[0]", "$.items.p", "$.items[x]",
                           "$['a'", "$.", "a"}) {
    // Starts filled to show that json_page_lines empties its output when it fails, so old lines
    // cannot pass for the page's.
    Lines lines = {"left from before"};
    Status status = json_page_lines(page, {json_path(path)}, &lines);
    EXPECT_EQ(status.text, expected("SELECT_MATCHED_NOTHING", {path})) << path;
    EXPECT_TRUE(lines.empty()) << path;
  }
  // A selector of markup picks nothing from JSON.
  Lines lines;
  // The JSON path, the last field, is empty here; the message names the selector by its first
  // field.
  Status status = json_page_lines(page, {Selector{"div.price", "//div", ""}}, &lines);
  EXPECT_EQ(status.text, expected("SELECT_MATCHED_NOTHING", {"div.price"}));
}

TEST(JsonPageLinesTest, ABodyThatIsNoJsonIsReadAsPlainText) {
  EXPECT_EQ(json_lines("{\"a\": 1,\r\n  oops  \r\n\r\n}"), (Lines{"{\"a\": 1,", "  oops", "}"}));
  // The selector is not applied to a body that does not parse, so an error page served in place of
  // the JSON gives its text and no SELECT_MATCHED_NOTHING.
  EXPECT_EQ(json_lines("<html>Service unavailable</html>\n", {json_path("$.a")}),
            (Lines{"<html>Service unavailable</html>"}));
}

TEST(JsonPageLinesTest, ATimestampTakenOutByAPatternChangesNothing) {
  // The pattern is tried on the finished line, where the key has no quotes, so ^updated: matches.
  // In the JSON source the key is quoted and would not.
  const char* ignore = "/^updated: .*/";
  Lines before = json_lines(R"({"price":1980,"updated":"2027-01-01T04:00:00Z","stock":3})");
  Lines later = json_lines(R"({"price":1980,"updated":"2027-01-01T05:30:00Z","stock":3})");
  Lines dearer = json_lines(R"({"price":2480,"updated":"2027-01-01T05:30:00Z","stock":3})");
  EXPECT_EQ(watched(before, {ignore}).lines, (Lines{"price: 1980", "stock: 3"}));
  EXPECT_TRUE(same_watched_text(watched(before, {ignore}), watched(later, {ignore}), false));
  // Without the pattern the two pages differ, which shows that the equality above is due to the
  // ignore.
  EXPECT_FALSE(same_watched_text(watched(before, {}), watched(later, {}), false));
  EXPECT_FALSE(same_watched_text(watched(before, {ignore}), watched(dearer, {ignore}), false));
}

TEST(PlainTextLinesTest, EveryLineEndEndsALineAndEmptyLinesAreNone) {
  Lines lines;
  // "\r\n" counts as one line end and a lone "\r" as one too. Blanks at the end of a line go,
  // those at its start stay, and "six" counts without a line end.
  plain_text_lines("one\r\ntwo\nthree\rfour  \t\n\n \t \r\n  five\r\n\r\nsix", &lines);
  EXPECT_EQ(lines, (Lines{"one", "two", "three", "four", "  five", "six"}));
  // lines still holds the six from before, so an empty result shows that the call replaces its
  // output and does not append.
  plain_text_lines("", &lines);
  EXPECT_TRUE(lines.empty());
  plain_text_lines("\n\r\n", &lines);
  EXPECT_TRUE(lines.empty());
}

// Any order still compares how often each line occurs. {a, a, b} and {a, b, b} have the same
// length and the same distinct lines, yet they differ.
TEST(SameWatchedTextTest, AnyOrderTakesAReorderedListAsTheSame) {
  const struct {
    Lines before;
    Lines after;
    bool same_in_order;
    bool same_in_any_order;
  } cases[] = {
      {{"a", "b", "c"}, {"a", "b", "c"}, true, true},
      {{"a", "b", "c"}, {"c", "a", "b"}, false, true},        // only reordered
      {{"a", "b", "c"}, {"a", "b", "c", "d"}, false, false},  // one added
      {{"a", "b", "c"}, {"a", "c"}, false, false},            // one removed
      {{"a", "b", "c"}, {"a", "c", "d"}, false, false},       // one replaced
      {{"a", "a", "b"}, {"a", "b", "b"}, false, false},       // as many of each
      {{"a", "a", "b"}, {"b", "a", "a"}, false, true},
      {{}, {}, true, true},
  };
  for (const auto& c : cases) {
    // Only lines is filled and every_line stays empty, so lines alone decide the outcome here.
    WatchedText before = {c.before, {}};
    WatchedText after = {c.after, {}};
    EXPECT_EQ(same_watched_text(before, after, false), c.same_in_order)
        << ::testing::PrintToString(c.before) << " " << ::testing::PrintToString(c.after);
    EXPECT_EQ(same_watched_text(before, after, true), c.same_in_any_order)
        << ::testing::PrintToString(c.before) << " " << ::testing::PrintToString(c.after);
  }
}

}  // namespace
