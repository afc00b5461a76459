// A whole check run with the platform's writes failing from the first,
// the second, ... write on, as on a disk that fills up at any point of the
// run: the settings update, the page store and the link lists each meet
// it. Every such run says what failed and ends with its outcome; the
// settings file and the page copies that were there are not lost or cut
// short; and the next run completes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "expected.h"
#include "platform/dos_env.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/sjis.h"
#include "temp_drive.h"

namespace {

using Files = std::map<std::string, std::string>;

constexpr int kPages = 2;
const char* const kDates[] = {"Mon, 01 Feb 1999 00:00:00 GMT", "Tue, 02 Feb 1999 00:00:00 GMT",
                              "Wed, 03 Feb 1999 00:00:00 GMT"};

// What the stand-in fetcher answers every URL with: a page that names the
// URL and the Last-modified value of FETCH_LAST_MODIFIED.
std::string page_body(int i, const char* date) {
  return "<HTML>\r\nhttp://127.0.0.1/p" + std::to_string(i) + ".htm " + date + "\r\n</HTML>\r\n";
}

const std::string kNotSaved = expected_start("PAGE_NOT_SAVED");
const std::string kListNotWritten[] = {
    expected("WRITE_FAILED", {"C:\\PAGES\\ZEB_LINK.HTM"}),
    expected("WRITE_FAILED", {"C:\\PAGES\\ZEB_NEW.HTM"}),
    expected("WRITE_FAILED", {"C:\\PAGES\\ZEB_DIFF.HTM"}),
    expected("WRITE_FAILED", {"C:\\PAGES\\ZEB_FEED.XML"}),
};
const std::string kOutcomes[] = {
    expected("FETCH_FAILED"),
    expected("LINK_LIST_FAILED"),
    expected("SETTINGS_UPDATE_FAILED"),
};

// The settings file with the time of every active !LAST_CHECK line left
// out, so that files of runs in different seconds compare.
std::string without_times(const std::string& settings) {
  static const std::string kKey = "!LAST_CHECK = ";
  std::string out;
  size_t start = 0;
  while (start < settings.size()) {
    size_t end = settings.find('\n', start);
    end = end == std::string::npos ? settings.size() : end + 1;
    std::string line = settings.substr(start, end - start);
    out += line.rfind(kKey, 0) == 0 ? kKey + "*\r\n" : line;
    start = end;
  }
  return out;
}

// The header and the blocks of a settings file, each block from its line
// beginning with '@' to the next one.
std::vector<std::string> blocks_of(const std::string& settings) {
  std::vector<std::string> parts(1);
  size_t start = 0;
  while (start < settings.size()) {
    size_t end = settings.find('\n', start);
    end = end == std::string::npos ? settings.size() : end + 1;
    if (settings[start] == '@') parts.emplace_back();
    parts.back() += settings.substr(start, end - start);
    start = end;
  }
  return parts;
}

class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"NET", "PAGES", "BIN", "TEMP"}) drive_.make_directory(dir);
    install_stand_in("httpget.exe", drive_.host("BIN/httpget.exe"));
    saved_path_ = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", (drive_.host("BIN") + ":" + saved_path_).c_str(), 1);
    setenv("TEMP", "C:\\TEMP", 1);
  }
  void TearDown() override {
    dos_reset_faults();
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("TEMP");
    unsetenv("FETCH_LAST_MODIFIED");
  }

  // One check run as a fresh program makes it, its writes failing after
  // the first `writes` (-1: none fails). Returns what it printed on the
  // error stream.
  std::string check(const char* date, long writes = -1) {
    setenv("FETCH_LAST_MODIFIED", date, 1);
    SettingsFile settings = settings_file_at("C:\\NET\\ZEB.INI");
    PageEntry entry = kDefaultPageEntry;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    dos_fail_writes_after(writes);
    run_check(settings, &entry, false, false);
    dos_fail_writes_after(-1);
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }

  Files files() const {
    Files found;
    for (const char* dir : {"NET", "PAGES"}) {
      for (const auto& e : std::filesystem::directory_iterator(drive_.host(dir)))
        found[std::string(dir) + "/" + e.path().filename().string()] = slurp(e.path().string());
    }
    return found;
  }
  void restore(const Files& state) const {
    for (const char* dir : {"NET", "PAGES"}) {
      for (const auto& e : std::filesystem::directory_iterator(drive_.host(dir)))
        std::filesystem::remove_all(e.path());
    }
    for (const auto& [name, data] : state) spit(drive_.host(name), data);
  }

  TempDrive drive_;
  std::string saved_path_;
  NullStdin null_stdin_;
};

