// The settings reader on real settings files: the key line syntax, the
// header and block sections, the messages and their streams, the due
// decision and where each read leaves resume_offset.
#include <stdlib.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "expected.h"
#include "settings_fixture.h"

namespace {

using std::string;

// The smallest header that lets a read succeed. Without a SAVE_DIR line the reader fails with
// NO_SAVE_DIR before a case could show anything else. The value has no trailing backslash; the
// reader adds it, giving "C:\PAGES\".
const string kHeader = "SAVE_DIR = C:\\PAGES\n";
// Expected on the output stream, where the other messages built here are expected on the error
// stream; the tests compare the two separately.
string unknown_item(const string& line) { return expected("UNKNOWN_ITEM", {line}); }
const string kNoSaveDir = expected("NO_SAVE_DIR");
// First part of a compound message. The missing items follow it, URL before SAVE_FILE, so a block
// lacking both gives bad_block + kNoUrl + kNoSaveFile.
string bad_block(const string& name) { return expected("BLOCK_INCOMPLETE", {name}); }
const string kNoUrl = expected("NO_URL");
const string kNoSaveFile = expected("NO_SAVE_FILE");
string drive_in_save_file(const string& line) { return expected("SAVE_FILE_DRIVE", {line}); }
string parent_in_save_file(const string& line) { return expected("SAVE_FILE_PARENT", {line}); }
string too_long(const string& what, const string& limit, const string& line) {
  return expected("VALUE_TOO_LONG", {what, limit, line});
}
// 24855 is the largest number of days whose seconds fit a signed 32-bit count: 24855 * 86400 =
// 2147472000 lies below 2147483647, while one day more gives 2147558400.
string bad_interval(const string& line) { return expected("INTERVAL_RANGE", {"24855", line}); }
// 254 is the longest line accepted. The message quotes at most the first 40 bytes of the line,
// hence "URL=" plus 36 characters in the cases below, and less when byte 40 would be half of a
// double-byte character.
string long_line(const string& start) { return expected("LINE_TOO_LONG", {"254", start}); }

// A block P with everything it needs, for cases that vary one line.
string block_with(const string& line) { return kHeader + "@P\nURL=u\nSAVE_FILE=f\n" + line; }

// The reader keeps the header's results between calls, and an offset of 0 does not make it read
// the header again. A test that loops over several files therefore calls start_run for each one;
// SetUp does so only once.
class SettingsReaderTest : public SettingsTest {
 protected:
  // Reads like a check run until no block is left or a read fails:
  // the names read, each followed by ',', and "!" for a failure.
  string names_read() {
    // The offset starts at 0 and each read moves it on for the next. For blocks A and B followed
    // by a faulty one the result is "A,B,!".
    string names;
    int32_t offset = 0;
    for (int i = 0; i < 10; ++i) {
      // The result has to be looked at before the name: an empty name means the end of the list
      // only when the read succeeded.
      if (read_next(&offset) != 0) return names + "!";
      if (entry_.name[0] == '\0') return names;
      names += string(entry_.name) + ",";
    }
    // A reader that stopped advancing would hand back the same block forever. Ten reads are more
    // than the cases need, and this text matches none of their expected values.
    return names + "(no end)";
  }
};

// Each line is appended to a block that already holds URL=u, so a line that was not recognised
// would leave "u" behind. In "URLS = x" the key ends after URL and the next character, S, is no
// separator, so nothing is skipped and the value is "S = x". In "URL == x" the blanks and both
// equal signs are skipped.
TEST_F(SettingsReaderTest, KeyLinesMatchTheKeyAsAPrefixThenSkipSeparators) {
  struct {
    const char* line;
    const char* url;
  } cases[] = {
      {"URL = x", "x"},
      {"url=x", "x"},
      {"URL x", "x"},
      {"URL == x", "x"},
      {"URLx", "x"},
      {"URLS = x", "S = x"},
      {"uRl\t=\v\f = x y  ", "x y  "},  // trailing blanks belong to the value
      {"URL \x81\x40x", "\x81\x40x"},   // the ideographic space is no separator
  };
  for (const auto& c : cases) {
    start_run();
    write_settings(block_with(string(c.line) + "\n"));
    int32_t offset = 0;
    Printed printed;
    ASSERT_EQ(read_next(&offset, &printed), 0) << c.line << printed.out << printed.err;
    EXPECT_EQ(string(entry_.url), c.url) << c.line;
  }
}

// Header keys only count in the header, block keys only in a block.
TEST_F(SettingsReaderTest, ABlockPassesOverKeysItDoesNotKnowAndRefusesWhatIsNoSetting) {
  struct {
    string text;
    string out;               // empty: the read succeeds
    string passed_over = "";  // the block's lines with a key it does not know
  } cases[] = {
      {"SAVE_DIR=C:\\PAGES\nURL=h\nSAVE_FILE=h\nINTERVAL=3\n!LAST_CHECK=1\n   \nfoo\n"
       "@P\nURL=u\nSAVE_FILE=f\n",
       ""},
      // A key of the header's, or one ZEB does not know, is passed over.
      {block_with("SAVE_DIR=C:\\X\n"), "", "SAVE_DIR=C:\\X\n"},
      {block_with("BACKUP=0\nSELEKT = #a\n"), "", "BACKUP=0\nSELEKT = #a\n"},
      {block_with("foo\n"), "", "foo\n"},
      // A line that is no setting at all is refused.
      {block_with(" URL = x\n"), unknown_item(" URL = x")},
      {block_with("   \n"), unknown_item("   ")},
      {block_with(". \n"), unknown_item(". ")},  // no terminator
      {block_with("."), unknown_item(".")},      // nor without its line end
      {kHeader + "@\nURL=u\nSAVE_FILE=f\n", unknown_item("@")},
  };
  for (const auto& c : cases) {
    start_run();
    write_settings(c.text);
    int32_t offset = 0;
    Printed printed;
    int result = read_next(&offset, &printed);
    EXPECT_EQ(result, c.out.empty() ? 0 : -1) << c.text;
    EXPECT_EQ(printed.out, c.out) << c.text << "\n" << printed.out;
    EXPECT_EQ(printed.err, "") << c.text;
    if (c.out.empty()) {
      EXPECT_STREQ(entry_.url, "u");
      EXPECT_STREQ(entry_.save_file, "f") << c.text;
      EXPECT_EQ(entry_.passed_over, c.passed_over) << c.text;
      continue;
    }
    // Read ahead of its turn, the refusal is handed back, for standard
    // output, and nothing is printed.
    start_run();
    offset = 0;
    reset_page_entry(&entry_);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Status failure = read_page_block(settings_, clock_, &entry_, &offset);
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failure.text, c.out) << c.text;
    EXPECT_TRUE(failure.on_stdout) << c.text;
  }
}

