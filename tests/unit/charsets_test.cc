// Page charsets by the names pages give them.
#include "support/charsets.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConverterCharset, TakesEveryNameOfTheWebsShiftJisAsMicrosofts) {
  struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"Shift_JIS", "CP932"},  {"shift-jis", "CP932"}, {"SJIS", "CP932"},
      {"x-sjis", "CP932"},     {"MS_Kanji", "CP932"},  {"Windows-31J", "CP932"},
      {"csShiftJIS", "CP932"}, {"cp932", "CP932"},     {"utf8", "UTF-8"},
      {"UTF-8", "UTF-8"},      {"EUC-JP", "EUC-JP"},   {"shift_jisx", "shift_jisx"},
  };
  for (const auto& c : cases) EXPECT_STREQ(converter_charset(c.name), c.expected) << c.name;
}

TEST(ConvertText, KeepsMicrosoftsCharactersOfAPageInShiftJis) {
  // A circled one (NEC's row 13) and a tilde-like wave dash: characters of
  // Microsoft's Shift_JIS that the strict one lacks or maps elsewhere.
  const std::string sjis = "\x87\x40\x81\x60";
  std::string utf8;
  ASSERT_EQ(convert_text("shift_jis", "utf8", sjis.data(), sjis.size(), &utf8), 0);
  EXPECT_EQ(utf8, "\xE2\x91\xA0\xEF\xBD\x9E");
  std::string back;
  ASSERT_EQ(convert_text("UTF-8", "Shift_JIS", utf8.data(), utf8.size(), &back), 0);
  EXPECT_EQ(back, sjis);
  EXPECT_TRUE(text_is_valid("x-sjis", sjis.data(), sjis.size()));
  EXPECT_TRUE(charset_is_utf8("Utf8"));
  EXPECT_FALSE(charset_is_utf8("EUC-JP"));
  EXPECT_TRUE(charset_known("MS_Kanji"));
  EXPECT_FALSE(charset_known("no-such-charset"));
  std::string none;
  EXPECT_EQ(convert_text("no-such-charset", "UTF-8", "a", 1, &none), -1);
}

}  // namespace
