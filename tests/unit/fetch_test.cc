// Fetching a page on a temporary drive. A stand-in fetcher
// (a shell script named httpget.exe on PATH) records what it was handed
// and answers with chosen files and exit code, to reach every branch; the
// real fetcher is tested against a real server in test_httpget.py.
#include "fetch/fetch.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "expected.h"
#include "platform/dos.h"
#include "platform/dos_env.h"
#include "settings/settings.h"
#include "support/messages.h"
#include "support/sjis.h"
#include "temp_drive.h"

namespace {

const std::string kFetcherFailed = expected("FETCHER_FAILED_PAGE");
const std::string kHeaderMissing = expected_start("RESPONSE_HEADER_MISSING");
std::string cannot_open(const std::string& path) { return expected("CANNOT_OPEN", {path}); }
const std::string kNoWorkDir = expected_start("WORK_DIR_FAILED");
const std::string kWorkPathTooLong = expected_start("WORK_PATH_TOO_LONG");
const std::string kWorkDirLineEnd = expected_start("WORK_DIR_LINE_END");
const std::string kValueTooLong = expected_start("LAST_MODIFIED_TOO_LONG");
const std::string kNoHeaderWritten = expected_start("FETCHER_WROTE_NO_HEADER");

// The stand-in fetcher answers from CTL: CTL/header and CTL/body (when
// present) become the files the order names, CTL/status is its exit
// status, and CTL/args, CTL/order.seen and CTL/request.seen keep what it
// was given.

void set_or_unset(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

struct Printed {
  int result;
  std::string out;
  std::string err;
};

class FetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = getenv("PATH") != nullptr ? getenv("PATH") : "/usr/bin:/bin";
    for (const char* dir : {"TEMP", "TMP", "NET", "BIN", "CTL", "SAVE"}) drive_.make_directory(dir);
    install_stand_in("httpget.exe", drive_.host("BIN/httpget.exe"));
    setenv("PATH", (drive_.host("BIN") + ":" + saved_path_).c_str(), 1);
    setenv("FETCHER_CONTROL", drive_.host("CTL").c_str(), 1);
    setenv("TEMP", "C:\\TEMP", 1);
    setenv("CLICOLOR_FORCE", "1", 1);  // the lines are compared with their colour
    unsetenv("TMP");
    unsetenv("TMPDIR");
    work_ = {};

    entry_ = kDefaultPageEntry;
    copy_text(entry_.name, sizeof entry_.name, "Example \x95\x5c page");  // 表
    copy_text(entry_.url, sizeof entry_.url, "http://127.0.0.1/index.htm");
    copy_text(entry_.save_dir, sizeof entry_.save_dir, "C:\\SAVE\\");
    entry_.save_dir_end = entry_.save_dir + std::strlen(entry_.save_dir);
  }

  void TearDown() override {
    dos_reset_faults();
    remove_work_files(work_);
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("FETCHER_CONTROL");
    unsetenv("TEMP");
    unsetenv("CLICOLOR_FORCE");
  }

  // What the stand-in answers with: a response header (none when null),
  // a body and an exit code.
  void answer(const char* header, const std::string& body = "", int code = 0) {
    std::filesystem::remove(drive_.host("CTL/header"));
    if (header != nullptr) spit(drive_.host("CTL/header"), header);
    spit(drive_.host("CTL/body"), body);
    spit(drive_.host("CTL/status"), std::to_string(code));
  }

  // A fetch in turn; err is what its failure says, which it leaves to
  // its caller to print: it prints nothing of it itself.
  Printed fetch() {
    std::memset(new_last_modified_, 0, sizeof new_last_modified_);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Status status = fetch_page(work_, &entry_, new_last_modified_, &answer_);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    return {status.ok() ? 0 : -1, out, status.text};
  }

  // The work files of slot 0, once a fetch made the run's directory.
  WorkSlot slot0() {
    WorkSlot slot;
    EXPECT_TRUE(work_slot(work_, 0, &slot).ok());
    return slot;
  }

  // The private directory that the work paths lie in, as a DOS path.
  std::string private_dir() {
    std::string order = order_path(slot0());
    return order.substr(0, order.size() - std::strlen("\\_ORDER_.$$$"));
  }

  std::string host_of(const std::string& dos) const {
    char host[4096];
    return dos_host_path(dos.c_str(), host, sizeof host) == 0 ? host : "<no host path>";
  }

