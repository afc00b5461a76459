// The report files on a real temporary drive: the link lists of a check
// run, the all-pages list, and the report paths they are written under.
#include "report/report.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "expected.h"
#include "platform/dos.h"
#include "platform/dos_env.h"
#include "settings/settings.h"
#include "support/charsets.h"
#include "support/clock.h"
#include "temp_drive.h"

namespace {

// What reached the error stream since CaptureStderr.
std::string captured_messages() { return testing::internal::GetCapturedStderr(); }

std::string cannot_open(const std::string& path) { return expected("CANNOT_OPEN", {path}); }
std::string cannot_write(const std::string& path) { return expected("WRITE_FAILED", {path}); }
const std::string kAllNotMade = expected("ALL_LIST_NOT_MADE");

void set_write_time(const std::string& path, time_t seconds) {
  struct utimbuf times = {seconds, seconds};
  ASSERT_EQ(utime(path.c_str(), &times), 0) << path;
}

const char kHead[] =
    "<HTML>\n<HEAD>\n"
    "<META http-equiv=\"Content-type\" content=\"text/html; charset=x-sjis\">\n";
const char kClosing[] = "\n</BODY>\n</HTML>\n";

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "JST-9", 1);
    drive_.make_directory("PAGES");
    drive_.make_directory("NET");
    entry_ = kDefaultPageEntry;
    set_save_dir("C:\\PAGES\\");
    settings_ = settings_file_at("C:\\NET\\ZEB.INI");
    std::strcpy(lists_.clock.run_time_text, "1999/02/01 09:00");
  }
  void TearDown() override {
    dos_reset_faults();
    close_link_lists(&lists_);  // releases the paths of a test that left them
  }
  void set_save_dir(const char* dir) {
    std::strcpy(entry_.save_dir, dir);
    entry_.save_dir_end = entry_.save_dir + std::strlen(dir);
  }
  void set_page(const char* name, const char* url, const char* save_file) {
    std::strcpy(entry_.name, name);
    std::strcpy(entry_.url, url);
    std::strcpy(entry_.save_file, save_file);
  }
  // One updated page of a check run: both entries, kind 1 first.
  void add_page(const char* name, const char* url, const char* save_file,
                const char* last_modified) {
    set_page(name, url, save_file);
    ASSERT_EQ(add_link_entry(&lists_, &entry_, kReportLink, last_modified).text, "") << name;
    ASSERT_EQ(add_link_entry(&lists_, &entry_, kReportNew, last_modified).text, "") << name;
  }
  std::string page_file(const std::string& name) { return drive_.host("PAGES/" + name); }
  void write_settings(const std::string& text) {
    spit(drive_.host("NET/ZEB.INI"), crlf(text));
    settings_ = settings_file_at("C:\\NET\\ZEB.INI");
  }

  TempDrive drive_;
  PageEntry entry_;
  ReportState lists_;  // the lists of one run
  SettingsFile settings_;
};

