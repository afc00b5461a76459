// The stored copy of a page on a temporary drive: the body copied as DOS
// text or as its bytes, the previous copy made the .BAK, a store put in
// place, taken back or finished after a stop, and the compare of a body
// with the copy.
#include "copy/stored_copy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "expected.h"
#include "platform/dos.h"
#include "platform/dos_env.h"
#include "settings/settings.h"
#include "support/sjis.h"
#include "temp_drive.h"

namespace {

std::string cannot_open(const std::string& path) { return expected("CANNOT_OPEN", {path}); }
const std::string kSavePathTooLong = expected_start("SAVE_PATH_TOO_LONG");
const std::string kNotSaved = expected_start("PAGE_NOT_SAVED");
std::string not_saved(const std::string& path) { return expected("PAGE_NOT_SAVED", {path}); }

struct Printed {
  int result;
  std::string err;
};

// A page's stored copies under C:\SAVE\, the fetched body in the file
// a fetch in turn leaves.
class StoredCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"TEMP", "SAVE"}) drive_.make_directory(dir);
    entry_ = kDefaultPageEntry;
    copy_text(entry_.name, sizeof entry_.name, "Example \x95\x5c page");  // 表
    copy_text(entry_.url, sizeof entry_.url, "http://127.0.0.1/index.htm");
    copy_text(entry_.save_dir, sizeof entry_.save_dir, "C:\\SAVE\\");
    entry_.save_dir_end = entry_.save_dir + std::strlen(entry_.save_dir);
    body_slot_ = {};
    copy_text(body_slot_.response_body, sizeof body_slot_.response_body, "C:\\TEMP\\BODY.$$$");
  }

  void TearDown() override { dos_reset_faults(); }

  Printed save(const std::string& save_file, int16_t backup = 1) {
    copy_text(entry_.save_file, sizeof entry_.save_file, save_file.c_str());
    entry_.backup = backup;
    *entry_.save_dir_end = '\0';
    testing::internal::CaptureStderr();
    StoredPage stored;
    FetchAnswer answer = no_answer();
    int result = save_page(&entry_, body_slot_, &answer, &stored);
    return {result, testing::internal::GetCapturedStderr()};
  }

  void body(const std::string& data) { spit(drive_.host("TEMP/BODY.$$$"), data); }
  std::string saved(const std::string& relative) { return slurp(drive_.host("SAVE/" + relative)); }
  bool exists(const std::string& relative) { return drive_.exists("SAVE/" + relative); }
  int entries_in(const std::string& relative) const {
    int count = 0;
    for (auto& e : std::filesystem::directory_iterator(drive_.host(relative))) (void)e, ++count;
    return count;
  }

  TempDrive drive_;
  PageEntry entry_;
  // The answer's files: slot 0's body.
  WorkSlot body_slot_;
};

TEST_F(StoredCopyTest, CopiesTheBodyAsADosTextFile) {
  const std::string long_line(1000, 'x');
  struct {
    std::string body;
    std::string stored;
  } cases[] = {
      {"<html>\n<p>a</p>\n</html>\n", "<html>\r\n<p>a</p>\r\n</html>\r\n"},
      {"crlf\r\nstays\r\n", "crlf\r\nstays\r\n"},
      {"lone\rcr", "lonecr"},
      {"before\032after\n", "before"},
      // A NUL makes the page no text: it is kept as its bytes.
      {std::string("nul\0byte\n\0", 10), std::string("nul\0byte\n\0", 10)},
      {"\x82\xa0\x95\x5c\n", "\x82\xa0\x95\x5c\r\n"},
      {long_line + "\n" + long_line, long_line + "\r\n" + long_line},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 30));
    body(c.body);
    Printed p = save("PAGE.HTM");
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(saved("PAGE.HTM"), c.stored);
    EXPECT_STREQ(entry_.save_dir, "C:\\SAVE\\");  // the page's path is built apart
    EXPECT_FALSE(drive_.exists("TEMP/BODY.$$$")) << "the body work file is deleted";
  }
}