TEST_F(SettingsReaderTest, BlocksEndAtTheNextBlockTheTerminatorOrTheEndOfTheText) {
  // Complete blocks, so that the outcome of a case depends only on what stands between or after
  // them.
  const string a = "@A\nURL=u\nSAVE_FILE=a\n";
  const string b = "@B\nURL=v\nSAVE_FILE=b\n";
  // In the "@" case the bare line still closes A, which is returned whole, and only the next read
  // fails on it. A final "." without a line end is different: it is still part of A, so A itself
  // is lost and the result is just "!". The NUL that starts a comment line is made with string(1,
  // '\0') because a plain literal would end there.
  struct {
    string text;
    string names;
  } cases[] = {
      {kHeader + a + b, "A,B,"},
      {kHeader + a + ".\n" + b, "A,"},
      {kHeader + ".\n" + a, ""},
      {kHeader + a + "\x1a" + b, "A,"},  // Ctrl-Z ends the file
      {kHeader + a + "@\n" + b, "A,!"},  // ends A, then fails as an item
      {kHeader + a + ".", "!"},          // no terminator: an item of A
      {kHeader + "; only a header\n", ""},
      // Comments are ignored wherever they stand, long ones too.
      {kHeader + "@A\n;x\n#y\n\nURL=u\n" + string(1, '\0') + "z\n;" + string(300, 'c') +
           "\nSAVE_FILE=a\n;" + string(300, 'd') + "\n" + b,
       "A,B,"},
  };
  for (const auto& c : cases) {
    start_run();
    write_settings(c.text);
    EXPECT_EQ(names_read(), c.names) << c.text;
  }
}