TEST_F(ReportTest, ReportPathsHoldTheDirectoryAndTheReportName) {
  struct {
    int kind;
    const char* expected;  // null: no path
  } cases[] = {
      {0, "C:\\PAGES\\ZEB_LINK.HTM"},
      {1, "C:\\PAGES\\ZEB_LINK.HTM"},
      {2, "C:\\PAGES\\ZEB_NEW.HTM"},
      {3, "C:\\PAGES\\ZEB_ALL.HTM"},
      {4, "C:\\PAGES\\ZEB_DIFF.HTM"},
      {5, "C:\\PAGES\\ZEB_FEED.XML"},
      {6, "C:\\PAGES\\ZEB_HIST.HTM"},
      {-1, nullptr},
      {7, nullptr},
  };
  for (const auto& c : cases) {
    // Text past save_dir_end is no part of the directory, and the record
    // is only read.
    std::strcpy(entry_.save_dir_end, "SUB\\PAGE.HTM");
    char* path = report_path(&entry_, static_cast<ReportKind>(c.kind));
    if (c.expected == nullptr) {
      EXPECT_EQ(path, nullptr) << c.kind;
    } else {
      ASSERT_NE(path, nullptr) << c.kind;
      EXPECT_STREQ(path, c.expected) << c.kind;
    }
    EXPECT_STREQ(entry_.save_dir, "C:\\PAGES\\SUB\\PAGE.HTM") << c.kind;
    std::free(path);
  }

  // The longest directory with the longest name does not fit 80
  // characters; the path is whole all the same.
  std::string dir = "C:\\" + std::string(76, 'D') + "\\";
  set_save_dir(dir.c_str());
  char* path = report_path(&entry_, kReportLink);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::string(path), dir + "ZEB_LINK.HTM");
  std::free(path);

  // Without a validated save directory there is nothing to build on.
  entry_.save_dir_end = nullptr;
  EXPECT_EQ(report_path(&entry_, kReportLink), nullptr);
  // Nor a browser to start: that says nothing, as it never has.
  Status viewed = launch_viewer(&entry_, kReportLink);
  EXPECT_FALSE(viewed.ok());
  EXPECT_EQ(viewed.text, "");
  EXPECT_EQ(viewed.unsaid, expected("REPORT_PATH_FAILED"));
}

TEST_F(ReportTest, LinkListsOfARunWithThreeUpdatedPages) {
  spit(page_file("ZEB_LINK.HTM"), "the list of an earlier run\r\n");

  set_page("News", "http://127.0.0.1:8000/news.htm", "SUB\\PAGE.HTM");
  ASSERT_EQ(add_link_entry(&lists_, &entry_, kReportLink, "Mon, 01 Feb 1999 00:00:00 GMT").text,
            "");
  EXPECT_EQ(lists_.link_lists_pending, 1);  // ZEB_NEW.HTM is not there yet
  ASSERT_EQ(add_link_entry(&lists_, &entry_, kReportNew, "Mon, 01 Feb 1999 00:00:00 GMT").text, "");
  EXPECT_EQ(lists_.link_lists_pending, 0);
  // 表示 and 表\A.HTM: 0x95 0x5C is one character, not a separator.
  add_page("\x95\x5c\x8e\xa6" /* 表示 */, "http://127.0.0.1:8000/hyo.htm",
           "\x95\x5c\\A.HTM" /* 表\A.HTM */, "Tue, 02 Feb 1999 10:00:00 GMT");
  // Names and URLs from the settings file go in as the user wrote them;
  // the server's text is escaped.
  add_page("A<B & C", "http://127.0.0.1:8000/q?a=1&b=2", "C.HTM",
           "<script>alert(\"x\")</script> & more");
  EXPECT_EQ(close_link_lists(&lists_).text, "");

  const std::string link_list =
      std::string(kHead) + "<TITLE>" + expected("LINK_LIST_TITLE") + " by ZEB </TITLE>\n" +
      "</HEAD>\n<BODY>\n" + expected("LAST_CHECK_LINE", {"1999/02/01 09:00"}) +
      "<A HREF=\"http://127.0.0.1:8000/news.htm\">News</A>(Mon, 01 Feb 1999 00:00:00 GMT)<BR>\n"
      "<A HREF=\"http://127.0.0.1:8000/hyo.htm\">\x95\x5c\x8e\xa6</A>"
      "(Tue, 02 Feb 1999 10:00:00 GMT)<BR>\n"
      "<A HREF=\"http://127.0.0.1:8000/q?a=1&b=2\">A<B & C</A>"
      "(&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; more)<BR>\n" +
      kClosing;
  EXPECT_EQ(slurp(page_file("ZEB_LINK.HTM")), crlf(link_list));

  const std::string new_list =
      std::string(kHead) + "<TITLE>" + expected("NEW_LIST_TITLE") + " by ZEB </TITLE>\n" +
      "</HEAD>\n<BODY>\n" + expected("LAST_CHECK_LINE", {"1999/02/01 09:00"}) +
      "<A HREF=\"./SUB/PAGE.HTM\">News[SUB/PAGE.HTM]</A>(Mon, 01 Feb 1999 00:00:00 GMT)<BR>\n"
      "<A HREF=\"./\x95\x5c/A.HTM\">\x95\x5c\x8e\xa6[\x95\x5c/A.HTM]</A>"
      "(Tue, 02 Feb 1999 10:00:00 GMT)<BR>\n"
      "<A HREF=\"./C.HTM\">A<B & C[C.HTM]</A>"
      "(&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt; &amp; more)<BR>\n" +
      kClosing;
  EXPECT_EQ(slurp(page_file("ZEB_NEW.HTM")), crlf(new_list));
}

