// The save directory check and directory creation on a temporary drive.
#include "support/dirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "settings/settings.h"
#include "temp_drive.h"

namespace {

// <SAVE_DIR> はドライブ名を含むフルパス名で指定して下さい
const std::string kNotFullPath =
    "<SAVE_DIR> \x82\xcd\x83\x68\x83\x89\x83\x43\x83\x75\x96\xbc\x82\xf0\x8a\xdc\x82\xde\x83\x74\x83\x8b\x83\x70\x83\x58\x96\xbc\x82\xc5\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n";
const std::string kInvalidDrive =
    "\x96\xb3\x8c\xf8\x82\xc8\x83\x68\x83\x89\x83\x43\x83\x75\x82\xc5\x82\xb7: "; /* 無効なドライブです: */
// ディレクトリ作成に失敗しました:
const std::string kCreationFailed =
    "\x83\x66\x83\x42\x83\x8c\x83\x4e\x83\x67\x83\x8a\x8d\xec\x90\xac\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd: ";
// <SAVE_DIR> は末尾の \ を含めて 80 文字以内で指定して下さい
const std::string kTooLong =
    "<SAVE_DIR> \x82\xcd\x96\x96\x94\xf6\x82\xcc \\ \x82\xf0\x8a\xdc\x82\xdf\x82\xc4 80 \x95\xb6\x8e\x9a\x88\xc8\x93\xe0\x82\xc5\x8e\x77\x92\xe8\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\n";

// What is on the drive before a case runs: directories end with '/'.
// Drives D: and Q: stay undefined: they stand for a drive that fails.
void prepare(const TempDrive& drive, const std::vector<std::string>& entries) {
  unsetenv("ZEB_DRIVE_D");
  unsetenv("ZEB_DRIVE_Q");
  for (const std::string& e : entries) {
    if (e.back() == '/')
      drive.make_directory(e);
    else
      drive.make_file(e);
  }
}

// What the drive holds now and the entries a case is to create.
std::vector<std::string> entries_plus(const TempDrive& drive, const std::vector<std::string>& created) {
  std::vector<std::string> all = drive.entries();
  all.insert(all.end(), created.begin(), created.end());
  std::sort(all.begin(), all.end());
  return all;
}

TEST(CheckSaveDir, ValidatesCreatesAndStoresTheDirectory) {
  const std::string a76(76, 'A');
  struct {
    std::vector<std::string> before;
    std::string value;
    int result;
    std::string save_dir;
    std::string message;
    std::vector<std::string> created;  // new entries on the drive
  } cases[] = {
      {{}, "C:\\PAGES", 0, "C:\\PAGES\\", "", {"PAGES"}},
      {{}, "C:\\PAGES\\", 0, "C:\\PAGES\\", "", {"PAGES"}},
      {{}, "C:\\PAGES\\\\", 0, "C:\\PAGES\\", "", {"PAGES"}},  // one of two kept
      {{"PAGES/"}, "C:\\PAGES", 0, "C:\\PAGES\\", "", {}},
      {{"TOP/"}, "C:\\TOP\\A\\B", 0, "C:\\TOP\\A\\B\\", "", {"TOP/A", "TOP/A/B"}},
      {{"PAGES"}, "C:\\PAGES", 0, "C:\\PAGES\\", "", {}},  // a file of that name passes
      {{}, "c:\\Pages", 0, "c:\\Pages\\", "", {"Pages"}},  // the drive letter is not examined
      {{}, "C:\\", 0, "C:\\", "", {}},                     // a root is stored as it is
      // 表 ends in 0x5C: one level, and not a trailing backslash.
      {{}, "C:\\\x95\x5c", 0, "C:\\\x95\x5c\\", "", {"\x95\x5c"}},
      {{}, "C:\\\x95\x5c\\", 0, "C:\\\x95\x5c\\", "", {"\x95\x5c"}},
      {{}, "D:\\", -1, "D:\\", kInvalidDrive + "D:\\\n", {}},
      {{}, "D:\\PAGES\\", -1, "D:\\PAGES", kCreationFailed + "D:\\PAGES\n", {}},
      {{"F"}, "C:\\F\\SUB", -1, "C:\\F\\SUB", kCreationFailed + "C:\\F\\SUB\n", {}},
      {{}, "PAGES", -1, "", kNotFullPath + "'PAGES'\n", {}},
      {{}, "C:PAGES", -1, "", kNotFullPath + "'C:PAGES'\n", {}},
      {{}, "C:/PAGES", -1, "", kNotFullPath + "'C:/PAGES'\n", {}},
      // No drive letter before the colon: a host path, never created.
      {{}, "1:\\PAGES", -1, "", kNotFullPath + "'1:\\PAGES'\n", {}},
      {{}, ".:\\PAGES", -1, "", kNotFullPath + "'.:\\PAGES'\n", {}},
      // 80 characters with the trailing backslash fit; one more does not.
      {{}, "C:\\" + a76 + "\\", 0, "C:\\" + a76 + "\\", "", {a76}},
      {{}, "C:\\" + a76 + "A", -1, "", kTooLong + "'C:\\" + a76 + "A'\n", {}},
      {{}, "C:\\" + a76 + "\\\\", -1, "", kTooLong + "'C:\\" + a76 + "\\\\'\n", {}},
      {{}, "C:\\" + a76 + "AB\\", -1, "", kTooLong + "'C:\\" + a76 + "AB\\'\n", {}},
  };
  for (const auto& c : cases) {
    TempDrive drive;
    prepare(drive, c.before);
    std::vector<std::string> expected = entries_plus(drive, c.created);
    PageEntry entry{};
    testing::internal::CaptureStderr();
    int result = check_save_dir(&entry, c.value.c_str());
    std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, c.result) << c.value;
    EXPECT_EQ(entry.save_dir, c.save_dir) << c.value;
    EXPECT_EQ(message, c.message) << c.value;
    EXPECT_EQ(entry.save_dir_end, nullptr) << c.value;  // the reader sets it, not the check
    EXPECT_EQ(drive.entries(), expected) << c.value;
    for (const std::string& d : c.created) EXPECT_TRUE(drive.is_directory(d)) << c.value << ": " << d;
  }
}

