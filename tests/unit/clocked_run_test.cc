// Whole check runs with the clock where the test puts it: which pages a
// run finds due after days have passed, the 32-bit !LAST_CHECK judged
// across the wrap of 2038, and the dates a run writes. Each run goes
// through the stand-in fetcher, with a fetcher for every page and with
// FETCH_AHEAD = 1.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "expected.h"
#include "platform/dos_env.h"
#include "settings/settings.h"
#include "support/clock.h"
#include "support/sjis.h"
#include "temp_drive.h"

namespace {

constexpr int64_t kDay = 86400;
// A page is due an hour before its interval is up, so that a daily job a
// little earlier than the day before still checks it.
constexpr int64_t kSlack = 3600;
constexpr int64_t kMay2024 = 1714564800;      // 2024-05-01 12:00 UTC
constexpr int64_t kLeapDay2040 = 2214142200;  // 2040-02-29 15:30 UTC, past the wrap
constexpr char kLastModified[] = "Wed, 01 May 2024 00:00:00 GMT";

// The settings file's header for each way of fetching.
const char* const kFetchModes[] = {"", "FETCH_AHEAD = 1\r\n"};

std::string last_check_line(int64_t seconds) {
  char line[40];
  std::snprintf(line, sizeof line, "!LAST_CHECK = %lx\r\n",
                static_cast<unsigned long>(static_cast<uint32_t>(seconds)));
  return line;
}

// The block of the page called name, from its '@' line to the next.
std::string block_of(const std::string& settings, const std::string& name) {
  size_t start = settings.find("@" + name + "\r\n");
  if (start == std::string::npos) return "<none>";
  size_t end = settings.find("\r\n@", start);
  return settings.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

class ClockedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"NET", "PAGES", "BIN", "TEMP", "FETCHER"}) drive_.make_directory(dir);
    install_stand_in("httpget.exe", drive_.host("BIN/httpget.exe"));
    spit(drive_.host("FETCHER/header"),
         std::string("HTTP/1.1 200 OK\r\nLast-Modified: ") + kLastModified + "\r\n\r\n");
    spit(drive_.host("FETCHER/body"), "<HTML>\r\nthe page\r\n</HTML>\r\n");
    saved_path_ = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (drive_.host("BIN") + ":" + saved_path_).c_str(), 1);
    setenv("TEMP", "C:\\TEMP", 1);
    setenv("FETCHER_CONTROL", drive_.host("FETCHER").c_str(), 1);
    const char* tz = getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_tz_ = tz;
    setenv("TZ", "JST-9", 1);
  }
  void TearDown() override {
    dos_real_clock();
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("TEMP");
    unsetenv("FETCHER_CONTROL");
    if (had_tz_)
      setenv("TZ", saved_tz_.c_str(), 1);
    else
      unsetenv("TZ");
  }

  // One check run as a fresh program makes it at the clock's seconds.
  Outcome check(int64_t now, bool check_all = false) {
    dos_fake_time(now);
    std::filesystem::remove_all(drive_.host("FETCHER/started"));
    SettingsFile settings = settings_file_at("C:\\NET\\ZEB.INI");
    PageEntry entry = kDefaultPageEntry;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = run_check(settings, &entry, check_all, false);
    std::string out = testing::internal::GetCapturedStdout();
    return {status, out, testing::internal::GetCapturedStderr()};
  }

  // The last path component of each URL the fetcher was asked for, in
  // order of name: the fetcher marks each call's start with a file so
  // named, and fetchers that run side by side start in any order.
  std::vector<std::string> fetched() const {
    std::vector<std::string> keys;
    std::error_code none;
    for (const auto& e : std::filesystem::directory_iterator(drive_.host("FETCHER/started"), none))
      keys.push_back(e.path().filename().string());
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  std::string settings() const { return slurp(drive_.host("NET/ZEB.INI")); }

  TempDrive drive_;
  std::string saved_path_;
  std::string saved_tz_;
  bool had_tz_ = false;
  NullStdin null_stdin_;
};

TEST_F(ClockedRunTest, IntervalsCountDaysSinceTheLastCheckLessTheSlack) {
  const std::vector<std::string> kPages = {"Always", "News", "Weekly"};
  const char* const kIntervals[] = {"", "INTERVAL = 1\r\n", "INTERVAL = 3\r\n"};
  struct {
    int64_t after;  // seconds since the first run
    bool check_all;
    std::vector<std::string> due;
  } cases[] = {
      {kDay - kSlack - 1, false, {"Always"}},  // not yet
      {kDay - kSlack, false, {"Always", "News"}},
      {2 * kDay, true, {"Always", "News", "Weekly"}},  // /c+ checks what is not due
      {4 * kDay, false, {"Always", "News"}},           // ... and that counted as a check
      {5 * kDay, false, {"Always", "News", "Weekly"}},
  };
  for (const char* mode : kFetchModes) {
    SCOPED_TRACE(std::string("header: ") + mode);
    std::string text = std::string("SAVE_DIR = C:\\PAGES\r\n") + mode;
    for (size_t i = 0; i < kPages.size(); ++i)
      text += "@" + kPages[i] + "\r\nURL = http://127.0.0.1/" + kPages[i] +
              "\r\nSAVE_FILE = " + kPages[i] + ".HTM\r\n" + kIntervals[i];
    spit(drive_.host("NET/ZEB.INI"), text);
    ASSERT_EQ(check(kMay2024).status, 0);
    ASSERT_EQ(fetched(), kPages);
    for (const auto& c : cases) {
      SCOPED_TRACE("seconds after the first run: " + std::to_string(c.after));
      const std::string before = settings();
      Outcome run = check(kMay2024 + c.after, c.check_all);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(fetched(), c.due);
      const std::string after = settings();
      for (const std::string& name : kPages) {
        bool due = std::find(c.due.begin(), c.due.end(), name) != c.due.end();
        if (due) {
          EXPECT_NE(block_of(after, name).find(last_check_line(kMay2024 + c.after)),
                    std::string::npos)
              << block_of(after, name);
        } else {
          EXPECT_EQ(block_of(after, name), block_of(before, name));
        }
      }
    }
  }
}