// The feed holds what XML can: a byte that is no UTF-8 and a control
// become U+FFFD; the same run's entry written again is one entry; a
// write that fails leaves the feed as it was.
TEST_F(ReportTest, TheFeedOfChangesIsAlwaysWholeXml) {
  write_settings("SAVE_DIR = C:\\PAGES\n");
  lists_.clock.run_seconds = 917827200;
  set_page(
      "A\x01"
      "B",
      "http://127.0.0.1:8000/q?a=1&b=<2>", "A.HTM");
  PageChange change;
  change.html = "<P>bad \xff byte \x0c and \xe6\x97\xa5</P>";
  auto entries = [&] {
    std::string feed = slurp(page_file("ZEB_FEED.XML"));
    xmlDoc* doc = xmlReadMemory(feed.data(), static_cast<int>(feed.size()), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    std::vector<std::string> found;
    if (doc == nullptr) return found;
    for (xmlNode* e = xmlDocGetRootElement(doc)->children; e != nullptr; e = e->next) {
      if (e->type != XML_ELEMENT_NODE || std::strcmp((const char*)e->name, "entry") != 0) continue;
      std::string text;
      for (xmlNode* c = e->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE || std::strcmp((const char*)c->name, "id") == 0 ||
            std::strcmp((const char*)c->name, "updated") == 0)
          continue;
        xmlChar* content = xmlNodeGetContent(c);
        xmlChar* href = xmlGetProp(c, reinterpret_cast<const xmlChar*>("href"));
        text += std::string((const char*)c->name) + "=" + (const char*)content +
                (href != nullptr ? (const char*)href : "") + ";";
        xmlFree(content);
        xmlFree(href);
      }
      found.push_back(text);
    }
    xmlFreeDoc(doc);
    return found;
  };
  const std::string entry =
      "title=A\xef\xbf\xbd"
      "B;link=http://127.0.0.1:8000/q?a=1&b=<2>;"
      "content=<P>bad \xef\xbf\xbd byte \xef\xbf\xbd and \xe6\x97\xa5</P>;";
  add_feed_entry(&lists_, settings_, &entry_, change);
  ASSERT_EQ(write_change_feed(&lists_).text, "");
  EXPECT_EQ(entries(), std::vector<std::string>{entry});
  add_feed_entry(&lists_, settings_, &entry_, change);
  ASSERT_EQ(write_change_feed(&lists_).text, "");
  EXPECT_EQ(entries(), std::vector<std::string>{entry});

  const std::string before = slurp(page_file("ZEB_FEED.XML"));
  change.html = "<P>later</P>";
  add_feed_entry(&lists_, settings_, &entry_, change);
  dos_fail_writes_after(0);
  EXPECT_EQ(write_change_feed(&lists_).text, cannot_write("C:\\PAGES\\ZEB_FEED.XML"));
  dos_fail_writes_after(-1);
  EXPECT_EQ(slurp(page_file("ZEB_FEED.XML")), before);
  EXPECT_FALSE(drive_.exists("PAGES/ZEB_FEED.$$$"));

  // A feed that cannot be read is replaced, and the run is told so.
  spit(page_file("ZEB_FEED.XML"), "<feed>cut");
  add_feed_entry(&lists_, settings_, &entry_, change);
  EXPECT_EQ(write_change_feed(&lists_).text,
            expected("FEED_UNREADABLE", {"C:\\PAGES\\ZEB_FEED.XML"}));
  EXPECT_EQ(entries().size(), 1u);
}