// A store stopped after each of its steps, its new copy written whole:
// finished once the new copy has the page's name, else taken back, so
// that the page and its .BAK are the new pair or the old one.
TEST_F(StoredCopyTest, AStoreStoppedAtAnyStepIsFinishedOrTakenBack) {
  namespace fs = std::filesystem;
  auto at = [&](const char* name) { return drive_.host(std::string("SAVE/") + name); };
  struct {
    const char* after;
    int steps;  // of those below, in turn
    bool links;
    bool finished;
    const char* page;
    const char* backup;  // null: none
  } cases[] = {
      {"the new copy written", 0, true, false, "old", "older"},
      {"a second name for the .BAK", 1, true, false, "old", "older"},
      {"a second name for the page", 2, true, false, "old", "older"},
      {"the page's second name made the .BAK", 3, true, false, "old", "older"},
      {"the new copy renamed into place", 4, true, true, "new", "old"},
      {"the page renamed to the .BAK (no links)", 1, false, false, "old", nullptr},
      {"the new copy renamed into place (no links)", 2, false, true, "new", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    for (const char* name : {"PAGE.HTM", "PAGE.BAK", "PAGE.$$$", "PAGE.$BK", "PAGE.$OB"})
      fs::remove(at(name));
    spit(at("PAGE.HTM"), "old");
    spit(at("PAGE.BAK"), "older");
    spit(at("PAGE.$$$"), "new");
    if (c.links) {
      if (c.steps >= 1) fs::create_hard_link(at("PAGE.BAK"), at("PAGE.$OB"));
      if (c.steps >= 2) fs::create_hard_link(at("PAGE.HTM"), at("PAGE.$BK"));
      if (c.steps >= 3) fs::rename(at("PAGE.$BK"), at("PAGE.BAK"));
      if (c.steps >= 4) fs::rename(at("PAGE.$$$"), at("PAGE.HTM"));
    } else {
      if (c.steps >= 1) fs::rename(at("PAGE.HTM"), at("PAGE.BAK"));
      if (c.steps >= 2) fs::rename(at("PAGE.$$$"), at("PAGE.HTM"));
    }
    EXPECT_EQ(settle_stopped_store("C:\\SAVE\\PAGE.HTM", true), c.finished);
    EXPECT_EQ(slurp(at("PAGE.HTM")), c.page);
    if (c.backup != nullptr) {
      EXPECT_EQ(slurp(at("PAGE.BAK")), c.backup);
    } else {
      EXPECT_FALSE(fs::exists(at("PAGE.BAK")));
    }
    for (const char* name : {"PAGE.$$$", "PAGE.$BK", "PAGE.$OB"})
      EXPECT_FALSE(fs::exists(at(name))) << name;
  }
  // A first store taken back leaves the .BAK of long ago where it is.
  fs::remove(at("PAGE.HTM"));
  spit(at("PAGE.BAK"), "older");
  spit(at("PAGE.$$$"), "new");
  EXPECT_FALSE(settle_stopped_store("C:\\SAVE\\PAGE.HTM", false));
  EXPECT_FALSE(fs::exists(at("PAGE.HTM")));
  EXPECT_EQ(slurp(at("PAGE.BAK")), "older");
}

// A take-back stopped after each of its steps (the lists could not be
// written after the store) is done to its end, and a done one left alone.
TEST_F(StoredCopyTest, ATakeBackStoppedAtAnyStepIsDoneToItsEnd) {
  namespace fs = std::filesystem;
  auto at = [&](const char* name) { return drive_.host(std::string("SAVE/") + name); };
  const StoredPage stored = {true, true, true, true};
  for (int steps = 0; steps <= 3; ++steps) {
    SCOPED_TRACE(steps);
    for (const char* name : {"PAGE.HTM", "PAGE.BAK", "PAGE.$$$", "PAGE.$BK", "PAGE.$OB"})
      fs::remove(at(name));
    // As the store left it: the new copy, the copy before as the .BAK,
    // the .BAK before under its second name.
    spit(at("PAGE.HTM"), "new");
    spit(at("PAGE.BAK"), "old");
    spit(at("PAGE.$OB"), "older");
    if (steps >= 1) fs::create_hard_link(at("PAGE.BAK"), at("PAGE.$BK"));
    if (steps >= 2) fs::rename(at("PAGE.$BK"), at("PAGE.HTM"));
    if (steps >= 3) fs::rename(at("PAGE.$OB"), at("PAGE.BAK"));
    take_back_stopped_store("C:\\SAVE\\PAGE.HTM", stored);
    EXPECT_EQ(slurp(at("PAGE.HTM")), "old");
    EXPECT_EQ(slurp(at("PAGE.BAK")), "older");
    for (const char* name : {"PAGE.$BK", "PAGE.$OB"}) EXPECT_FALSE(fs::exists(at(name))) << name;
  }
}

TEST_F(StoredCopyTest, ThePreviousCopyBecomesTheBackup) {
  struct {
    const char* save_file;
    const char* backup_file;
  } cases[] = {
      {"PAGE.HTM", "PAGE.BAK"},
      {"PAGE.HTML", "PAGE.BAK"},
      {"A.B.HTM", "A.B.BAK"},
      {"NOEXT", "NOEXT.BAK"},
      {"DIR.D\\NOEXT", "DIR.D\\NOEXT.BAK"},
      {"\x95\x5c.HTM", "\x95\x5c.BAK"},  // 表.HTM
      {"X.$$$", "X.BAK"},
      {"SAME.BAK", "SAME.BAK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save_file);
    char page_path[kPathSize], backup_path[kPathSize];
    copy_text(page_path, sizeof page_path, c.save_file);
    copy_text(backup_path, sizeof backup_path, c.backup_file);
    slashes_to_forward(page_path);
    slashes_to_forward(backup_path);
    const std::string page = page_path, backup = backup_path;

    // A .BAK of an earlier case with the same name is kept by a first
    // save, having no page to take its place.
    std::filesystem::remove(drive_.host("SAVE/" + backup));
    body("first\n");
    ASSERT_EQ(save(c.save_file).result, 0);
    EXPECT_EQ(saved(page), "first\r\n");
    EXPECT_TRUE(page == backup || !exists(backup)) << "no backup on the first save";

    body("second\n");
    Printed p = save(c.save_file);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(saved(page), "second\r\n");
    if (page != backup) {
      EXPECT_EQ(saved(backup), "first\r\n");
    }

    body("third\n");
    EXPECT_EQ(save(c.save_file).result, 0);
    EXPECT_EQ(saved(page), "third\r\n");
    if (page != backup) {
      EXPECT_EQ(saved(backup), "second\r\n");
    }
  }
  // No temporary copy is left beside the pages.
  for (auto& e : std::filesystem::recursive_directory_iterator(drive_.host("SAVE"))) {
    std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "X.$$$" || !(name.ends_with("$$$") || name.ends_with("$$_"))) << name;
  }
}

TEST_F(StoredCopyTest, WithoutBackupThePageIsReplacedAndNoBackupTouched) {
  spit(drive_.host("SAVE/PAGE.HTM"), "old page");
  spit(drive_.host("SAVE/PAGE.BAK"), "old backup");
  body("new\n");
  EXPECT_EQ(save("PAGE.HTM", 0).result, 0);
  EXPECT_EQ(saved("PAGE.HTM"), "new\r\n");
  EXPECT_EQ(saved("PAGE.BAK"), "old backup");
  body("other\n");
  EXPECT_EQ(save("OTHER.HTM", 0).result, 0);
  EXPECT_FALSE(exists("OTHER.BAK"));
}

TEST_F(StoredCopyTest, CreatesMissingSubdirectories) {
  body("deep\n");
  Printed p = save("ONE\\TWO\\PAGE.HTM");
  EXPECT_EQ(p.result, 0) << p.err;
  EXPECT_TRUE(drive_.is_directory("SAVE/ONE/TWO"));
  EXPECT_EQ(saved("ONE/TWO/PAGE.HTM"), "deep\r\n");
  EXPECT_STREQ(entry_.save_dir, "C:\\SAVE\\");  // the record is only read

  // 表 ends in 0x5C: a plain file name, no directory.
  body("sjis\n");
  EXPECT_EQ(save("\x95\\A.HTM").result, 0);
  EXPECT_EQ(saved("\x95\\A.HTM"), "sjis\r\n");
  EXPECT_FALSE(exists("\x95"));

  // 表 as a directory name.
  body("sjis dir\n");
  EXPECT_EQ(save("\x95\x5c\\B.HTM").result, 0);
  EXPECT_TRUE(drive_.is_directory("SAVE/\x95\x5c"));
  EXPECT_EQ(saved("\x95\x5c/B.HTM"), "sjis dir\r\n");
}

TEST_F(StoredCopyTest, AFileWhereADirectoryShouldBeFailsTheSave) {
  spit(drive_.host("SAVE/SUB"), "a file");
  body("page\n");
  Printed p = save("SUB\\PAGE.HTM");
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.err, cannot_open("C:\\SAVE\\SUB\\PAGE.HTM"));  // the page, not its temporary
  EXPECT_EQ(slurp(drive_.host("SAVE/SUB")), "a file");
  EXPECT_TRUE(drive_.exists("TEMP/BODY.$$$")) << "the body work file stays";

  // Deeper: the file stands where an outer level should be, and the
  // level below it cannot be made. A '/' level is named as a '\\' one.
  for (const char* save_file : {"SUB\\DEEP\\PAGE.HTM", "SUB/DEEP/PAGE.HTM"}) {
    SCOPED_TRACE(save_file);
    p = save(save_file);
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.err, expected("MKDIR_FAILED", {"C:\\SAVE\\SUB\\DEEP"}) +
                         not_saved(std::string("C:\\SAVE\\") + save_file));
    EXPECT_EQ(slurp(drive_.host("SAVE/SUB")), "a file");
    EXPECT_TRUE(drive_.exists("TEMP/BODY.$$$")) << "the body work file stays";
  }
}