  int entries_in(const std::string& relative) const {
    int count = 0;
    for (auto& e : std::filesystem::directory_iterator(drive_.host(relative))) (void)e, ++count;
    return count;
  }

  TempDrive drive_;
  std::string saved_path_;
  PageEntry entry_;
  char new_last_modified_[kLastModifiedSize];
  FetchAnswer answer_;
  WorkDirectory work_ = {};  // the run's, as a check run holds it
};

TEST_F(FetchTest, WritesTheOrderAndRequestFilesAndHandsTheOrderOver) {
  const char* stored[] = {"", "Sun, 06 Nov 1994 08:49:37 GMT"};
  for (const char* last_modified : stored) {
    copy_text(entry_.last_modified, sizeof entry_.last_modified, last_modified);
    answer("HTTP/1.0 200 OK\r\n");
    Printed p = fetch();
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.out,
              "\x1b[36mnow checking <Example \x95\x5c page>\n(http://127.0.0.1/index.htm)"
              "\x1b[0m\n");

    std::string dir = private_dir();
    WorkSlot slot = slot0();
    EXPECT_EQ(std::string(slot.order_argument), "@" + dir + "\\_ORDER_.$$$");
    EXPECT_EQ(std::string(slot.request_header), dir + "\\_REQHED_.$$$");
    EXPECT_EQ(std::string(slot.response_header), dir + "\\_RESHED_.$$$");
    EXPECT_EQ(std::string(slot.response_body), dir + "\\_RESBOD_.$$$");
    EXPECT_EQ(slurp(drive_.host("CTL/args")), std::string("1\n") + slot.order_argument + "\n");
    EXPECT_EQ(slurp(drive_.host("CTL/order.seen")),
              "URI: http://127.0.0.1/index.htm\r\n"
              "Request-Header: " +
                  dir +
                  "\\_REQHED_.$$$\r\n"
                  "Response-Header: " +
                  dir +
                  "\\_RESHED_.$$$\r\n"
                  "Response-Entity-Body: " +
                  dir + "\\_RESBOD_.$$$\r\n");
    EXPECT_EQ(
        slurp(drive_.host("CTL/request.seen")),
        std::string("If-Modified-Since: ") + (last_modified[0] ? last_modified : "dmy") + "\r\n");
  }
}

