// The check run in the test's own process, its pages fetched by the fake
// fetcher: the verdict of each page, the order of the results, the
// limits of fetches at once, failures that stop or are passed over, and
// a fetcher that cannot be believed, in every fetch mode.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "expected.h"
#include "fake_fetcher.h"
#include "platform/dos_env.h"
#include "report/report.h"
#include "settings/settings.h"
#include "support/sjis.h"
#include "temp_drive.h"

namespace {

// How the run fetches: through one fetcher for many orders, through a
// program for each page, or one page at a time as its turn comes.
struct Mode {
  const char* name;
  int fetch_ahead;
  bool many_orders;
};
const Mode kModes[] = {
    {"many orders", 4, true}, {"a program a page", 4, false}, {"in turn", 1, false}};

// A text answer of the header and body, its order failing with status
// or ending only after stall waits.
const std::string kText = FakeAnswer().header;
FakeAnswer answer(const std::string& header, const std::string& body, int status = 0,
                  int stall = 0) {
  FakeAnswer a;
  a.header = header;
  a.body = body;
  a.status = status;
  a.stall = stall;
  return a;
}

// The time the runs take as theirs: 2027-01-01 00:00 UTC.
constexpr int64_t kNow = 1798761600;
constexpr int64_t kDay = 86400;

struct RunResult {
  int status;
  std::string out;
  std::string err;
};

class CheckRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"NET", "PAGES", "TEMP"}) drive_.make_directory(dir);
    setenv("TEMP", "C:\\TEMP", 1);
  }
  void TearDown() override { unsetenv("TEMP"); }

  // A settings file of count pages, page i on host "h<i % hosts>", with
  // the header lines given before, and no page stored yet.
  void write_pages(const Mode& mode, int count, const std::string& header = "", int hosts = 3) {
    std::filesystem::remove_all(drive_.host("PAGES"));
    drive_.make_directory("PAGES");
    std::string text =
        "SAVE_DIR = C:\\PAGES\nFETCH_AHEAD = " + std::to_string(mode.fetch_ahead) + "\n" + header;
    for (int i = 0; i < count; ++i) text += block(i, url(i, hosts));
    spit(drive_.host("NET/ZEB.INI"), crlf(text));
    fetcher_.many_orders = mode.many_orders;
  }
  static std::string url_on(int i, const std::string& host) {
    return "http://" + host + ".test/p" + std::to_string(i) + ".txt";
  }
  static std::string url(int i, int hosts = 3) {
    return url_on(i, "h" + std::to_string(i % hosts));
  }
  static std::string block(int i, const std::string& url) {
    return "@Page " + std::to_string(i) + "\nURL = " + url + "\nSAVE_FILE = P" + std::to_string(i) +
           ".TXT\n";
  }

  // One check run as a fresh program makes it.
  RunResult check(bool report = false, int64_t now = kNow) {
    SettingsFile settings = settings_file_at("C:\\NET\\ZEB.INI");
    PageEntry entry = kDefaultPageEntry;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = run_check(settings, &entry, {false, report, &fetcher_, now});
    std::string out = testing::internal::GetCapturedStdout();
    return {status, out, testing::internal::GetCapturedStderr()};
  }

  std::string settings() const { return slurp(drive_.host("NET/ZEB.INI")); }
  // The lines of page i's block, from its start line up to the next block.
  std::string block_of(int i) const {
    std::string text = settings();
    size_t start = text.find("@Page " + std::to_string(i) + "\r\n");
    if (start == std::string::npos) return "<no block>";
    size_t end = text.find("\r\n@", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end + 2 - start);
  }
  bool checked(int i) const { return block_of(i).find("!LAST_CHECK") != std::string::npos; }
  std::string stored(int i) const {
    std::string path = "PAGES/P" + std::to_string(i) + ".TXT";
    return drive_.exists(path) ? slurp(drive_.host(path)) : "<none>";
  }

  TempDrive drive_;
  FakeFetcher fetcher_;
  NullStdin null_stdin_;
};

constexpr char kOld[] = "Mon, 01 Feb 1999 00:00:00 GMT";
constexpr char kNew[] = "Tue, 02 Feb 1999 00:00:00 GMT";