TEST_F(StoredCopyTest, AMissingBodyFailsAndLeavesThePageAlone) {
  spit(drive_.host("SAVE/PAGE.HTM"), "old page");
  Printed p = save("PAGE.HTM");
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.err, cannot_open("C:\\TEMP\\BODY.$$$"));
  EXPECT_EQ(saved("PAGE.HTM"), "old page");
  EXPECT_FALSE(exists("PAGE.BAK"));
}

TEST_F(StoredCopyTest, ARenameThatIsRefusedFailsTheSave) {
  for (int16_t backup : {1, 0}) {
    SCOPED_TRACE(testing::Message() << "backup " << backup);
    spit(drive_.host("SAVE/PAGE.HTM"), "old page");
    std::remove(drive_.host("SAVE/PAGE.BAK").c_str());
    body("new page\n");
    dos_fail_renames(true);
    Printed p = save("PAGE.HTM", backup);
    dos_fail_renames(false);
    EXPECT_EQ(p.result, -1);
    EXPECT_EQ(p.err, not_saved("C:\\SAVE\\PAGE.HTM"));
    EXPECT_EQ(saved("PAGE.HTM"), "old page");
    EXPECT_FALSE(exists("PAGE.$$$"));
    EXPECT_TRUE(drive_.exists("TEMP/BODY.$$$")) << "the body work file stays";
  }
}

