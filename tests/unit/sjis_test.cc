// The Shift_JIS-aware text helpers.
#include "support/sjis.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "temp_drive.h"

namespace {

// A byte string as a printable trace for failure messages.
std::string shown(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char b = static_cast<unsigned char>(*p);
    if (b >= 0x20 && b < 0x7f) {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      snprintf(hex, sizeof hex, "<%02X>", b);
      out += hex;
    }
  }
  return out;
}

TEST(SjisByteKind, ClassifiesEachByteFromTheStart) {
  struct {
    const char* text;
    std::vector<int> kinds;
  } cases[] = {
      {"A\x95\\B", {0, 1, 2, 0}},   // 表 between two letters
      {"\x81\x7f", {1, 0}},         // 0x7F is no second byte
      {"\x81\x20\x5c", {1, 0, 0}},  // a space breaks the pair
      {"\x81\x81", {1, 2}},         // a lead byte as second byte
      {"\x81\x81\x81", {1, 2, 1}},  // a lead byte at the end stays one
      {"\xb1\x81\x40", {0, 1, 2}},  // half-width katakana is single
      {"\x80\xa0\xfd\xff", {0, 0, 0, 0}},
      {"\xfc\xfc\xe0\x40", {1, 2, 1, 2}},
      {"\x81\xfd\x81", {1, 0, 1}},  // 0xFD ends the pair, next starts afresh
      {"\x9f\x3f\x5c", {1, 0, 0}},
  };
  for (const auto& c : cases) {
    for (size_t i = 0; i < c.kinds.size(); ++i)
      EXPECT_EQ(sjis_byte_kind(c.text, static_cast<int16_t>(i)), c.kinds[i])
          << shown(c.text) << " index " << i;
    // The NUL and anything before the first byte lie outside the text.
    EXPECT_EQ(sjis_byte_kind(c.text, static_cast<int16_t>(c.kinds.size())), -1) << shown(c.text);
    EXPECT_EQ(sjis_byte_kind(c.text, -1), -1) << shown(c.text);
  }
  for (int16_t i : {-1, 0, 1, 100}) EXPECT_EQ(sjis_byte_kind("", i), -1) << i;
}

TEST(SjisFind, SkipsSecondBytes) {
  struct {
    const char* text;
    int c;
    int first;  // index, -1 for none
    int last;
  } cases[] = {
      {"A\x95\\B", '\\', -1, -1},
      {"\x81\x20\x5c", '\\', 2, 2},
      {"A.B.C", '.', 1, 3},
      {"C:\\\x95\x5c\\PAGE.HTM", '\\', 2, 5},
      {"\\\x95\x5c\\", '\\', 0, 3},
      {"\201AA", 'A', 2, 2},  // the first A is the second byte of a pair
      {"\xb1\\", '\\', 1, 1},
      {"", '.', -1, -1},
      {"ABC", 0, -1, -1},  // the NUL is never found
      {"ABC", 'D', -1, -1},
  };
  for (const auto& c : cases) {
    const char* first = sjis_find_first(c.text, c.c);
    const char* last = sjis_find_last(c.text, c.c);
    EXPECT_EQ(first == nullptr ? -1 : first - c.text, c.first) << shown(c.text);
    EXPECT_EQ(last == nullptr ? -1 : last - c.text, c.last) << shown(c.text);
  }
  // The writable overloads point into the caller's buffer.
  char path[] = "C:\\NET\\ZEB.EXE";
  EXPECT_EQ(sjis_find_last(path, '\\'), path + 6);
  EXPECT_EQ(sjis_find_first(path, '.'), path + 10);
}