// Whether a page changed, by each CHANGE rule, from what the server
// answered against what the block and the stored copy hold.
TEST_F(CheckRunTest, VerdictsUnderBothChangeRules) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
  struct {
    const char* rule;
    std::string header;
    const char* body;
    bool updated;
    const char* recorded;  // the block's !LAST_MODIFIED after, empty for none
  } cases[] = {
      // By date: a new date on new bytes is an update; the same date is
      // none whatever the bytes; a new date on the stored bytes only
      // records the date.
      {"LAST_MODIFIED", ok + "Last-Modified: " + kNew + "\r\n", "new\r\n", true, kNew},
      {"LAST_MODIFIED", ok + "Last-Modified: " + kOld + "\r\n", "new\r\n", false, kOld},
      {"LAST_MODIFIED", ok + "Last-Modified: " + kNew + "\r\n", "old\r\n", false, kNew},
      {"LAST_MODIFIED", "HTTP/1.1 304 Not Modified\r\n", "", false, kOld},
      // By content: new text is an update whatever the date says; the
      // same text with a new date records the date.
      {"CONTENT", ok + "Last-Modified: " + kOld + "\r\n", "new\r\n", true, kOld},
      {"CONTENT", ok + "Last-Modified: " + kNew + "\r\n", "old\r\n", false, kNew},
      {"CONTENT", ok, "old\r\n", false, kOld},
      // A part of a page is never a new version.
      {"CONTENT", "HTTP/1.1 206 Partial Content\r\n", "new\r\n", false, kOld},
  };
  for (const Mode& mode : kModes) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode.name) + " " + c.rule + " " + c.header + c.body);
      write_pages(mode, 1, std::string("CHANGE = ") + c.rule + "\n");
      spit(drive_.host("NET/ZEB.INI"), settings() + "!LAST_MODIFIED = " + kOld + "\r\n");
      spit(drive_.host("PAGES/P0.TXT"), "old\r\n");
      fetcher_.answers[url(0)] = answer(c.header, c.body);
      RunResult run = check();
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(stored(0), c.updated ? c.body : "old\r\n");
      EXPECT_EQ(drive_.exists("PAGES/P0.BAK"), c.updated);
      EXPECT_EQ(run.out.find(expected("UPDATED_COUNT", {"1"})) != std::string::npos, c.updated)
          << run.out;
      EXPECT_NE(block_of(0).find(std::string("!LAST_MODIFIED = ") + c.recorded + "\r\n"),
                std::string::npos)
          << block_of(0);
      std::remove(drive_.host("PAGES/P0.BAK").c_str());
    }
  }
}

// Orders that end in any order: each page's answer is its own, and the
// results go into the blocks in file order.
TEST_F(CheckRunTest, OrdersEndingOutOfOrderKeepEachPagesAnswer) {
  for (const Mode& mode : kModes) {
    for (bool newest_first : {false, true}) {
      SCOPED_TRACE(std::string(mode.name) + (newest_first ? " newest first" : " oldest first"));
      fetcher_ = FakeFetcher();
      fetcher_.newest_first = newest_first;
      write_pages(mode, 12);
      // Some pages stall, so that those after them end first.
      for (int i : {0, 5, 6})
        fetcher_.answers[url(i)] = answer(kText, "page " + url(i) + "\r\n", 0, 7);
      RunResult run = check();
      EXPECT_EQ(run.status, 0) << run.err;
      for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(stored(i), "page " + url(i) + "\r\n") << i;
        EXPECT_TRUE(checked(i)) << i;
      }
      EXPECT_NE(run.out.find(expected("UPDATED_COUNT", {"12"})), std::string::npos) << run.out;
      if (mode.fetch_ahead == 1) {
        EXPECT_EQ(fetcher_.run_in_turn.size(), 12u);
        EXPECT_TRUE(fetcher_.started.empty());
      } else {
        EXPECT_EQ(fetcher_.started.size(), 12u);
        EXPECT_LE(fetcher_.most_under_way, mode.fetch_ahead);
      }
    }
  }
}

// No more than four fetches go to one host at once; the pages of other
// hosts are fetched meanwhile.
TEST_F(CheckRunTest, NoMoreThanFourFetchesGoToOneHost) {
  for (const Mode& mode : {kModes[0], kModes[1]}) {
    SCOPED_TRACE(mode.name);
    fetcher_ = FakeFetcher();
    // Twenty pages of one host first, then ten of another.
    std::string text = "SAVE_DIR = C:\\PAGES\nFETCH_AHEAD = 8\n";
    for (int i = 0; i < 30; ++i) text += block(i, url_on(i, i < 20 ? "h0" : "h1"));
    spit(drive_.host("NET/ZEB.INI"), crlf(text));
    fetcher_.many_orders = mode.many_orders;
    RunResult run = check(true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fetcher_.most_to_host["h0.test"], 4);
    EXPECT_EQ(fetcher_.most_to_host["h1.test"], 4);
    EXPECT_EQ(fetcher_.most_under_way, 8) << "the other host's pages went with the first's";
    for (int i = 0; i < 30; ++i) EXPECT_TRUE(checked(i)) << i;
  }
}

