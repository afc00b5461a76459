// A settings file C:\NET\ZEB.INI on a throw-away drive, the record and
// the one-shot flags fresh for every case, and the console streams
// captured around one call, as the bytes written.
#ifndef ZEB_TESTS_UNIT_SETTINGS_FIXTURE_H_
#define ZEB_TESTS_UNIT_SETTINGS_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/dos_env.h"
#include "settings/settings.h"
#include "support/clock.h"
#include "temp_drive.h"

// What one call printed.
struct Printed {
  std::string out;
  std::string err;
};

class SettingsTest : public ::testing::Test {
 protected:
  static constexpr char kSettingsFile[] = "NET/ZEB.INI";
  static constexpr char kTempFile[] = "NET/ZEB.$$$";
  static constexpr char kBackupFile[] = "NET/ZEB.BAK";

  void SetUp() override {
    drive_ = std::make_unique<TempDrive>();
    drive_->make_directory("NET");
    start_run();
    clock_.run_time = 0x36b4ee80;  // 1999-02-01 00:00 UTC
    dos_reset_faults();
  }
  // The state of a program that has just started.
  void start_run() {
    entry_ = kDefaultPageEntry;
    settings_ = settings_file_at("C:\\NET\\ZEB.INI");
  }
  void TearDown() override {
    dos_reset_faults();
    drive_.reset();
  }

  std::string host(const std::string& relative) const { return drive_->host(relative); }

  void write_file(const std::string& relative, const std::string& bytes) const {
    std::ofstream out(host(relative), std::ios::binary);
    out << bytes;
  }
  std::string read_file(const std::string& relative) const {
    std::ifstream in(host(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The settings file from a text with LF line ends, stored with CR LF.
  void write_settings(const std::string& text) const { write_file(kSettingsFile, crlf(text)); }
  std::string settings_bytes() const { return read_file(kSettingsFile); }

  // One read as a caller makes it: the record reset first.
  int read_next(int32_t* offset, Printed* printed = nullptr) {
    reset_page_entry(&entry_);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Status status = read_page_block(settings_, clock_, &entry_, offset);
    print_status(status);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    if (printed != nullptr) *printed = {out, err};
    return status.ok() ? 0 : -1;
  }

  int update(const char* name, int32_t resume_offset, int updated, const char* new_last_modified,
             int32_t* next_offset, Printed* printed = nullptr) {
    PageEntry page = kDefaultPageEntry;
    std::strcpy(page.name, name);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Status status = update_settings_file(settings_, clock_, &page, new_last_modified, resume_offset,
                                         updated, next_offset);
    std::string out = testing::internal::GetCapturedStdout();
    // The update prints nothing itself: what it says is its caller's.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    if (printed != nullptr) *printed = {out, status.text};
    return status.ok() ? 0 : -1;
  }

  std::unique_ptr<TempDrive> drive_;
  PageEntry entry_;
  SettingsFile settings_;
  RunClock clock_{};
};

#endif  // ZEB_TESTS_UNIT_SETTINGS_FIXTURE_H_