TEST(SlashesToForward, TurnsOnlySingleByteBackslashes) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"C:\\\x95\x5c\\PAGE.HTM", "C:/\x95\x5c/PAGE.HTM"},
      {"DIR\\", "DIR/"},
      {"\\\\", "//"},
      {"ABC", "ABC"},
      {"", ""},
      {"\x81\x81\\\x81\\", "\x81\x81/\x81\\"},  // the last backslash is a second byte
  };
  for (const auto& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.text);
    slashes_to_forward(buffer);
    EXPECT_STREQ(buffer, c.expected) << shown(c.text);
  }
}

TEST(EscapeControlBytes, ShowsWhatATerminalWouldObeyAndKeepsCharacters) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Mon, 01 Feb 1999", "Mon, 01 Feb 1999"},
      {"a\x1b[2J\x07"
       "b\x7f",
       "a\\x1b[2J\\x07b\\x7f"},
      {"\x0e\x0f", "\\x0e\\x0f"},
      // C1 in UTF-8, and raw where it begins no character.
      {"a\xc2\x9b"
       "31m",
       "a\\xc2\\x9b31m"},
      {"\x9b"
       "1",
       "\\x9b1"},
      {"\x80\x40", "\\x80\x40"},
      {"\x85", "\\x85"},
      // Characters kept whole: Shift_JIS with a lead byte of that range
      // (the second byte of one may be a backslash), UTF-8 with such
      // continuation bytes, half-width kana.
      {"\x88\x9f\x95\x5c", "\x88\x9f\x95\x5c"},
      {"\xe3\x80\x81\xe6\x97\xa5", "\xe3\x80\x81\xe6\x97\xa5"},
      {"\xb1\xb2", "\xb1\xb2"},
      {"\xc2\xa0", "\xc2\xa0"},
  };
  for (const auto& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(escape_control_bytes(buffer, sizeof buffer), 0) << shown(c.text);
    EXPECT_STREQ(buffer, c.expected) << shown(c.text);
  }
  // What does not fit is left as it was.
  char small[9] = "\x1b\x1b";
  EXPECT_EQ(escape_control_bytes(small, 8), -1);
  EXPECT_STREQ(small, "\x1b\x1b");
  EXPECT_EQ(escape_control_bytes(small, 9), 0);
  EXPECT_STREQ(small, "\\x1b\\x1b");
}

TEST(StripNewline, RemovesOneLineFeed) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"ABC\n", "ABC"}, {"ABC\n\n", "ABC\n"}, {"ABC", "ABC"},
      {"", ""},         {"\n", ""},           {"ABC\r", "ABC\r"},
  };
  for (const auto& c : cases) {
    char buffer[16];
    std::strcpy(buffer, c.text);
    strip_newline(buffer);
    EXPECT_STREQ(buffer, c.expected) << shown(c.text);
  }
}

TEST(SkipSeparators, FindsTheValueAfterTheKey) {
  struct {
    const char* line;
    int16_t key_length;
    int value;  // offset of the value
  } cases[] = {
      {"SAVE_DIR\t= C:\\PAGES", 8, 11},
      {"INTERVAL==7", 8, 10},
      {"BACKUP", 6, 6},      // nothing: the NUL, an empty value
      {"SAVE_FILEx", 9, 9},  // no separator needed
      {"URL\r\n\v\f= =x", 3, 10},
      {"URL \x81\x40X", 3, 4},  // the ideographic space begins the value
      {"URL=-x", 3, 4},
  };
  for (const auto& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.line);
    EXPECT_EQ(skip_separators(buffer, c.key_length) - buffer, c.value) << shown(c.line);
  }
}