TEST_F(ClockedRunTest, TheLastCheckIsJudgedAcrossThe32BitWrap) {
  // !LAST_CHECK holds 32 bits: past 2038 the check of a minute ago is
  // the wrapped value, and the page is not due; the check of 30 days
  // (less the slack) ago makes it due.
  struct {
    int64_t ago;
    bool due;
  } cases[] = {{60, false}, {30 * kDay - kSlack - 1, false}, {30 * kDay - kSlack, true}};
  for (const char* mode : kFetchModes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("header: ") + mode + " ago " + std::to_string(c.ago));
      const std::string block =
          "@News\r\nURL = http://127.0.0.1/news.htm\r\nSAVE_FILE = NEWS.HTM\r\n"
          "INTERVAL = 30\r\n" +
          last_check_line(kLeapDay2040 - c.ago);
      spit(drive_.host("NET/ZEB.INI"), std::string("SAVE_DIR = C:\\PAGES\r\n") + mode + block);
      Outcome run = check(kLeapDay2040);
      EXPECT_EQ(run.status, 0) << run.err;
      if (!c.due) {
        EXPECT_EQ(run.out, expected("NOTHING_DUE") + expected("BYE"));
        EXPECT_TRUE(fetched().empty());
        EXPECT_EQ(block_of(settings(), "News"), block);
        continue;
      }
      EXPECT_EQ(fetched(), std::vector<std::string>{"news.htm"});
      std::string news = block_of(settings(), "News");
      EXPECT_NE(news.find(last_check_line(kLeapDay2040)), std::string::npos) << news;
      EXPECT_NE(news.find(";" + last_check_line(kLeapDay2040 - c.ago)), std::string::npos) << news;
    }
  }
}

TEST_F(ClockedRunTest, TheListsCarryTheDateOfTheRunInFullPastTheWrap) {
  struct {
    int64_t now;
    const char* date;  // as the lists show it, Japan time
  } cases[] = {
      {kMay2024, "2024/05/01 21:00"},
      {2147483647, "2038/01/19 12:14"},  // the last second of the signed 32 bits
      {kLeapDay2040, "2040/03/01 00:30"},
      {4294967296LL, "2106/02/07 15:28"},  // 32 bits wrapped round to 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.date);
    spit(drive_.host("NET/ZEB.INI"),
         "SAVE_DIR = C:\\PAGES\r\n@News\r\nURL = http://127.0.0.1/news.htm\r\n"
         "SAVE_FILE = NEWS.HTM\r\n");
    // A page new to the run, so that the lists are made afresh.
    std::filesystem::remove_all(drive_.host("PAGES"));
    drive_.make_directory("PAGES");
    Outcome run = check(c.now);
    EXPECT_EQ(run.status, 0) << run.err;
    // The run read the clock the lists' date came from.
    RunClock clock = read_run_clock();
    EXPECT_EQ(clock.run_seconds, c.now);
    EXPECT_STREQ(clock.run_time_text, c.date);
    EXPECT_NE(settings().find(last_check_line(c.now)), std::string::npos);
    for (const char* list : {"PAGES/ZEB_LINK.HTM", "PAGES/ZEB_NEW.HTM"}) {
      std::string text = slurp(drive_.host(list));
      EXPECT_NE(text.find(std::string(": ") + c.date + "<BR>"), std::string::npos) << list << "\n"
                                                                                   << text;
    }
  }
}

TEST_F(ClockedRunTest, ANewPageWithoutADateTakesTheRunsOwnTime) {
  // A page judged by its content, new, that came with neither
  // Last-modified nor Date: its block records the run's own time, in
  // full past the wrap.
  spit(drive_.host("FETCHER/header"), "HTTP/1.1 200 OK\r\n\r\n");
  struct {
    int64_t now;
    const char* http_date;
  } cases[] = {
      {kMay2024, "Wed, 01 May 2024 12:00:00 GMT"},
      {kLeapDay2040, "Wed, 29 Feb 2040 15:30:00 GMT"},
  };
  for (const char* mode : kFetchModes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string("header: ") + mode + c.http_date);
      std::filesystem::remove_all(drive_.host("PAGES"));
      drive_.make_directory("PAGES");
      spit(drive_.host("NET/ZEB.INI"), std::string("SAVE_DIR = C:\\PAGES\r\n") + mode +
                                           "@News\r\nURL = http://127.0.0.1/news.htm\r\n"
                                           "SAVE_FILE = NEWS.HTM\r\nCHANGE = CONTENT\r\n");
      Outcome run = check(c.now);
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_NE(settings().find(std::string("!LAST_MODIFIED = ") + c.http_date + "\r\n"),
                std::string::npos)
          << settings();
    }
  }
}

}  // namespace