TEST_F(FullDiskTest, NoWriteThatFailsLosesWhatWasThere) {
  std::string settings = "SAVE_DIR = C:\\PAGES\r\n";
  for (int i = 0; i < kPages; ++i) {
    std::string n = std::to_string(i);
    settings += "@Page " + n + "\r\nURL = http://127.0.0.1/p" + n + ".htm\r\nSAVE_FILE = P" + n +
                ".HTM\r\n";
  }
  spit(drive_.host("NET/ZEB.INI"), settings);
  // Before: every page stored twice, so each has its .BAK.
  ASSERT_EQ(check(kDates[0]), "");
  ASSERT_EQ(check(kDates[1]), "");
  const Files before = files();
  ASSERT_EQ(check(kDates[2]), "");
  const std::vector<std::string> old_blocks = blocks_of(without_times(before.at("NET/ZEB.INI")));
  const std::vector<std::string> new_blocks = blocks_of(without_times(files().at("NET/ZEB.INI")));
  ASSERT_EQ(old_blocks.size(), kPages + 1u);

  bool completed = false;
  for (long writes = 0; !completed && writes < 500; ++writes) {
    SCOPED_TRACE("writes before the failure: " + std::to_string(writes));
    restore(before);
    std::string err = check(kDates[2], writes);
    completed = err.empty();

    // What failed was said, and the run ended with its outcome; or it
    // went on after a page it could not store, or its loop was done and
    // a list could not be closed.
    if (!completed) {
      size_t last_line = err.rfind('\n', err.size() - 2);
      std::string last = err.substr(last_line == std::string::npos ? 0 : last_line + 1);
      bool outcome = last.rfind(kNotSaved, 0) == 0;
      for (const std::string& list : kListNotWritten) outcome = outcome || last == list;
      for (const std::string& o : kOutcomes) outcome = outcome || last == o;
      EXPECT_TRUE(outcome) << err;
    }

    // The settings file is whole: as before, with the blocks of some
    // pages rewritten as a run with room rewrites them.
    Files now = files();
    ASSERT_EQ(now.count("NET/ZEB.INI"), 1u) << err;
    std::string found = without_times(now.at("NET/ZEB.INI"));
    bool known = false;
    for (int k = 0; k <= kPages && !known; ++k) {
      std::string state = old_blocks[0];
      for (int b = 1; b <= kPages; ++b) state += (b <= k ? new_blocks : old_blocks)[b];
      known = found == state;
    }
    EXPECT_TRUE(known) << err << found;
    if (completed) {
      EXPECT_EQ(blocks_of(found), new_blocks);
    }

    // Every page is the old copy with its old .BAK, or the new one with
    // the old copy as its .BAK.
    for (int i = 0; i < kPages; ++i) {
      std::string page = "PAGES/P" + std::to_string(i);
      std::string stored = now.count(page + ".HTM") ? now.at(page + ".HTM") : "<none>";
      std::string backup = now.count(page + ".BAK") ? now.at(page + ".BAK") : "<none>";
      bool old_pair = stored == page_body(i, kDates[1]) && backup == page_body(i, kDates[0]);
      bool new_pair = stored == page_body(i, kDates[2]) && backup == page_body(i, kDates[1]);
      EXPECT_TRUE(old_pair || new_pair) << page << "\n" << stored << backup << err;
    }

    // With the disk working again, the next run completes.
    EXPECT_EQ(check(kDates[2]), "");
  }
  EXPECT_TRUE(completed) << "the run never had writes enough";
}

}  // namespace