// The second step of a store says nothing itself: it hands back why it
// failed, the store taken back, for its caller to print in the page's
// turn.
TEST_F(StoredCopyTest, PuttingTheCopyInPlaceHandsBackWhyItFailed) {
  copy_text(entry_.save_file, sizeof entry_.save_file, "PAGE.HTM");
  spit(drive_.host("SAVE/PAGE.HTM"), "old page");
  body("new page\n");
  FetchAnswer answer = no_answer();
  StoredPage stored;
  Status status;
  ASSERT_EQ(write_page_copy(&entry_, body_slot_, &answer, &stored, &status), 0);
  ASSERT_TRUE(exists("PAGE.$$$"));

  testing::internal::CaptureStderr();
  dos_fail_renames(true);
  Status placed = place_page_copy(&entry_, body_slot_, &stored);
  dos_fail_renames(false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(placed.text, not_saved("C:\\SAVE\\PAGE.HTM"));
  EXPECT_FALSE(stored.written);
  EXPECT_EQ(saved("PAGE.HTM"), "old page");
  EXPECT_FALSE(exists("PAGE.BAK"));
  drop_page_copy(&entry_);
  EXPECT_FALSE(exists("PAGE.$$$"));

  ASSERT_EQ(write_page_copy(&entry_, body_slot_, &answer, &stored, &status), 0);
  testing::internal::CaptureStderr();
  placed = place_page_copy(&entry_, body_slot_, &stored);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(placed.ok()) << placed.text;
  EXPECT_TRUE(stored.written && stored.had_copy && stored.made_backup);
  EXPECT_EQ(saved("PAGE.HTM"), "new page\r\n");
  EXPECT_EQ(saved("PAGE.BAK"), "old page");
  EXPECT_FALSE(drive_.exists("TEMP/BODY.$$$")) << "the body work file is deleted";

  // A page whose path does not fit has no copy to put in place.
  copy_text(entry_.save_file, sizeof entry_.save_file, std::string(73, 'N').c_str());
  placed = place_page_copy(&entry_, body_slot_, &stored);
  EXPECT_EQ(placed.text, kSavePathTooLong + "C:\\SAVE\\" + std::string(73, 'N') + "\n");
}

TEST_F(StoredCopyTest, AFailedWriteKeepsThePreviousCopies) {
  // The 1000 bytes go out in four parts and the close's flush; a disk
  // that fills at any of these writes must cost nothing.
  const std::string page_body(1000, 'p');
  for (int16_t backup : {1, 0}) {
    long writes = 0;
    for (;; ++writes) {
      SCOPED_TRACE(testing::Message() << "backup " << backup << ", writes " << writes);
      ASSERT_LT(writes, 50);
      spit(drive_.host("SAVE/PAGE.HTM"), "old page");
      spit(drive_.host("SAVE/PAGE.BAK"), "old backup");
      body(page_body);
      dos_fail_writes_after(writes);
      Printed p = save("PAGE.HTM", backup);
      dos_fail_writes_after(-1);
      if (p.result == 0) break;
      EXPECT_EQ(p.result, -1);
      EXPECT_EQ(p.err, kNotSaved + "C:\\SAVE\\PAGE.HTM\n");
      EXPECT_EQ(saved("PAGE.HTM"), "old page");
      EXPECT_EQ(saved("PAGE.BAK"), "old backup");
      EXPECT_FALSE(exists("PAGE.$$$"));
      EXPECT_TRUE(drive_.exists("TEMP/BODY.$$$"));
    }
    EXPECT_GE(writes, 5);
    EXPECT_EQ(saved("PAGE.HTM"), page_body);
    EXPECT_EQ(saved("PAGE.BAK"), backup ? "old page" : "old backup");
  }
}

TEST_F(StoredCopyTest, PathsTooLongForTheirBuffersAreRefused) {
  // C:\SAVE\ is 8 characters; the target holds 80, its .BAK and the
  // temporary beside it 81.
  struct {
    std::string save_file;
    int16_t backup;
    int result;
  } cases[] = {
      {std::string(68, 'N') + ".HTM", 1, 0},   // 80
      {std::string(69, 'N') + ".HTM", 1, -1},  // 81
      {std::string(72, 'N'), 0, -1},           // 80, but PAGE.$$$ would be 84
      {std::string(69, 'N') + ".H", 1, 0},     // 79, .BAK 81
      {std::string(70, 'N') + ".H", 1, -1},    // 80, .BAK 82
      {std::string(70, 'N') + ".HTML", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.save_file.size());
    body("page\n");
    Printed p = save(c.save_file, c.backup);
    EXPECT_EQ(p.result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(p.err, "");
      EXPECT_EQ(saved(c.save_file), "page\r\n");
    } else {
      EXPECT_TRUE(p.err.starts_with(kSavePathTooLong + "C:\\SAVE\\")) << p.err;
      EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
      EXPECT_TRUE(drive_.exists("TEMP/BODY.$$$"));
    }
    EXPECT_EQ(std::string(entry_.save_dir).substr(0, 8), "C:\\SAVE\\");
    EXPECT_LT(std::strlen(entry_.save_dir), sizeof entry_.save_dir);
  }
  EXPECT_EQ(entries_in("SAVE"), 2) << "only the two pages that fit";
}

// A page against its stored copy, line by line, as DOS text, with the
// lines that hold an IGNORE text left out.
TEST_F(StoredCopyTest, ComparesTheBodyWithTheStoredCopy) {
  const std::string long_a(600, 'a');
  const std::string long_b = std::string(599, 'a') + "b";
  struct {
    std::vector<std::string> ignore;
    std::string body;
    std::optional<std::string> stored;  // none: no stored copy
    int result;
  } cases[] = {
      {{}, "same\ntext\n", "same\r\ntext\r\n", 0},  // CR LF against LF
      {{}, "same\r\ntext\r\n", "same\ntext\n", 0},
      {{}, "changed\n", "same\r\n", 1},
      {{}, "", "", 0},
      {{}, "page\n", "", 1},  // an empty stored copy
      {{}, "", "page\r\n", 1},
      {{}, "page\n", std::nullopt, 1},
      {{},
       "text\x1a"
       "after",
       "text\x1aother",
       0},  // Ctrl-Z ends both
      {{}, long_a + "\n", long_b + "\r\n", 1},
      {{}, long_a + "\n", long_a + "\r\n", 0},
      {{"visitor"}, "a\nvisitor 10\nb\n", "a\r\nvisitor 9\r\nb\r\n", 0},
      {{"visitor"}, "a\nvisitor 10\nc\n", "a\r\nvisitor 9\r\nb\r\n", 1},
      {{"visitor"}, "a\nvisitor 10\n", "a\r\n", 0},  // a line more, but an ignored one
      {{"visitor"}, "a\nb\n", "a\r\n", 1},
      {{"x", "generated at"}, "generated at 11:00\nkept\n", "kept\r\ngenerated at 10:00\r\n", 0},
      // A text found across the parts of a line longer than one read.
      {{"needle"}, std::string(253, 'h') + "needle\nkept\n", "kept\r\n", 0},
      {{"needle"}, long_a + "needle" + long_a + "\nkept\n", "kept\r\n", 0},
      // Matched as characters: 0x95 0x5C is 表, no backslash.
      {{"\\x"}, "\x95\\x\n", "", 1},
      {{"\\x"}, "a\\x\n", "", 0},
      {{"ignored"}, "", "ignored line\r\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    entry_.ignore_count = 0;
    for (const std::string& text : c.ignore)
      copy_text(entry_.ignore[entry_.ignore_count++], kIgnoreTextSize, text.c_str());
    copy_text(entry_.save_file, sizeof entry_.save_file, "PAGE.HTM");
    body(c.body);
    std::remove(drive_.host("SAVE/PAGE.HTM").c_str());
    if (c.stored) spit(drive_.host("SAVE/PAGE.HTM"), *c.stored);
    FetchAnswer answer = no_answer();
    Status status;
    if (c.ignore.empty()) {
      EXPECT_EQ(compare_with_stored_copy(&entry_, body_slot_, &answer, &status), c.result);
    } else {
      // IGNORE is on the page's text: a plain text page's lines here.
      copy_text(answer.media_type, sizeof answer.media_type, "text/plain");
      copy_text(answer.charset, sizeof answer.charset, "Shift_JIS");
      entry_.change = ChangeRule::Content;
      ASSERT_TRUE(watches_text(entry_));
      EXPECT_EQ(compare_watched_text(&entry_, body_slot_, answer, watch_rules(entry_), &status),
                c.result);
    }
    EXPECT_EQ(status.ok(), c.result >= 0);
  }
}

// ZEB's lines go after a page's DOCTYPE line, and a copy so made reads
// back as the page: the next fetch of the same page is no change. A page
// beyond ASCII that declares no charset gets the one ZEB reads it in.
TEST_F(StoredCopyTest, AnHtmlCopyKeepsItsDoctypeFirstAndComparesAsThePage) {
  const std::string base =
      "<BASE HREF=\"http://127.0.0.1/index.htm\"><!-- ZEB: the address of the page -->\r\n";
  const std::string guessed =
      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=%s\"><!-- ZEB: the charset "
      "ZEB read the page in -->\r\n";
  auto guess = [&](const char* charset) {
    std::string line = guessed;
    return line.replace(line.find("%s"), 2, charset);
  };
  struct {
    std::string body;
    std::string stored;
  } cases[] = {
      {"<!DOCTYPE html>\n<p>a</p>\n", "<!DOCTYPE html>\r\n" + base + "<p>a</p>\r\n"},
      {"\xEF\xBB\xBF<!doctype html> \n<p>a</p>\n",
       "\xEF\xBB\xBF<!doctype html> \r\n" + guess("UTF-8") + base + "<p>a</p>\r\n"},
      // Markup after the DOCTYPE on its line: the lines stay on top.
      {"<!DOCTYPE html><p>a</p>\n", base + "<!DOCTYPE html><p>a</p>\r\n"},
      {"<p>a</p>\n", base + "<p>a</p>\r\n"},
      {"<p>\xE2\x82\xAC</p>\n", guess("UTF-8") + base + "<p>\xE2\x82\xAC</p>\r\n"},
      {"<!DOCTYPE html>\n<p>\xA4\xA2\xA4\xA4</p>\n",
       "<!DOCTYPE html>\r\n" + guess("EUC-JP") + base + "<p>\xA4\xA2\xA4\xA4</p>\r\n"},
      {"<p>\x82\xa0\x95\x5c</p>\n", guess("Shift_JIS") + base + "<p>\x82\xa0\x95\x5c</p>\r\n"},
      // A page that names its charset needs none of ZEB's.
      {"<meta charset=\"EUC-JP\"><p>\xA4\xA2</p>\n",
       base + "<meta charset=\"EUC-JP\"><p>\xA4\xA2</p>\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 30));
    copy_text(entry_.save_file, sizeof entry_.save_file, "PAGE.HTM");
    *entry_.save_dir_end = '\0';
    std::remove(drive_.host("SAVE/PAGE.HTM").c_str());
    body(c.body);
    FetchAnswer answer = no_answer();
    answer.html = true;
    StoredPage stored;
    testing::internal::CaptureStderr();
    EXPECT_EQ(save_page(&entry_, body_slot_, &answer, &stored), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(saved("PAGE.HTM"), c.stored);
    body(c.body);
    answer = no_answer();
    answer.html = true;
    Status status;
    EXPECT_EQ(compare_with_stored_copy(&entry_, body_slot_, &answer, &status), 0);
    char target[kPathSize];
    ASSERT_EQ(page_file_path(&entry_, target, sizeof target), 0);
    EXPECT_TRUE(stored_copy_is_body(target, body_slot_, &answer));
    // Another DOCTYPE is another page.
    if (c.body.find("<!DOCTYPE html>\n") == 0) {
      body("<!DOCTYPE html PUBLIC \"x\">\n" + c.body.substr(16));
      answer = no_answer();
      answer.html = true;
      EXPECT_EQ(compare_with_stored_copy(&entry_, body_slot_, &answer, &status), 1);
    }
  }
}

}  // namespace