// A read that breaks off is no end of the list: the reader says so and
// fails, or it read every block.
TEST_F(SettingsReaderTest, AReadThatBreaksOffIsNoEndOfTheList) {
  string text = kHeader;
  for (char name = 'A'; name <= 'F'; ++name)
    text += string("@") + name + "\nURL=u\nSAVE_FILE=" + name + "\n; a comment\n";
  int failures = 0;
  // The sweep moves the break through opening, header, blocks and end of file without knowing how
  // many reads each takes. Small counts fail early; once the count exceeds what the whole file
  // needs, the run succeeds.
  for (long reads = 0; reads < 40; ++reads) {
    SCOPED_TRACE(testing::Message() << "reads before the failure " << reads);
    start_run();
    write_settings(text);
    dos_fail_reads_after(reads);
    string names;
    int32_t offset = 0;
    Printed printed;
    int result = 0;
    // Leaves the loop on a failure or on the empty name of a finished list; result then tells the
    // two apart, and printed holds the output of the last read only.
    while ((result = read_next(&offset, &printed)) == 0 && entry_.name[0] != '\0')
      names += string(entry_.name) + ",";
    // Switched off before the checks so that the fault cannot carry over into the next round.
    dos_fail_reads_after(-1);
    // Success must mean that six names were read. A shorter list with result 0 would pass a broken
    // read off as the end of the file.
    if (result == 0) {
      EXPECT_EQ(names, "A,B,C,D,E,F,");
      continue;
    }
    ++failures;
    EXPECT_EQ(printed.err, expected("READ_FAILED", {"C:\\NET\\ZEB.INI"}));
  }
  // Keeps the test from passing emptily: if the fault never took effect, each round would succeed
  // and the failure branch would check nothing.
  EXPECT_GT(failures, 5);
}

TEST_F(SettingsReaderTest, FailuresPrintTheirMessageOnTheErrorStream) {
  const string long_url = "URL=" + string(251, 'x');  // 255 characters
  struct {
    string text;
    string err;
  } cases[] = {
      {"@P\nURL=u\nSAVE_FILE=f\n", kNoSaveDir},
      {"; no blocks either\n", kNoSaveDir},
      // The header's SAVE_DIR, checked at its end.
      {"SAVE_DIR=PAGES\n@P\nURL=u\nSAVE_FILE=f\n", expected("SAVE_DIR_NOT_FULL", {"PAGES"})},
      {"SAVE_DIR=PAGES\n", expected("SAVE_DIR_NOT_FULL", {"PAGES"})},
      {kHeader + "@P\nSAVE_FILE=f\n", bad_block("P") + kNoUrl},
      {kHeader + "@P\nURL =\nSAVE_FILE=f\n", bad_block("P") + kNoUrl},
      {kHeader + "@P\nURL=u\n", bad_block("P") + kNoSaveFile},
      {kHeader + "@P\n", bad_block("P") + kNoUrl + kNoSaveFile},
      {block_with("SAVE_FILE=C:\\page.htm\n"), drive_in_save_file("SAVE_FILE=C:\\page.htm")},
      // A page stored above the save directory could replace any file.
      {block_with("SAVE_FILE=..\\ZEB.INI\n"), parent_in_save_file("SAVE_FILE=..\\ZEB.INI")},
      {block_with("SAVE_FILE=\\sub\\..\\..\\x.htm\n"),
       parent_in_save_file("SAVE_FILE=\\sub\\..\\..\\x.htm")},
      {block_with("SAVE_FILE=sub/../x.htm\n"), parent_in_save_file("SAVE_FILE=sub/../x.htm")},
      {block_with("SAVE_FILE=\x95\\\\..\\x\n"), parent_in_save_file("SAVE_FILE=\x95\\\\..\\x")},
      // Values too long for their fields are refused, never cut.
      {kHeader + "@" + string(81, 'n') + "\n",
       too_long(expected("PAGE_NAME"), "80", "@" + string(81, 'n'))},
      {block_with("SAVE_FILE=" + string(81, 's') + "\n"),
       too_long("SAVE_FILE", "80", "SAVE_FILE=" + string(81, 's'))},
      {block_with("!LAST_MODIFIED=" + string(128, 'm') + "\n"),
       too_long("!LAST_MODIFIED", "127", "!LAST_MODIFIED=" + string(128, 'm'))},
      {block_with("INTERVAL=24856\n"), bad_interval("INTERVAL=24856")},
      {block_with("INTERVAL=-1\n"), bad_interval("INTERVAL=-1")},
      {block_with("INTERVAL=99999999999999999999\n"),
       bad_interval("INTERVAL=99999999999999999999")},
      // Lines that one read cannot hold, in the header and in a block.
      {block_with(long_url + "\n"), long_line("URL=" + string(36, 'x'))},
      {block_with(long_url), long_line("URL=" + string(36, 'x'))},
      {"SAVE_DIR=C:\\" + string(300, 'D') + "\n@P\n", long_line("SAVE_DIR=C:\\" + string(28, 'D'))},
      {kHeader + "@" + string(38, 'n') + "\x88\x9f" + string(300, 'n') + "\n",
       long_line("@" + string(38, 'n'))},  // a character is not split
  };
  for (const auto& c : cases) {
    start_run();
    write_settings(c.text);
    int32_t offset = 0;
    Printed printed;
    EXPECT_EQ(read_next(&offset, &printed), -1) << c.text;
    EXPECT_EQ(printed.err, c.err) << c.text << "\n" << printed.err;
    EXPECT_EQ(printed.out, "") << c.text;

    // A read ahead of its turn prints nothing and hands the same back.
    start_run();
    offset = 0;
    reset_page_entry(&entry_);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Status failure = read_page_block(settings_, clock_, &entry_, &offset);
    EXPECT_FALSE(failure.ok()) << c.text;
    EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(failure.text, c.err) << c.text;
    EXPECT_FALSE(failure.on_stdout) << c.text;
  }

  start_run();
  std::remove(host(kSettingsFile).c_str());
  int32_t offset = 0;
  Printed printed;
  EXPECT_EQ(read_next(&offset, &printed), -1);
  EXPECT_EQ(printed.err, expected("CANNOT_OPEN", {"C:\\NET\\ZEB.INI"})) << printed.err;
}