TEST(EnsureDirectoryPath, CreatesEveryMissingLevel) {
  struct {
    std::vector<std::string> before;
    const char* path;
    int result;
    std::vector<std::string> created;  // new entries on the drive
  } cases[] = {
      {{}, "C:\\A\\B\\C", 0, {"A", "A/B", "A/B/C"}},
      {{"A/"}, "C:\\A\\B\\", 0, {"A/B"}},  // the trailing backslash adds no level
      {{}, "C:\\A\\\\B", 0, {"A", "A/B"}},  // "C:\A\" is probed as a level of its own
      {{"A/B/"}, "C:\\A\\B", 0, {}},
      {{}, "C:\\\x95\x5c\\SUB", 0, {"\x95\x5c", "\x95\x5c/SUB"}},
      {{}, "C:\\", -1, {}},          // a bare root is never created
      {{"F"}, "C:\\F\\G", -1, {}},    // a file where a directory should be
      {{"F"}, "C:\\F", -1, {}},
      {{}, "Q:\\A", -1, {}},         // a drive that does not exist fails, never waits
  };
  for (const auto& c : cases) {
    TempDrive drive;
    prepare(drive, c.before);
    std::vector<std::string> expected = entries_plus(drive, c.created);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ensure_directory_path(c.path), c.result) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
    EXPECT_EQ(drive.entries(), expected) << c.path;
    for (const std::string& d : c.created) EXPECT_TRUE(drive.is_directory(d)) << c.path << ": " << d;
  }
}

TEST(TrailingBackslash, AddsAndRemovesOneBackslashCharacter) {
  struct {
    const char* text;
    const char* added;
    const char* removed;
  } cases[] = {
      {"C:\\A", "C:\\A\\", "C:\\A"},
      {"C:\\A\\", "C:\\A\\", "C:\\A"},
      {"C:\\A\\\\", "C:\\A\\\\", "C:\\A\\"},
      {"", "\\", ""},
      {"C:\\\x95\x5c", "C:\\\x95\x5c\\", "C:\\\x95\x5c"},  // 0x5C of 表 is no backslash
  };
  for (const auto& c : cases) {
    char buffer[16];
    std::strcpy(buffer, c.text);
    EXPECT_EQ(add_trailing_backslash(buffer), static_cast<int>(std::strlen(c.added))) << c.text;
    EXPECT_STREQ(buffer, c.added) << c.text;
    std::strcpy(buffer, c.text);
    EXPECT_EQ(remove_trailing_backslash(buffer), static_cast<int>(std::strlen(c.removed))) << c.text;
    EXPECT_STREQ(buffer, c.removed) << c.text;
  }
}

TEST(ProbeAndMake, ReportTheDosServicesResults) {
  TempDrive drive;
  unsetenv("ZEB_DRIVE_Q");
  drive.make_directory("DIR");
  drive.make_file("FILE");
  unsigned attributes = 0;
  EXPECT_EQ(probe_attributes("C:\\DIR", &attributes), 0);
  EXPECT_NE(attributes & kDosAttrDirectory, 0u);
  EXPECT_EQ(probe_attributes("C:\\file", &attributes), 0);
  EXPECT_EQ(attributes & kDosAttrDirectory, 0u);
  EXPECT_NE(probe_attributes("C:\\NONE", &attributes), 0);
  EXPECT_NE(probe_attributes("Q:\\", &attributes), 0);

  EXPECT_EQ(make_directory("C:\\NEW"), 0);
  EXPECT_TRUE(drive.is_directory("NEW"));
  EXPECT_EQ(make_directory("C:\\NEW"), -1);
  EXPECT_EQ(make_directory("C:\\NONE\\SUB"), -1);
  EXPECT_EQ(make_directory("Q:\\NEW"), -1);
}

}  // namespace