// A page that cannot be fetched stops the run under ON_ERROR = STOP,
// the pages before it recorded and none after; under CONTINUE the run
// goes on and names it at its end.
TEST_F(CheckRunTest, AFailedPageStopsTheRunOrIsPassedOver) {
  for (const Mode& mode : kModes) {
    for (bool go_on : {false, true}) {
      SCOPED_TRACE(std::string(mode.name) + (go_on ? " CONTINUE" : " STOP"));
      fetcher_ = FakeFetcher();
      write_pages(mode, 6, go_on ? "ON_ERROR = CONTINUE\n" : "");
      fetcher_.answers[url(2)] = answer(kText, "", 1);
      RunResult run = check();
      EXPECT_EQ(run.status, go_on ? 2 : 3);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(checked(i), i < 2 || (go_on && i != 2)) << i;
      EXPECT_EQ(stored(2), "<none>");
      if (go_on) {
        EXPECT_EQ(run.err, expected("FETCHER_FAILED_PAGE") + expected("PAGES_NOT_FETCHED", {"1"}) +
                               expected("PAGE_NOT_FETCHED", {"Page 2", url(2)}));
      } else {
        EXPECT_EQ(run.err, expected("FETCHER_FAILED_PAGE") + expected("FETCH_FAILED"));
        // The fetches started ahead of the stop are ended, not waited for.
        if (mode.fetch_ahead > 1) {
          EXPECT_GT(fetcher_.aborted, 0);
        }
      }
    }
  }
}

// A block far ahead that cannot be read is said in its turn, after the
// pages before it were checked and recorded.
TEST_F(CheckRunTest, ABlockThatFailsFarAheadFailsInItsTurn) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    fetcher_ = FakeFetcher();
    write_pages(mode, 40);
    std::string text = settings();
    size_t at = text.find("@Page 30\r\n");
    text.insert(at + 10, "INTERVAL = -1\r\n");
    spit(drive_.host("NET/ZEB.INI"), text);
    // The first page is slow: the queue reads far ahead while it waits.
    fetcher_.answers[url(0)] = answer(kText, "first\r\n", 0, 50);
    RunResult run = check();
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, expected("INTERVAL_RANGE", {"24855", "INTERVAL = -1"}) +
                           expected("SETTINGS_READ_FAILED"));
    for (int i = 0; i < 40; ++i) EXPECT_EQ(checked(i), i < 30) << i;
    EXPECT_EQ(stored(0), "first\r\n");
  }
}

// A block line with a key ZEB does not know (a newer version's, a typo)
// is passed over and said in the page's turn, once, on the error stream:
// the run goes on, and a report run's mail names it too.
TEST_F(CheckRunTest, AnUnknownKeyInABlockIsSaidInItsTurnAndPassedOver) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    for (bool report : {false, true}) {
      fetcher_ = FakeFetcher();
      write_pages(mode, 12);
      std::string text = settings();
      size_t at = text.find("@Page 9\r\n");
      text.insert(at + 9, "SELEKT = #price\r\n");
      spit(drive_.host("NET/ZEB.INI"), text);
      fetcher_.answers[url(0)] = answer(kText, "first\r\n", 0, 50);
      RunResult run = check(report);
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, expected("UNKNOWN_BLOCK_KEY", {"SELEKT", "SELEKT = #price"}));
      for (int i = 0; i < 12; ++i) EXPECT_TRUE(checked(i)) << i;
      EXPECT_NE(block_of(9).find("SELEKT = #price\r\n"), std::string::npos) << block_of(9);
    }
  }
}

// Through one fetcher for many orders the queue reaches far ahead while
// a page is waited for; a program for each page holds it shorter.
TEST_F(CheckRunTest, ManyOrdersReachFartherAhead) {
  for (const Mode& mode : {kModes[0], kModes[1]}) {
    SCOPED_TRACE(mode.name);
    fetcher_ = FakeFetcher();
    write_pages(mode, 300, "", 100);
    fetcher_.answers[url(0, 100)] = answer(kText, "slow\r\n", 0, 400);
    RunResult run = check(true);
    EXPECT_EQ(run.status, 0) << run.err;
    if (mode.many_orders) {
      EXPECT_GT(fetcher_.highest_slot, kMaxPagesAheadOfPrograms);
    } else {
      EXPECT_LE(fetcher_.highest_slot, kMaxPagesAheadOfPrograms);
    }
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(checked(i)) << i;
  }
}