TEST(StartsWithKey, MatchesThePrefixWithoutCaseOfLetters) {
  struct {
    const char* text;
    const char* key;
    bool expected;
  } cases[] = {
      {"save_dir=C:\\", "SAVE_DIR", true},
      {"Save_Directory", "SAVE_DIR", true},  // a prefix match over the key
      {"SAVE_DI", "SAVE_DIR", false},
      {" SAVE_DIR", "SAVE_DIR", false},
      {"!last_check 1", "!LAST_CHECK", true},
      {"@name", "@", true},
      {"anything", "", true},
      {"[", "{", false},  // only a-z fold, not other bytes 0x20 apart
      {"\xe0\x40", "\xc0\x40", false},
      {"\x82\x60", "\x82\x60", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(starts_with_key(c.text, c.key), c.expected) << shown(c.text) << " / " << c.key;
}

// A buffer with guard bytes behind its declared size, to catch overruns.
struct GuardedBuffer {
  char bytes[16];
  size_t initial_size;
  explicit GuardedBuffer(const char* initial) : initial_size(std::strlen(initial) + 1) {
    std::memset(bytes, '#', sizeof bytes);
    std::memcpy(bytes, initial, initial_size);
  }
  // True when nothing was written at or after size (beyond the initial text).
  bool guard_intact(size_t size) const {
    for (size_t i = size > initial_size ? size : initial_size; i < sizeof bytes; ++i)
      if (bytes[i] != '#') return false;
    return true;
  }
};

TEST(CopyAndAppend, StayWithinTheBuffer) {
  struct {
    bool append;
    const char* destination;
    size_t size;
    const char* source;
    int result;
    const char* expected;
  } cases[] = {
      {false, "", 4, "ABC", 0, "ABC"},
      {false, "", 4, "ABCD", -1, "ABC"},  // cut at the end, and said so
      {false, "XY", 1, "A", -1, ""},
      {false, "XY", 3, "", 0, ""},
      {true, "AB", 5, "CD", 0, "ABCD"},
      {true, "AB", 5, "CDE", -1, "ABCD"},
      {true, "ABCD", 5, "", 0, "ABCD"},
      {true, "ABCD", 5, "E", -1, "ABCD"},
  };
  for (const auto& c : cases) {
    GuardedBuffer buffer(c.destination);
    int result = c.append ? append_text(buffer.bytes, c.size, c.source)
                          : copy_text(buffer.bytes, c.size, c.source);
    EXPECT_EQ(result, c.result) << c.destination << " + " << shown(c.source);
    EXPECT_STREQ(buffer.bytes, c.expected) << c.destination << " + " << shown(c.source);
    EXPECT_TRUE(buffer.guard_intact(c.size)) << c.destination << " + " << shown(c.source);
  }
  // Nothing at all fits in no room.
  GuardedBuffer none("");
  EXPECT_EQ(copy_text(none.bytes, 0, "A"), -1);
  EXPECT_TRUE(none.guard_intact(0));
  // A destination that fills its buffer already is never read past.
  GuardedBuffer full("ABC");
  EXPECT_EQ(append_text(full.bytes, 3, "D"), -1);
  EXPECT_TRUE(full.guard_intact(4));
}

TEST(OpenFile, NamesThePathOfAFailedOpenAndPrintsNothing) {
  TempDrive drive;
  drive.make_file("HERE.TXT");
  struct {
    const char* path;
    const char* mode;
    bool opens;
  } cases[] = {
      {"C:\\HERE.TXT", "r", true},
      {"c:\\here.txt", "rb", true},
      {"C:\\NOT\\THERE.TXT", "r", false},
      {"C:\\NOT\\THERE.TXT", "w", false},  // its directory is missing
      {"Q:\\ZEB.INI", "r", false},         // a drive that does not exist
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    Status status;
    DosFile* file = open_file(c.path, c.mode, &status);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
    std::string message = status.text;
    if (c.opens) {
      EXPECT_NE(file, nullptr) << c.path;
      EXPECT_TRUE(status.ok()) << c.path;
    } else {
      EXPECT_EQ(file, nullptr) << c.path;
      EXPECT_EQ(
          message,
          std::string("<") + c.path +
              "> \x82\xaa\x83\x49\x81\x5b\x83\x76\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\n"
          /* がオープンできません */)
          << c.path;
    }
    if (file != nullptr) {
      EXPECT_EQ(dos_close(file), 0);
    }
  }
}

}  // namespace