TEST_F(SettingsReaderTest, ValuesThatFitTheirFieldsAreTakenWhole) {
  // The accepting side of the limits tested above: one blank and 79 letters make a name of exactly
  // 80.
  const string name = " " + string(79, 'n');  // leading blanks belong to the name
  const string save_file = string(80, 's');
  const string last_modified = string(127, 'm');
  const string url = string(250, 'u');  // a line of 254 characters
  // The SAVE_FILE value is written with 81 characters, but its leading backslash is dropped before
  // it is stored, so the remaining 80 just fit.
  write_settings(kHeader + "@" + name + "\nURL=" + url + "\nSAVE_FILE=\\" + save_file +
                 "\n!LAST_MODIFIED=" + last_modified + "\nINTERVAL=24855\n");
  int32_t offset = 0;
  Printed printed;
  ASSERT_EQ(read_next(&offset, &printed), 0) << printed.err;
  EXPECT_EQ(string(entry_.name), name);
  EXPECT_EQ(string(entry_.url), url);
  EXPECT_EQ(string(entry_.save_file), save_file);
  EXPECT_EQ(string(entry_.last_modified), last_modified);
}

TEST_F(SettingsReaderTest, BlockValuesFollowTheirLines) {
  // A's !LAST_MODIFIED lines stand after its SAVE_FILE line, and B has none. B's field must come
  // back empty, although the read for B starts before those lines.
  write_settings(kHeader +
                 "@A\nURL=first\nURL=second\nURL=\nSAVE_FILE=\\sub\\page.htm\n!LAST_MODIFIED=old\n"
                 "!LAST_MODIFIED=new\n"
                 "@B\nURL=v\nSAVE_FILE=C:page.htm\n");
  int32_t offset = 0;
  ASSERT_EQ(read_next(&offset), 0);
  EXPECT_STREQ(entry_.name, "A");
  EXPECT_STREQ(entry_.url, "second");  // an empty value leaves the last one
  EXPECT_STREQ(entry_.save_file, "sub\\page.htm");
  EXPECT_STREQ(entry_.last_modified, "new");

  // The record's block fields start empty for every block; a name
  // appended at save_dir_end is cut off again.
  std::strcat(entry_.save_dir, "sub\\page.htm");
  // Checks the reset in read_next and the read together: "C:\PAGES\sub\page.htm" has to be back to
  // "C:\PAGES\" afterwards.
  ASSERT_EQ(read_next(&offset), 0);
  EXPECT_STREQ(entry_.name, "B");
  EXPECT_STREQ(entry_.save_file, "C:page.htm");  // no colon and backslash
  EXPECT_STREQ(entry_.last_modified, "");
  EXPECT_STREQ(entry_.save_dir, "C:\\PAGES\\");
}