// The failures are handed back, for the run to print in the page's turn;
// nothing reaches the error stream from here.
TEST_F(ReportTest, LinkListFailuresAreReturned) {
  testing::internal::CaptureStderr();
  // No directory to create the list in.
  set_save_dir("C:\\MISSING\\");
  set_page("News", "http://127.0.0.1:8000/news.htm", "NEWS.HTM");
  EXPECT_EQ(add_link_entry(&lists_, &entry_, kReportLink, "x").text,
            cannot_open("C:\\MISSING\\ZEB_LINK.HTM"));
  EXPECT_EQ(lists_.link_lists_pending, 1);

  // A full disk while the first list is written: not taken as done.
  set_save_dir("C:\\PAGES\\");
  dos_fail_writes_after(2);
  EXPECT_EQ(add_link_entry(&lists_, &entry_, kReportLink, "x").text,
            cannot_write("C:\\PAGES\\ZEB_LINK.HTM"));
  dos_fail_writes_after(-1);

  // Start over: both lists, then a later entry that cannot be written.
  close_link_lists(&lists_);
  lists_ = ReportState{};
  std::strcpy(lists_.clock.run_time_text, "1999/02/01 09:00");
  add_page("News", "http://127.0.0.1:8000/news.htm", "NEWS.HTM", "one");
  const std::string before = slurp(page_file("ZEB_NEW.HTM"));
  set_page("Other", "http://127.0.0.1:8000/other.htm", "OTHER.HTM");
  dos_fail_writes_after(0);
  EXPECT_EQ(add_link_entry(&lists_, &entry_, kReportNew, "two").text,
            cannot_write("C:\\PAGES\\ZEB_NEW.HTM"));
  dos_fail_writes_after(-1);
  EXPECT_EQ(slurp(page_file("ZEB_NEW.HTM")), before);

  // A list that is gone when the run ends: the other still gets its
  // closing lines, and both paths are released.
  ASSERT_EQ(unlink(page_file("ZEB_NEW.HTM").c_str()), 0);
  ASSERT_EQ(mkdir(page_file("ZEB_NEW.HTM").c_str(), 0777), 0);
  EXPECT_EQ(close_link_lists(&lists_).text, cannot_open("C:\\PAGES\\ZEB_NEW.HTM"));
  const std::string closed = slurp(page_file("ZEB_LINK.HTM"));
  EXPECT_TRUE(closed.ends_with(crlf(kClosing)));
  EXPECT_EQ(close_link_lists(&lists_).text, "");
  EXPECT_EQ(slurp(page_file("ZEB_LINK.HTM")), closed);  // closed once
  EXPECT_EQ(captured_messages(), "");
}

// 1999-02-01 09:05, 1980-06-01 12:34 and 2001-03-04 05:06 in Japan.
constexpr time_t kNewsTime = 917827500;
constexpr time_t kOldTime = 328678440;
constexpr time_t kFolderTime = 983649960;

const std::string kAllHead =
    "<TITLE>" + expected("ALL_LIST_TITLE") + " by ZEB </TITLE>\n" + "</HEAD>\n<BODY>\n";
const char kNewsLines[] =
    "<A HREF=\"./SUB/PAGE.HTM\">News</A> (SUB\\PAGE.HTM 1999/02/01 09:05)<BR>\n"
    "<A HREF=\"http://127.0.0.1:8000/news.htm\">[URL=http://127.0.0.1:8000/news.htm]</A><BR>\n";
const char kOldLines[] =
    "<A HREF=\"./OLD.HTM\">Old</A> (OLD.HTM 2080/06/01 12:34)<BR>\n"
    "<A HREF=\"http://127.0.0.1:8000/old.htm\">[URL=http://127.0.0.1:8000/old.htm]</A><BR>\n";