// A fetcher that takes no order has each page fetched in its turn; one
// that says done of an order it did not carry out, or that cannot be
// believed, fails that page alone.
TEST_F(CheckRunTest, ABrokenOrLyingFetcherFailsOnlyWhatItLiedAbout) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    fetcher_ = FakeFetcher();
    fetcher_.broken = true;
    write_pages(mode, 5);
    RunResult run = check();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fetcher_.run_in_turn.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(stored(i), "page " + url(i) + "\r\n");

    fetcher_ = FakeFetcher();
    write_pages(mode, 5, "ON_ERROR = CONTINUE\n");
    FakeAnswer lie;
    lie.write = false;
    fetcher_.answers[url(1)] = lie;
    FakeAnswer untrusted;
    untrusted.status = kFetcherUntrusted;
    fetcher_.answers[url(3)] = untrusted;
    run = check();
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.find(expected_start("FETCHER_WROTE_NO_HEADER")), 0u) << run.err;
    if (mode.fetch_ahead > 1) {
      EXPECT_NE(run.err.find(expected("FETCHER_UNTRUSTED")), std::string::npos) << run.err;
    }
    for (int i = 0; i < 5; ++i) EXPECT_EQ(checked(i), i != 1 && i != 3) << i;
    EXPECT_EQ(stored(1), "<none>");
    EXPECT_EQ(stored(3), "<none>");
  }
}

// A run takes the time it is given: a page with an INTERVAL is due again
// only once that many days passed since the check it records, and an
// update that brought no date is recorded with the run's.
TEST_F(CheckRunTest, TheRunsTimeDecidesWhatIsDueAndDatesAnUpdate) {
  for (const Mode& mode : kModes) {
    SCOPED_TRACE(mode.name);
    fetcher_ = FakeFetcher();
    write_pages(mode, 1, "CHANGE = CONTENT\n");
    spit(drive_.host("NET/ZEB.INI"), settings() + "INTERVAL = 2\r\n");
    fetcher_.answers[url(0)] = answer("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n", "a\r\n");
    RunResult run = check(false, kNow);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(block_of(0).find("!LAST_MODIFIED = Fri, 01 Jan 2027 00:00:00 GMT\r\n"),
              std::string::npos)
        << block_of(0);

    fetcher_.answers[url(0)].body = "b\r\n";
    for (int64_t later : {kDay, 2 * kDay - 3 * 3600}) {
      run = check(false, kNow + later);
      EXPECT_NE(run.out.find(expected("NOTHING_DUE")), std::string::npos) << later;
      EXPECT_EQ(stored(0), "a\r\n");
    }
    run = check(false, kNow + 2 * kDay);
    EXPECT_EQ(stored(0), "b\r\n");
    EXPECT_NE(block_of(0).find("!LAST_MODIFIED = Sun, 03 Jan 2027 00:00:00 GMT\r\n"),
              std::string::npos)
        << block_of(0);
  }
}