TEST_F(SettingsReaderTest, TheHeaderIsReadOnceAndItsFirstSaveDirCounts) {
  struct {
    string header;
    const char* save_dir;
    int backup;
  } cases[] = {
      {"SAVE_DIR=C:\\PAGES\\\n", "C:\\PAGES\\", 1},
      {"SAVE_DIR=\nSAVE_DIR=C:\\SECOND\nSAVE_DIR=C:\\THIRD\n", "C:\\SECOND\\", 1},
      {"SAVE_DIR=C:\\PAGES\nBACKUP=0\n", "C:\\PAGES\\", 0},
      {"SAVE_DIR=C:\\PAGES\nBACKUP 00\n", "C:\\PAGES\\", 0},
      {"SAVE_DIR=C:\\PAGES\nbackup=0x\nBACKUP=1\n", "C:\\PAGES\\", 0},
      {"SAVE_DIR=C:\\PAGES\nBACKUP=no\n", "C:\\PAGES\\", 1},
  };
  for (const auto& c : cases) {
    start_run();
    write_settings(c.header + "@A\nURL=u\nSAVE_FILE=a\n@B\nURL=v\nSAVE_FILE=b\n");
    int32_t offset = 0;
    ASSERT_EQ(read_next(&offset), 0) << c.header;
    EXPECT_STREQ(entry_.save_dir, c.save_dir) << c.header;
    EXPECT_EQ(entry_.save_dir_end, entry_.save_dir + std::strlen(c.save_dir));
    EXPECT_EQ(entry_.backup, c.backup) << c.header;
    EXPECT_EQ(settings_.in_settings_header, 0);
    EXPECT_EQ(settings_.save_dir_unvalidated, 0);
  }
  EXPECT_TRUE(drive_->is_directory("SECOND"));
  EXPECT_FALSE(drive_->exists("THIRD"));

  // Later reads leave the header alone, even when it changed meanwhile.
  write_settings("SAVE_DIR=C:\\OTHER\nBACKUP=0\n@A\nURL=u\nSAVE_FILE=a\n@B\nURL=v\nSAVE_FILE=b\n");
  int32_t offset = 0;
  ASSERT_EQ(read_next(&offset), 0);
  EXPECT_STREQ(entry_.save_dir, "C:\\PAGES\\");
  EXPECT_EQ(entry_.backup, 1);
  EXPECT_FALSE(drive_->exists("OTHER"));
}

TEST_F(SettingsReaderTest, ResumeOffsetEndsAfterTheLastUrlSaveFileOrIntervalLine) {
  // !LAST_CHECK, !LAST_MODIFIED and comment lines are placed before, between and after the lines
  // that move the offset, to show that they do not move it themselves.
  const string text = kHeader +
                      "@A\n!LAST_CHECK=1\nURL=u\n;c\nINTERVAL=7\nSAVE_FILE=a\n"
                      "!LAST_CHECK=2\n;!LAST_CHECK=1\n!LAST_MODIFIED=m\n# c\n\n"
                      "@B\nURL=v\nSAVE_FILE=b\nURL =\n!LAST_CHECK=3\n"
                      "@C\nURL=w\nSAVE_FILE=c\n";
  const string stored = crlf(text);
  write_file(kSettingsFile, stored);
  // Offsets count the stored bytes, where a line end takes two: "SAVE_FILE=a" ends 13 bytes after
  // its start. The first match is used, so a line passed in must occur only once in the text.
  auto end_of = [&](const string& line) {
    return static_cast<int32_t>(stored.find(crlf(line)) + crlf(line).size());
  };
  int32_t offset = 0;
  ASSERT_EQ(read_next(&offset), 0);
  EXPECT_STREQ(entry_.name, "A");
  // The next read is handed this offset and so begins inside A's remaining lines; it has to pass
  // over them to reach @B.
  EXPECT_EQ(offset, end_of("SAVE_FILE=a\n"));
  ASSERT_EQ(read_next(&offset), 0);
  EXPECT_STREQ(entry_.name, "B");
  EXPECT_EQ(offset, end_of("URL =\n"));  // an empty value moves it too
  ASSERT_EQ(read_next(&offset), 0);
  EXPECT_STREQ(entry_.name, "C");
  EXPECT_EQ(offset, static_cast<int32_t>(stored.size()));
  ASSERT_EQ(read_next(&offset), 0);
  EXPECT_STREQ(entry_.name, "");
  // Reading at the end of the text is harmless to the offset: it stays at the file size and the
  // empty name is reported.
  EXPECT_EQ(offset, static_cast<int32_t>(stored.size()));
}