const char kBlocks[] =
    "@News\nURL = http://127.0.0.1:8000/news.htm\nSAVE_FILE = SUB\\PAGE.HTM\n"
    "@Never\nURL = http://127.0.0.1:8000/never.htm\nSAVE_FILE = NEVER.HTM\n"
    "@Old\nURL = http://127.0.0.1:8000/old.htm\nSAVE_FILE = OLD.HTM\nINTERVAL = 7\n";

// What a page's change shows: a page read as what it is (JSON here, no
// rules), a page whose lines count as a set, and a server date that is
// no ASCII, which must not spoil the UTF-8 of the page of changes.
TEST_F(ReportTest, AChangeShowsThePageAsWhatItIs) {
  set_page("P", "http://h/p", "P.JSON");
  struct {
    const char* media_type;
    bool any_order;
    std::string before;
    std::string after;
    std::vector<std::string> shown;      // in the text, in this order
    std::vector<std::string> not_shown;  // nowhere in the text
  } cases[] = {
      {"application/json",
       false,
       R"({"version": "1.0", "items": [1, 2]})",
       R"({"version": "1.1", "items": [1, 2]})",
       {"- version: \"1.0\"", "+ version: \"1.1\""},
       {"{"}},
      {"text/plain", true, "a\nb\nc\n", "c\na\nd\nb\n", {"+ d"}, {"- a", "- b", "- c", "+ a"}},
      {"text/plain", false, "one\ntwo\n", "one\nthree\n", {"- two", "+ three"}, {"one two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.after);
    spit(page_file("COPY"), c.before);
    spit(page_file("BODY"), c.after);
    WatchRules rules;
    rules.any_order = c.any_order;
    ChangeSources sources = {
        "C:\\PAGES\\BODY",
        "C:\\PAGES\\COPY",
        "",
        std::strncmp(c.media_type, "text/", 5) != 0,  // not text/*: kept as its bytes
        "Mon, 01 Jan 2024 00:00:00 GMT\xE9",
        "",
        c.media_type,
        c.any_order ? &rules : nullptr};
    PageChange change;
    describe_page_change(&entry_, sources, &change);
    size_t at = 0;
    for (const std::string& line : c.shown) {
      size_t found = change.text.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << "\n" << change.text;
      if (found != std::string::npos) at = found + line.size();
    }
    for (const std::string& line : c.not_shown)
      EXPECT_EQ(change.text.find(line), std::string::npos) << line << "\n" << change.text;
    EXPECT_TRUE(text_is_valid("UTF-8", change.html.data(), change.html.size())) << change.html;
  }
}

class AllPagesTest : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    entry_ = kDefaultPageEntry;  // fresh, as the entry hands it over
    mkdir(page_file("SUB").c_str(), 0777);
    spit(page_file("SUB/PAGE.HTM"), "news");
    set_write_time(page_file("SUB/PAGE.HTM"), kNewsTime);
    spit(page_file("OLD.HTM"), "old");
    set_write_time(page_file("OLD.HTM"), kOldTime);
  }
  std::string all_list() { return slurp(page_file("ZEB_ALL.HTM")); }
};

TEST_F(AllPagesTest, ListsEveryStoredPageWithItsFileDate) {
  // A directory stands for a stored page too.
  mkdir(page_file("ARCHIVE").c_str(), 0777);
  set_write_time(page_file("ARCHIVE"), kFolderTime);
  spit(page_file("ZEB_ALL.HTM"), "an earlier, longer list that must not show through");
  write_settings(std::string("SAVE_DIR = C:\\PAGES\n") + kBlocks +
                 "@Archive\nURL = http://127.0.0.1:8000/\nSAVE_FILE = ARCHIVE\n");

  Status status;
  ASSERT_EQ(build_all_pages_list(settings_, &entry_, &status), 0) << status.text;
  EXPECT_EQ(all_list(),
            crlf(std::string(kHead) + kAllHead + kNewsLines + kOldLines +
                 "<A HREF=\"./ARCHIVE\">Archive</A> (ARCHIVE 2001/03/04 05:06)<BR>\n"
                 "<A HREF=\"http://127.0.0.1:8000/\">[URL=http://127.0.0.1:8000/]</A><BR>\n" +
                 kClosing));
}

