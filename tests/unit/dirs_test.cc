// The save directory check and directory creation on a temporary drive.
#include "support/dirs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "expected.h"
#include "platform/dos.h"
#include "settings/settings.h"
#include "temp_drive.h"

namespace {

std::string not_full_path(const std::string& value) {
  return expected("SAVE_DIR_NOT_FULL", {value});
}
std::string invalid_drive(const std::string& dir) { return expected("INVALID_DRIVE", {dir}); }
std::string creation_failed(const std::string& dir) { return expected("MKDIR_FAILED", {dir}); }
// An unmapped drive is named, with its variable, before the failure.
std::string unassigned(const std::string& letter, const std::string& failure) {
  return expected("DRIVE_NOT_ASSIGNED", {letter, letter}) + failure;
}
std::string too_long(const std::string& value) {
  return expected("SAVE_DIR_TOO_LONG", {"80", value});
}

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
std::vector<std::string> entries_plus(const TempDrive& drive,
                                      const std::vector<std::string>& created) {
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
      {{}, "D:\\", -1, "D:\\", unassigned("D", invalid_drive("D:\\")), {}},
      {{}, "D:\\PAGES\\", -1, "D:\\PAGES", unassigned("D", creation_failed("D:\\PAGES")), {}},
      {{"F"}, "C:\\F\\SUB", -1, "C:\\F\\SUB", creation_failed("C:\\F\\SUB"), {}},
      {{}, "PAGES", -1, "", not_full_path("PAGES"), {}},
      {{}, "C:PAGES", -1, "", not_full_path("C:PAGES"), {}},
      {{}, "C:/PAGES", -1, "", not_full_path("C:/PAGES"), {}},
      // No drive letter before the colon: a host path, never created.
      {{}, "1:\\PAGES", -1, "", not_full_path("1:\\PAGES"), {}},
      {{}, ".:\\PAGES", -1, "", not_full_path(".:\\PAGES"), {}},
      // 80 characters with the trailing backslash fit; one more does not.
      {{}, "C:\\" + a76 + "\\", 0, "C:\\" + a76 + "\\", "", {a76}},
      {{}, "C:\\" + a76 + "A", -1, "", too_long("C:\\" + a76 + "A"), {}},
      {{}, "C:\\" + a76 + "\\\\", -1, "", too_long("C:\\" + a76 + "\\\\"), {}},
      {{}, "C:\\" + a76 + "AB\\", -1, "", too_long("C:\\" + a76 + "AB\\"), {}},
  };
  for (const auto& c : cases) {
    TempDrive drive;
    prepare(drive, c.before);
    std::vector<std::string> expected = entries_plus(drive, c.created);
    PageEntry entry{};
    // The check prints nothing itself: what it says is its caller's to print.
    testing::internal::CaptureStderr();
    Status status = check_save_dir(&entry, c.value.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.value;
    const std::string& message = status.text;
    EXPECT_EQ(status.ok() ? 0 : -1, c.result) << c.value;
    EXPECT_EQ(entry.save_dir, c.save_dir) << c.value;
    EXPECT_EQ(message, c.message) << c.value;
    EXPECT_EQ(entry.save_dir_end, nullptr) << c.value;  // the reader sets it, not the check
    EXPECT_EQ(drive.entries(), expected) << c.value;
    for (const std::string& d : c.created)
      EXPECT_TRUE(drive.is_directory(d)) << c.value << ": " << d;
  }
}

// A failure names the whole path, as the SAVE_DIR check says it, and is
// handed back, never printed.
TEST(EnsureDirectoryPath, CreatesEveryMissingLevel) {
  const std::string too_deep = "C:\\" + std::string(200, 'D');
  struct {
    std::vector<std::string> before;
    std::string path;
    std::string message;
    std::vector<std::string> created;  // new entries on the drive
  } cases[] = {
      {{}, "C:\\A\\B\\C", "", {"A", "A/B", "A/B/C"}},
      {{"A/"}, "C:\\A\\B\\", "", {"A/B"}},   // the trailing backslash adds no level
      {{}, "C:\\A\\\\B", "", {"A", "A/B"}},  // "C:\A\" is probed as a level of its own
      {{"A/B/"}, "C:\\A\\B", "", {}},
      {{}, "C:\\\x95\x5c\\SUB", "", {"\x95\x5c", "\x95\x5c/SUB"}},
      {{}, "C:\\", invalid_drive("C:\\"), {}},  // a bare root is never created
      // A file where a directory should be.
      {{"F"}, "C:\\F\\G", creation_failed("C:\\F\\G"), {}},
      {{"F"}, "C:\\F", creation_failed("C:\\F"), {}},
      // A drive that does not exist fails, never waits.
      {{}, "Q:\\A", creation_failed("Q:\\A"), {}},
      {{}, too_deep, creation_failed(too_deep), {}},
  };
  for (const auto& c : cases) {
    TempDrive drive;
    prepare(drive, c.before);
    std::vector<std::string> expected = entries_plus(drive, c.created);
    testing::internal::CaptureStderr();
    Status status = ensure_directory_path(c.path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.path;
    EXPECT_EQ(status.text, c.message) << c.path;
    EXPECT_EQ(status.ok(), c.message.empty()) << c.path;
    EXPECT_EQ(drive.entries(), expected) << c.path;
    for (const std::string& d : c.created)
      EXPECT_TRUE(drive.is_directory(d)) << c.path << ": " << d;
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
    EXPECT_EQ(remove_trailing_backslash(buffer), static_cast<int>(std::strlen(c.removed)))
        << c.text;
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