TEST_F(SettingsReaderTest, DueWhenTheIntervalHasPassedSinceTheLastCheck) {
  const uint32_t day = 86400;
  auto hex = [](uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
    return string(text);
  };
  // 2038-01-19 03:14:08 UTC and after: the 32-bit count has wrapped.
  const uint32_t wrapped = 0x80000100u;
  struct {
    uint32_t now;
    string lines;
    int due;
  } cases[] = {
      {0x36b4ee80u, "INTERVAL=1\n!LAST_CHECK=" + hex(0x36b4ee80u - day) + "\n", 1},
      // An hour earlier in the day than the last check is early enough.
      {0x36b4ee80u, "INTERVAL=1\n!LAST_CHECK=" + hex(0x36b4ee80u - day + 3600) + "\n", 1},
      {0x36b4ee80u, "INTERVAL=1\n!LAST_CHECK=" + hex(0x36b4ee80u - day + 3601) + "\n", 0},
      {0x36b4ee80u, "INTERVAL=7\n!LAST_CHECK=" + hex(0x36b4ee80u - 7 * day + 3601) + "\n", 0},
      {0x36b4ee80u, "INTERVAL=7\n!LAST_CHECK=0x" + hex(0x36b4ee80u - 7 * day) + "\n", 1},
      {0x36b4ee80u, "INTERVAL=7\n!LAST_CHECK=36B4EE80\n", 0},
      {0x36b4ee80u, "INTERVAL=1\n!LAST_CHECK=" + hex(0x36b4ee80u + 100) + "\n",
       0},                                         // clock set back
      {0x36b4ee80u, "!LAST_CHECK=36b4ee80\n", 1},  // no interval
      {0x36b4ee80u, "INTERVAL=0\n!LAST_CHECK=36b4ee80\n", 1},
      {0x36b4ee80u, "INTERVAL=\n!LAST_CHECK=36b4ee80\n", 1},
      {0x36b4ee80u, "INTERVALS = 3\n!LAST_CHECK=36b4ee80\n", 1},  // gives 0
      {0x36b4ee80u, "INTERVAL=1\n", 1},                           // never examined
      {0x36b4ee80u, "INTERVAL=1\n!LAST_CHECK=0\n", 1},
      {0x36b4ee80u, "INTERVAL=1\n!LAST_CHECK=zz\n", 1},
      {0x36b4ee80u, "INTERVAL=1\n!LAST_CHECK=\n", 1},
      {0x36b4ee80u, "INTERVAL=1\n!LAST_CHECK=1\n!LAST_CHECK=36b4ee80\n", 0},  // the last counts
      {0x36b4ee80u, "INTERVAL=+24855\n!LAST_CHECK=1\n", 0},
      {wrapped, "INTERVAL=1\n!LAST_CHECK=7fffff00\n", 0},
      {wrapped, "INTERVAL=1\n!LAST_CHECK=" + hex(wrapped - day) + "\n", 1},
      {wrapped, "INTERVAL=1\n!LAST_CHECK=" + hex(wrapped - day + 3600) + "\n", 1},
      {wrapped, "INTERVAL=1\n!LAST_CHECK=" + hex(wrapped - day + 3601) + "\n", 0},
      {wrapped, "INTERVAL=1\n!LAST_CHECK=" + hex(wrapped) + "\n", 0},
  };
  for (const auto& c : cases) {
    start_run();
    clock_.run_time = static_cast<int32_t>(c.now);
    write_settings(kHeader + "@P\nURL=u\nSAVE_FILE=f\n" + c.lines);
    int32_t offset = 0;
    Printed printed;
    ASSERT_EQ(read_next(&offset, &printed), 0) << c.lines << printed.err;
    EXPECT_EQ(entry_.due, c.due) << c.lines;
  }

  // Nothing of one block carries over to the next.
  start_run();
  clock_.run_time = 0x36b4ee80;
  write_settings(kHeader + "@A\nURL=u\nSAVE_FILE=a\nINTERVAL=7\n!LAST_CHECK=36b4ee80\n" +
                 "@B\nURL=v\nSAVE_FILE=b\n!LAST_CHECK=36b4ee80\n" +
                 "@C\nURL=w\nSAVE_FILE=c\nINTERVAL=7\n");
  int32_t offset = 0;
  for (const char* name : {"A", "B", "C"}) {
    ASSERT_EQ(read_next(&offset), 0);
    EXPECT_STREQ(entry_.name, name);
    EXPECT_EQ(entry_.due, name[0] == 'A' ? 0 : 1) << name;
  }
}