// What a fetch, a store's record or a view fails with comes back to the
// caller, which prints it in the page's turn; the step itself prints
// nothing. A failure that has never been said keeps its reason unsaid.
TEST_F(CheckRunTest, EveryStepsFailureComesBackUnprinted) {
  PageEntry page = kDefaultPageEntry;
  copy_text(page.name, sizeof page.name, "Page");
  copy_text(page.url, sizeof page.url, url(0).c_str());
  copy_text(page.save_dir, sizeof page.save_dir, "C:\\PAGES\\");
  page.save_dir_end = page.save_dir + std::strlen(page.save_dir);
  SettingsFile settings = settings_file_at("C:\\NET\\ZEB.INI");
  const std::string journal = "C:\\NET\\ZEB.$JN";
  WorkDirectory work = {};

  // The fetch of a page started ahead and finished in its turn, or
  // fetched in its turn; the answer's header is named by slot 0's name.
  const std::string too_long =
      "HTTP/1.1 200 OK\r\nLast-Modified: " + std::string(200, 'x') + "\r\n";
  FakeAnswer lie;
  lie.write = false;
  const struct {
    const char* what;
    FakeAnswer answer;
    const char* key;
  } fetches[] = {
      {"a fetcher that failed", answer(kText, "", 1), "FETCHER_FAILED_PAGE"},
      {"one not believed", answer(kText, "", kFetcherUntrusted), "FETCHER_UNTRUSTED"},
      {"one that wrote no header", lie, "FETCHER_WROTE_NO_HEADER"},
      {"one that wrote an empty header", answer("", "body"), "FETCHER_WROTE_NO_HEADER"},
      {"a Last-modified too long", answer(too_long, "body"), "LAST_MODIFIED_TOO_LONG"},
  };
  for (const auto& c : fetches) {
    for (bool started : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (started ? ", started ahead" : ", in turn"));
      work = {};
      fetcher_ = FakeFetcher();
      fetcher_.answers[page.url] = c.answer;
      int number = started ? 3 : 0;
      WorkSlot slot;
      ASSERT_TRUE(work_slot(work, number, &slot).ok());
      char new_last_modified[kLastModifiedSize] = "";
      FetchAnswer fetched;
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      Status status = started ? start_fetch(work, fetcher_, &page, number) : Status{};
      EXPECT_TRUE(status.ok()) << status.text;
      status = finish_fetch(fetcher_, &page, slot, started, true, new_last_modified, &fetched);
      std::string err = testing::internal::GetCapturedStderr();
      std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(err, "");
      EXPECT_EQ(out, "");  // announced already
      std::string key = c.key;
      std::string message = key == "FETCHER_FAILED_PAGE" ? expected(c.key)
                            : key == "FETCHER_UNTRUSTED" ? expected(c.key)
                                                         : expected(c.key, {slot.shown_header});
      EXPECT_EQ(status.text, message);
      EXPECT_EQ(status.unsaid, "");
      remove_work_files(work);
    }
  }

  // The other steps, each failing for one reason; unsaid_end, when not
  // empty, is the end of a reason that names a path of the run's own.
  BlockResult result = {};
  const std::string far_target(4000, 'T');
  const struct {
    const char* what;
    std::function<Status()> step;
    std::string text;
    std::string unsaid;
    std::string unsaid_end;
  } steps[] = {
      {"a slot out of range",
       [&] {
         WorkSlot slot;
         return work_slot(work, kMaxWorkSlot + 1, &slot);
       },
       "", expected("WORK_SLOT_OUT_OF_RANGE", {std::to_string(kMaxWorkSlot + 1), "1024"}), ""},
      {"a work directory that cannot be made",
       [&] {
         setenv("TEMP", "C:\\MISSING", 1);
         Status status = make_work_directory(work);
         setenv("TEMP", "C:\\TEMP", 1);
         return status;
       },
       expected("WORK_DIR_FAILED", {"C:\\MISSING\\"}), "", ""},
      {"a run's marker that cannot be written",
       [&] {
         dos_fail_writes_after(0);
         Status status = make_work_directory(work);
         dos_reset_faults();
         return status;
       },
       "", "<C:\\TEMP\\ZEB", expected("WRITE_FAILED", {"\\_ZEBRUN_.$$$"}).substr(1)},
      {"a journal record too long",
       [&] { return journal_store(settings, result, far_target.c_str(), false); }, "",
       expected("JOURNAL_RECORD_TOO_LONG", {journal}), ""},
      {"a journal that cannot be opened",
       [&] {
         drive_.make_directory("NET/ZEB.$JN");
         Status status = journal_store(settings, result, "C:\\PAGES\\P0.TXT", false);
         std::filesystem::remove(drive_.host("NET/ZEB.$JN"));
         return status;
       },
       expected("CANNOT_OPEN", {journal}), "", ""},
      {"a report to view that is not there", [&] { return launch_viewer(&page, kReportLink); },
       expected("REPORT_MISSING", {"C:\\PAGES\\ZEB_LINK.HTM"}), "", ""},
  };
  for (const auto& c : steps) {
    SCOPED_TRACE(c.what);
    work = {};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Status status = c.step();
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, "");
    EXPECT_FALSE(status.ok());
    EXPECT_EQ(status.text, c.text);
    EXPECT_TRUE(status.unsaid.starts_with(c.unsaid)) << status.unsaid;
    EXPECT_TRUE(status.unsaid.ends_with(c.unsaid_end)) << status.unsaid;
    if (c.unsaid_end.empty()) {
      EXPECT_EQ(status.unsaid, c.unsaid);
    }
    EXPECT_TRUE(remove_work_files(work).ok());
  }
  EXPECT_EQ(std::filesystem::is_empty(drive_.host("TEMP")), true) << "no work directory is left";
}

}  // namespace