// A compressing server's tag of what it sent ("abc-gzip") is asked for
// with the page's own tag, which is the one such a server matches.
TEST_F(FetchTest, AnEtagIsAskedForAndACompressedOnesPageTagToo) {
  const struct {
    const char* etag;
    const char* asked;
  } cases[] = {
      {"\"abc\"", "\"abc\""},
      {"\"5d-61a2-gzip\"", "\"5d-61a2-gzip\", \"5d-61a2\""},
      {"W/\"5d-gzip\"", "W/\"5d-gzip\", W/\"5d\""},
      {"\"-gzip\"", "\"-gzip\""},  // no tag but the mark
      {"\"abc-gzip\"x", "\"abc-gzip\"x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.etag);
    copy_text(entry_.etag, sizeof entry_.etag, c.etag);
    answer("HTTP/1.0 200 OK\r\n");
    EXPECT_EQ(fetch().result, 0);
    EXPECT_EQ(slurp(drive_.host("CTL/request.seen")),
              std::string("If-Modified-Since: dmy\r\nIf-None-Match: ") + c.asked + "\r\n");
  }
}

// TEMP, else TMP, else the host's own directory (TMPDIR, else /tmp);
// an empty value names no directory, and never the program's own.
TEST_F(FetchTest, WorkFilesLieInAPrivateDirectoryOfTheWorkDirectory) {
  const std::string tmpdir = drive_.host("TEMP");
  struct {
    const char* temp;
    const char* tmp;
    const char* tmpdir;
    std::string parent;  // the work directory with its backslash
  } cases[] = {
      {"C:\\TEMP", nullptr, nullptr, "C:\\TEMP\\"},
      {"C:\\TEMP\\", nullptr, nullptr, "C:\\TEMP\\"},
      {"C:\\TEMP", "C:\\TMP", tmpdir.c_str(), "C:\\TEMP\\"},
      {nullptr, "C:\\TMP", tmpdir.c_str(), "C:\\TMP\\"},
      {"", "C:\\TMP\\", nullptr, "C:\\TMP\\"},
      {nullptr, nullptr, tmpdir.c_str(), tmpdir + "\\"},
      {"", "", tmpdir.c_str(), tmpdir + "\\"},
      {nullptr, nullptr, nullptr, "/tmp\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent);
    set_or_unset("TEMP", c.temp);
    set_or_unset("TMP", c.tmp);
    set_or_unset("TMPDIR", c.tmpdir);
    work_ = {};
    answer("HTTP/1.0 200 OK\r\n");
    Printed p = fetch();
    ASSERT_EQ(p.result, 0) << p.err;
    std::string dir = private_dir();
    EXPECT_EQ(dir.substr(0, c.parent.size() + 3), c.parent + "ZEB");
    EXPECT_EQ(dir.size(), c.parent.size() + 9);
    struct stat st;
    ASSERT_EQ(stat(host_of(dir).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A second page of the run uses the same directory.
    std::string first = slot0().order_argument;
    EXPECT_EQ(fetch().result, 0);
    EXPECT_EQ(std::string(slot0().order_argument), first);

    remove_work_files(work_);
    EXPECT_FALSE(std::filesystem::exists(host_of(dir)));
  }
  EXPECT_EQ(entries_in("TEMP") + entries_in("TMP"), 0);
}

TEST_F(FetchTest, AHostPathAsTempWorksToo) {
  setenv("TEMP", drive_.host("TEMP").c_str(), 1);
  work_ = {};
  answer("Last-Modified: x\r\n");
  Printed p = fetch();
  EXPECT_EQ(p.result, 0) << p.err;
  EXPECT_STREQ(new_last_modified_, "x");
  EXPECT_EQ(private_dir().substr(0, drive_.host("TEMP").size() + 4), drive_.host("TEMP") + "\\ZEB");
}

TEST_F(FetchTest, ARunThatFetchesNothingWritesNothing) {
  work_ = {};
  remove_work_files(work_);
  EXPECT_EQ(entries_in("TEMP"), 0);
}

// Each run holds its own work directory: two at once keep apart, and
// the end of one takes nothing of the other's.
TEST_F(FetchTest, TwoWorkDirectoriesKeepApart) {
  answer("Last-Modified: x\r\n", "body");
  ASSERT_EQ(fetch().result, 0);
  WorkDirectory other = {};
  WorkSlot slot;
  ASSERT_TRUE(work_slot(other, 7, &slot).ok());
  EXPECT_NE(std::string(other.path), std::string(work_.path));
  EXPECT_EQ(other.highest_slot, 7);
  EXPECT_EQ(work_.highest_slot, 0);
  EXPECT_EQ(entries_in("TEMP"), 2);
  const std::string kept = private_dir();
  EXPECT_TRUE(remove_work_files(other).ok());
  EXPECT_EQ(other.path[0], '\0');
  EXPECT_EQ(entries_in("TEMP"), 1);
  EXPECT_TRUE(std::filesystem::exists(host_of(kept)));
  EXPECT_EQ(fetch().result, 0) << "the first run's directory still serves it";
}

TEST_F(FetchTest, RemovingTheWorkFilesLeavesNothingBehind) {
  answer("Last-Modified: x\r\n", "body");
  ASSERT_EQ(fetch().result, 0);
  EXPECT_EQ(entries_in("TEMP"), 1);
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(host_of(private_dir()))) (void)e, ++files;
  EXPECT_EQ(files, 5);  // the order, the request, the answer's two, the run's marker
  remove_work_files(work_);
  EXPECT_EQ(entries_in("TEMP"), 0);
  remove_work_files(work_);  // a second call finds nothing to do
  EXPECT_EQ(entries_in("TEMP"), 0);
}

TEST_F(FetchTest, AWorkDirectoryThatCannotBeMadeFailsTheFetch) {
  const std::string long_dir = "C:\\" + std::string(66, 'T');  // fits, but its files do not
  drive_.make_directory(std::string(66, 'T'));
  struct {
    std::string temp;
    std::string message;
  } cases[] = {
      {"C:\\MISSING", kNoWorkDir + "C:\\MISSING\\\n"},
      {"C:\\" + std::string(78, 'T'), kWorkPathTooLong + "C:\\" + std::string(78, 'T') + "\n"},
      {long_dir, kWorkPathTooLong},
      // The orders are lines: a path with a line end cannot be in one.
      {"C:\\TE\nMP\r", kWorkDirLineEnd + "C:\\TE?MP?\\\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.temp);
    setenv("TEMP", c.temp.c_str(), 1);
    work_ = {};
    answer("");
    Printed p = fetch();
    EXPECT_EQ(p.result, -1);
    EXPECT_TRUE(p.err.starts_with(c.message)) << p.err;
    EXPECT_EQ(std::count(p.err.begin(), p.err.end(), '\n'), 1) << p.err;
    EXPECT_FALSE(std::filesystem::exists(drive_.host("CTL/args"))) << "fetcher not started";
  }
  EXPECT_EQ(entries_in(std::string(66, 'T')), 0) << "the directory made is removed again";
}

TEST_F(FetchTest, ReadsTheFirstLastModifiedLineAtALineStart) {
  const std::string v127(127, 'v');
  const std::string a247(247, 'a');  // "X-Long: " and these fill one read
  struct {
    std::string header;
    int result;
    std::string value;
    std::string message;
  } cases[] = {
      {"HTTP/1.0 200 OK\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n", 0,
       "Sun, 06 Nov 1994 08:49:37 GMT", ""},
      {"LAST-MODIFIED:Sun, 06 Nov 1994 08:49:37 GMT\r\n", 0, "Sun, 06 Nov 1994 08:49:37 GMT", ""},
      {"last-modified: \t Sun, 06 Nov 1994 08:49:37 GMT\r\n", 0, "Sun, 06 Nov 1994 08:49:37 GMT",
       ""},
      {"Last-modified: first\nLast-modified: second\n", 0, "first", ""},
      {"Last-modified: no line end", 0, "no line end", ""},
      {"Last-modified:\r\n", 0, "", ""},
      {"X-Last-modified: a\r\n Last-modified: b\r\nLastmodified: c\r\n", 0, "", ""},
      {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n", 0, "", ""},
      {"", -1, "", kNoHeaderWritten},  // an empty header file is no answer
      // The rest of a line longer than one read is no line start.
      {"X-Long: " + a247 + "Last-modified: not a header\r\nLast-modified: real\r\n", 0, "real", ""},
      // A value after many blanks is found in the following read.
      {"Last-modified:" + std::string(300, ' ') + "late\r\n", 0, "late", ""},
      {"Last-modified: " + v127 + "\r\n", 0, v127, ""},
      {"Last-modified: " + v127 + "v\r\n", -1, "", kValueTooLong},
      {"Last-modified: " + std::string(400, 'w') + "\r\n", -1, "", kValueTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.substr(0, 60));
    answer(c.header.c_str());
    Printed p = fetch();
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(std::string(new_last_modified_), c.value);
    EXPECT_EQ(p.err, c.message.empty() ? "" : c.message + slot0().response_header + "\n");
  }
}

// A NUL byte ends a value, and neither it nor the rest of its line makes
// the next line look like one of its own, or part of the value.
TEST_F(FetchTest, NulBytesInTheHeaderEndNoLine) {
  using namespace std::string_literals;
  struct {
    std::string header;
    std::string value;
  } cases[] = {
      {"X: a\0b\r\nLast-modified: real\r\n"s, "real"},
      {"\0\r\nLast-modified: real\r\n"s, "real"},
      {"Last-modified: c\0d\r\nX-Next: e\r\n"s, "c"},
      {"Last-modified:" + std::string(300, ' ') + "v\0w\r\nX: y\r\n"s, "v"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    answer("");
    spit(drive_.host("CTL/header"), c.header);
    Printed p = fetch();
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(std::string(new_last_modified_), c.value);
    EXPECT_EQ(p.err, "");
  }
}

TEST_F(FetchTest, AFailedFetcherOrAMissingHeaderFailsTheFetch) {
  answer("Last-modified: x\r\n", "", 1);
  Printed p = fetch();
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.err, kFetcherFailed);

  answer("Last-modified: x\r\n", "", 255);
  EXPECT_EQ(fetch().err, expected("FETCHER_FAILED_PAGE"));

  answer(nullptr);  // ran well but left the header file as it was handed over
  p = fetch();
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.err, expected("FETCHER_WROTE_NO_HEADER", {slot0().response_header}));
  EXPECT_STREQ(new_last_modified_, "");

  setenv("PATH", "/usr/bin:/bin", 1);  // no httpget.exe anywhere: it could not run
  answer("Last-modified: x\r\n");
  p = fetch();
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.err, expected("HTTPGET_FAILED"));
  EXPECT_STREQ(new_last_modified_, "");

  remove_work_files(work_);
  EXPECT_EQ(entries_in("TEMP"), 0);
}

// A run that fetches ahead uses each slot's files for page after page.
TEST_F(FetchTest, NothingAnEarlierFetchOfASlotLeftPassesForTheAnswer) {
  answer("HTTP/1.0 200 OK\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "first page\r\n");
  testing::internal::CaptureStdout();
  std::unique_ptr<Fetcher> programs = program_fetcher();
  Fetcher& fetcher = *programs;
  ASSERT_TRUE(start_fetch(work_, fetcher, &entry_, 3).ok());
  WorkSlot slot;
  ASSERT_TRUE(work_slot(work_, 3, &slot).ok());
  ASSERT_TRUE(finish_fetch(fetcher, &entry_, slot, true, false, new_last_modified_, &answer_).ok());
  EXPECT_STREQ(new_last_modified_, "Sun, 06 Nov 1994 08:49:37 GMT");
  struct stat first;
  ASSERT_EQ(stat(host_of(slot.response_header).c_str(), &first), 0);

  // The next fetcher in the slot ends well but writes neither file: a
  // failed fetch, and nothing of the first page's answer is left.
  answer(nullptr);
  std::filesystem::remove(drive_.host("CTL/body"));
  ASSERT_TRUE(start_fetch(work_, fetcher, &entry_, 3).ok());
  std::memset(new_last_modified_, 0, sizeof new_last_modified_);
  EXPECT_EQ(finish_fetch(fetcher, &entry_, slot, true, false, new_last_modified_, &answer_).text,
            expected("FETCHER_WROTE_NO_HEADER", {slot.shown_header}));
  testing::internal::GetCapturedStdout();
  EXPECT_STREQ(new_last_modified_, "");
  EXPECT_EQ(slurp(host_of(slot.response_header)), "\x1a");
  EXPECT_EQ(slurp(host_of(slot.response_body)), "");
}

TEST_F(FetchTest, AWorkFileIsNeverWrittenThroughASymbolicLink) {
  answer("HTTP/1.0 200 OK\r\n");
  ASSERT_EQ(fetch().result, 0);
  spit(drive_.host("victim"), "precious");
  std::string request = host_of(slot0().request_header);
  std::filesystem::remove(request);
  std::filesystem::create_symlink(drive_.host("victim"), request);
  Printed p = fetch();
  EXPECT_EQ(p.result, -1);
  EXPECT_EQ(p.err, cannot_open(slot0().request_header));
  EXPECT_EQ(slurp(drive_.host("victim")), "precious");
}

}  // namespace

namespace {

// The status line and the Date of the answer, read with the care the
// Last-modified value gets.
TEST_F(FetchTest, ReadsTheStatusLineAndTheDate) {
  using namespace std::string_literals;
  const std::string d127(127, 'd');
  struct {
    std::string header;
    int status;
    std::string date;
    std::string last_modified;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nDate: Sun, 20 Dec 2026 11:00:25 GMT\r\n", 200,
       "Sun, 20 Dec 2026 11:00:25 GMT", ""},
      {"HTTP/1.0 304 Not Modified\r\nDATE:x\r\nLast-Modified: m\r\n", 304, "x", "m"},
      {"HTTP/2 203\r\nDate: a\r\nDate: b\r\n", 203, "a", ""},
      {"Date: no status line\r\n", 0, "no status line", ""},
      {"HTTP/1.1 2x0 Odd\r\n", 0, "", ""},
      {"X: HTTP/1.1 200 OK\r\n", 0, "", ""},
      // Too long a Date is left out; the Last-modified after it is read.
      {"HTTP/1.1 200 OK\r\nDate: " + d127 + "d\r\nLast-Modified: after\r\n", 200, "", "after"},
      {"HTTP/1.1 200 OK\r\nDate: " + d127 + "\r\n", 200, d127, ""},
      // A NUL ends a value, and the rest of its line is no line of its own.
      {"HTTP/1.1 200 OK\r\nDate: a"s + '\0' + "Last-Modified: no\r\nX: y\r\n", 200, "a", ""},
      {"HTTP/1.1 200 OK\r\nX-Long: " + std::string(247, 'a') + "Date: not a header\r\n", 200, "",
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header.substr(0, 60));
    answer(c.header.c_str());
    Printed p = fetch();
    EXPECT_EQ(p.result, 0) << p.err;
    EXPECT_EQ(answer_.status, c.status);
    EXPECT_EQ(std::string(answer_.date), c.date);
    EXPECT_EQ(std::string(new_last_modified_), c.last_modified);
  }
}

}  // namespace

namespace {

// On a full disk the order and the request header cannot be written: the
// message names the work file, and the fetcher is never started with a
// part of an order.
TEST_F(FetchTest, AWorkFileThatCannotBeWrittenIsNamed) {
  answer("Last-Modified: x\r\n", "body");
  ASSERT_EQ(fetch().result, 0);  // the work directory is made
  std::filesystem::remove(drive_.host("CTL/args"));
  for (long writes : {0L, 1L, 4L, 5L}) {
    SCOPED_TRACE(writes);
    dos_fail_writes_after(writes);
    Printed p = fetch();
    dos_fail_writes_after(-1);
    EXPECT_EQ(p.result, -1);
    const std::string order = order_path(slot0());
    const std::string request = slot0().request_header;
    EXPECT_TRUE(p.err == expected("WRITE_FAILED", {order}) ||
                p.err == expected("WRITE_FAILED", {request}))
        << p.err;
    EXPECT_FALSE(std::filesystem::exists(drive_.host("CTL/args"))) << "fetcher started";
  }
}

}  // namespace

namespace {

// A page read ahead waits in its slot as a record of its fields, and
// comes back as it was; a record cut short, or of another version, is
// no record.
TEST_F(FetchTest, APageReadAheadComesBackAsItWasOrNotAtAll) {
  PageEntry page;
  copy_page_entry(&page, &entry_);
  copy_text(page.save_file, sizeof page.save_file, "SUB\\PAGE.HTM");
  copy_text(page.last_modified, sizeof page.last_modified, "Sun, 06 Nov 1994 08:49:37 GMT");
  copy_text(page.etag, sizeof page.etag, "\"abc\"");
  copy_text(page.moved_url, sizeof page.moved_url, "http://new.example/page");
  page.backup = false;
  page.due = false;
  page.change = ChangeRule::Content;
  page.on_error = ErrorRule::Continue;
  page.fetch_ahead = 9;
  page.ignore_count = 2;
  copy_text(page.ignore[0], kIgnoreTextSize, "counter");
  copy_text(page.ignore[1], kIgnoreTextSize, "\x95\x5c");
  page.interval = 7;
  page.last_check = -5;
  page.resume_lines = 4;
  page.text_utf8 = true;
  page.header_history = 3;
  page.history = 12;
  ASSERT_TRUE(save_queued_entry(work_, &page, 5).ok());

  PageEntry back = kDefaultPageEntry;
  ASSERT_TRUE(load_queued_entry(work_, &back, 5).ok());
  EXPECT_EQ(back.save_dir_end, back.save_dir + std::strlen(page.save_dir));
  EXPECT_STREQ(back.save_dir, page.save_dir);
  for (const auto& [a, b] : {std::pair{back.name, page.name},
                             {back.url, page.url},
                             {back.save_file, page.save_file},
                             {back.last_modified, page.last_modified},
                             {back.etag, page.etag},
                             {back.moved_url, page.moved_url},
                             {back.ignore[0], page.ignore[0]},
                             {back.ignore[1], page.ignore[1]}})
    EXPECT_STREQ(a, b);
  EXPECT_EQ(back.backup, false);
  EXPECT_EQ(back.due, false);
  EXPECT_EQ(back.change, ChangeRule::Content);
  EXPECT_EQ(back.header_change, page.header_change);
  EXPECT_EQ(back.on_error, ErrorRule::Continue);
  EXPECT_EQ(back.fetch_ahead, 9);
  EXPECT_EQ(back.ignore_count, 2);
  EXPECT_EQ(back.interval, 7);
  EXPECT_EQ(back.last_check, -5);
  EXPECT_EQ(back.resume_lines, 4);
  EXPECT_EQ(back.text_utf8, true);
  EXPECT_EQ(back.header_history, 3);
  EXPECT_EQ(back.history, 12);

  WorkSlot slot;
  ASSERT_TRUE(work_slot(work_, 5, &slot).ok());
  const std::string record = slurp(host_of(slot.entry));
  const std::string spoilt[] = {record.substr(0, record.size() - 1), record + "x",
                                static_cast<char>(record[0] + 1) + record.substr(1), ""};
  for (const std::string& bytes : spoilt) {
    spit(host_of(slot.entry), bytes);
    EXPECT_EQ(load_queued_entry(work_, &back, 5).text, failure(kMsgReadFailed, slot.entry).text)
        << bytes.size();
  }
  std::filesystem::remove(host_of(slot.entry));
  EXPECT_EQ(load_queued_entry(work_, &back, 5).text, failure(kMsgCannotOpen, slot.entry).text);
}

}  // namespace