// A daily page under a daily job through a month that moves to summer
// time, the job starting up to ten minutes early or late, and a run by
// hand five minutes after the job: the job checks the page every day,
// and the run by hand finds it not due.
TEST_F(SettingsReaderTest, ADailyJobChecksADailyPageEveryDay) {
  const char* old_zone = getenv("TZ");
  std::string kept_zone = old_zone != nullptr ? old_zone : "";
  setenv("TZ", "EST5EDT", 1);            // summer time from 2027-03-14
  const int64_t first_job = 1803902400;  // 2027-03-01 07:00 local
  std::mt19937 random(20270301);
  std::uniform_int_distribution<int> jitter(-600, 600);
  uint32_t last_check = 0;
  auto run_at = [&](int64_t now) {
    start_run();
    clock_.run_seconds = now;
    clock_.run_time = static_cast<int32_t>(static_cast<uint32_t>(now));
    char check[16];
    std::snprintf(check, sizeof check, "%x", last_check);
    write_settings(kHeader + "@P\nURL=u\nSAVE_FILE=f\nINTERVAL=1\n!LAST_CHECK=" + check + "\n");
    int32_t offset = 0;
    EXPECT_EQ(read_next(&offset), 0);
    if (entry_.due) last_check = static_cast<uint32_t>(now);
    return entry_.due;
  };
  for (int day = 0; day < 31; ++day) {
    // The job's 07:00 is an hour less of UTC once summer time began.
    int64_t job = first_job + int64_t{day} * 86400 - (day >= 13 ? 3600 : 0) + jitter(random);
    if (day == 20) {
      // The machine was off at 07:00; a run by hand at 07:05 checks the
      // page, and the next day's job still does.
      EXPECT_TRUE(run_at(job + 300 + 600)) << "by hand, day " << day + 1;
      continue;
    }
    EXPECT_TRUE(run_at(job)) << "day " << day + 1;
    if (day == 9) {
      EXPECT_FALSE(run_at(job + 300)) << "by hand, day " << day + 1;
    }
  }
  // Half a day after a check is not a day.
  EXPECT_FALSE(run_at(static_cast<int64_t>(last_check) + 12 * 3600));
  if (old_zone != nullptr)
    setenv("TZ", kept_zone.c_str(), 1);
  else
    unsetenv("TZ");
}

}  // namespace