TEST_F(AllPagesTest, AFaultyBlockEndsTheListAfterThePagesBeforeIt) {
  write_settings(std::string("SAVE_DIR = C:\\PAGES\n") + kBlocks +
                 "@Broken\nSAVE_FILE = BROKEN.HTM\n");
  testing::internal::CaptureStderr();
  Status status;
  EXPECT_EQ(build_all_pages_list(settings_, &entry_, &status), 0);
  EXPECT_EQ(status.text, "");
  EXPECT_NE(captured_messages().find("\nBroken\n"), std::string::npos);
  EXPECT_EQ(all_list(), crlf(std::string(kHead) + kAllHead + kNewsLines + kOldLines + kClosing));
}

TEST_F(AllPagesTest, NoStoredPageLeavesAnEarlierListAlone) {
  const char* settings[] = {
      "SAVE_DIR = C:\\PAGES\n",  // no page block at all
      "SAVE_DIR = C:\\PAGES\n@Never\nURL = http://127.0.0.1:8000/never.htm\n"
      "SAVE_FILE = NEVER.HTM\n",
      // The reader fails before any stored page was met.
      "SAVE_DIR = C:\\PAGES\n@Never\nURL = http://127.0.0.1:8000/never.htm\n"
      "SAVE_FILE = NEVER.HTM\n@Broken\nURL = http://127.0.0.1:8000/\n",
  };
  for (const char* text : settings) {
    entry_ = kDefaultPageEntry;
    spit(page_file("ZEB_ALL.HTM"), "old list");
    write_settings(text);
    testing::internal::CaptureStderr();
    Status status;
    EXPECT_EQ(build_all_pages_list(settings_, &entry_, &status), -1) << text;
    EXPECT_EQ(status.text, kAllNotMade) << text;
    // The reader prints its own, and the list nothing of its own.
    EXPECT_EQ(captured_messages().find(kAllNotMade), std::string::npos) << text;
    EXPECT_EQ(all_list(), "old list") << text;
  }
}

TEST_F(AllPagesTest, LongDirectoryAndFileNamesTogether) {
  // 70 characters of directory and 44 of file name: more than a DOS path
  // holds, yet the stored copy is found and listed.
  std::string dir_name(66, 'D');
  std::string file_name = std::string(40, 'F') + ".HTM";
  drive_.make_directory(dir_name);
  spit(drive_.host(dir_name) + "/" + file_name, "page");
  set_write_time(drive_.host(dir_name) + "/" + file_name, kNewsTime);
  write_settings("SAVE_DIR = C:\\" + dir_name + "\n@Long\nURL = http://127.0.0.1:8000/\n" +
                 "SAVE_FILE = " + file_name + "\n");

  Status status;
  ASSERT_EQ(build_all_pages_list(settings_, &entry_, &status), 0) << status.text;
  EXPECT_STREQ(entry_.save_dir, ("C:\\" + dir_name + "\\").c_str());
  EXPECT_EQ(
      slurp(drive_.host(dir_name) + "/ZEB_ALL.HTM"),
      crlf(std::string(kHead) + kAllHead + "<A HREF=\"./" + file_name + "\">Long</A> (" +
           file_name + " 1999/02/01 09:05)<BR>\n" +
           "<A HREF=\"http://127.0.0.1:8000/\">[URL=http://127.0.0.1:8000/]</A><BR>\n" + kClosing));
}

TEST_F(AllPagesTest, AListThatCannotBeWrittenIsAFailure) {
  write_settings(std::string("SAVE_DIR = C:\\PAGES\n") + kBlocks);
  dos_fail_writes_after(3);
  testing::internal::CaptureStderr();
  Status status;
  EXPECT_EQ(build_all_pages_list(settings_, &entry_, &status), -1);
  EXPECT_EQ(status.text, cannot_write("C:\\PAGES\\ZEB_ALL.HTM"));
  EXPECT_EQ(captured_messages(), "");
}

}  // namespace