namespace {

// CHANGE in the header is every block's rule, CHANGE in a block that
// block's; ON_ERROR belongs to the header; IGNORE texts to their block.
TEST_F(SettingsReaderTest, ChangeOnErrorAndIgnoreKeys) {
  // Keys and values are matched without regard to case, and the blanks after "content" do no harm,
  // though a URL would keep them. C follows B without a CHANGE of its own, so B's rule must not
  // outlast its block.
  write_settings(
      "SAVE_DIR = C:\\PAGES\nchange = content  \nON_ERROR=continue\n"
      "@A\nURL=u\nSAVE_FILE=a\nIGNORE = visitor\nIGNORE=\x95\x5c\n"
      "@B\nURL=v\nSAVE_FILE=b\nCHANGE LAST_MODIFIED\n"
      "@C\nURL=w\nSAVE_FILE=c\n");
  struct {
    const char* name;
    ChangeRule change;
    std::vector<string> ignore;
  } blocks[] = {
      {"A", ChangeRule::Content, {"visitor", "\x95\x5c"}},
      {"B", ChangeRule::LastModified, {}},
      {"C", ChangeRule::Content, {}},
  };
  int32_t offset = 0;
  for (const auto& b : blocks) {
    Printed printed;
    ASSERT_EQ(read_next(&offset, &printed), 0) << printed.err;
    EXPECT_STREQ(entry_.name, b.name);
    EXPECT_EQ(entry_.change, b.change) << b.name;
    // Checked for each block because the header is read only once, while read_next resets the
    // record before every read; the header's rule has to survive that.
    EXPECT_EQ(entry_.on_error, ErrorRule::Continue) << b.name;
    // Must hold before the loop below, which indexes entry_.ignore by the expected number of
    // texts.
    ASSERT_EQ(entry_.ignore_count, static_cast<int16_t>(b.ignore.size())) << b.name;
    for (size_t i = 0; i < b.ignore.size(); ++i) EXPECT_EQ(entry_.ignore[i], b.ignore[i]);
  }

  // Without the keys: today's rules.
  start_run();
  write_settings(kHeader + "@A\nURL=u\nSAVE_FILE=a\n");
  offset = 0;
  ASSERT_EQ(read_next(&offset), 0);
  EXPECT_EQ(entry_.change, ChangeRule::LastModified);
  EXPECT_EQ(entry_.on_error, ErrorRule::Stop);
  EXPECT_EQ(entry_.ignore_count, 0);

  // Eight texts are the most a block may hold. The lambda is called on the spot so that the result
  // can be const.
  const string eight = [] {
    string lines;
    for (int i = 0; i < 8; ++i) lines += "IGNORE = text " + std::to_string(i) + "\n";
    return lines;
  }();
  // A bare CHANGE is refused, unlike an empty URL, which merely leaves the earlier value. IGNORE
  // is a key of its own but no valid value for ON_ERROR.
  struct {
    string text;
    string err;
  } bad[] = {
      {kHeader + "CHANGE = SOMETIMES\n@A\nURL=u\nSAVE_FILE=a\n",
       expected("BAD_CHANGE", {"CHANGE = SOMETIMES"})},
      {block_with("CHANGE\n"), expected("BAD_CHANGE", {"CHANGE"})},
      {kHeader + "ON_ERROR = IGNORE\n@A\nURL=u\nSAVE_FILE=a\n",
       expected("BAD_ON_ERROR", {"ON_ERROR = IGNORE"})},
      {block_with(eight + "IGNORE = ninth\n"),
       expected("TOO_MANY_IGNORES", {"8", "IGNORE = ninth"})},
      {block_with("IGNORE = " + string(81, 'i') + "\n"),
       too_long("IGNORE", "80", "IGNORE = " + string(81, 'i'))},
  };
  for (const auto& c : bad) {
    start_run();
    write_settings(c.text);
    offset = 0;
    Printed printed;
    EXPECT_EQ(read_next(&offset, &printed), -1) << c.text;
    EXPECT_EQ(printed.err, c.err) << c.text;
  }
  start_run();
  // The eight lines that came before the refused ninth are accepted by themselves, so the limit
  // lies exactly there.
  write_settings(block_with(eight));
  offset = 0;
  ASSERT_EQ(read_next(&offset), 0);
  EXPECT_EQ(entry_.ignore_count, 8);
}

}  // namespace

namespace {

// Two settings files read by turns, each through its own value: what
// one has learnt (its header read, its text UTF-8) is none of the
// other's.
TEST_F(SettingsReaderTest, EachSettingsFileKeepsWhatItsReadsLearnt) {
  const string page = "\xE3\x83\x9A\xE3\x83\xBC\xE3\x82\xB8";  // "ページ" in UTF-8
  write_settings(kHeader + "@" + page + "\nURL=u\nSAVE_FILE=a\n@B\nURL=v\n bar\n");
  write_file("NET/OTHER.INI", crlf("SAVE_DIR = C:\\OTHER\n@P\nURL=w\nSAVE_FILE=p\n"
                                   "@Q\nURL=x\n foo\n"));
  SettingsFile other = settings_file_at("C:\\NET\\OTHER.INI");
  PageEntry other_entry = kDefaultPageEntry;
  int32_t offset = 0;
  int32_t other_offset = 0;

  ASSERT_TRUE(read_page_block(settings_, clock_, &entry_, &offset).ok());
  EXPECT_EQ(string(entry_.name), page);
  EXPECT_TRUE(entry_.text_utf8);
  ASSERT_TRUE(read_page_block(other, clock_, &other_entry, &other_offset).ok());
  EXPECT_STREQ(other_entry.name, "P");
  EXPECT_STREQ(other_entry.save_dir, "C:\\OTHER\\");
  EXPECT_FALSE(other_entry.text_utf8);
  EXPECT_FALSE(other.text_utf8);

  // The UTF-8 file's text is marked as such for the console, the other's not.
  reset_page_entry(&entry_);
  Status failure = read_page_block(settings_, clock_, &entry_, &offset);
  EXPECT_EQ(failure.text, unknown_item("\x0e"
                                       " bar"
                                       "\x0f"));
  reset_page_entry(&other_entry);
  Status other_failure = read_page_block(other, clock_, &other_entry, &other_offset);
  EXPECT_EQ(other_failure.text, unknown_item(" foo"));
  EXPECT_STREQ(entry_.save_dir, "C:\\PAGES\\");
  EXPECT_STREQ(other_entry.save_dir, "C:\\OTHER\\");
}

}  // namespace
