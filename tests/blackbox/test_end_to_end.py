"""Check runs from end to end: the built zeb, the real httpget.exe and a
real web server on 127.0.0.1 (Python's http.server, which sends
Last-Modified from the file's time and answers If-Modified-Since with
304). Days pass for a later run as its settings file's checks are moved
back by them."""

import email.utils
import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (base_line, guessed_charset_line, BIN_DIR, Drive, FETCH_FAILED, PAGE_FETCH_FAILED,  # noqa: E402
                     NOTHING_UPDATED, SiteServer, active_last_checks, banner, days_passed,
                     closing_counts, crlf, main, now_checking, one_run_time, read_sjis_path,
                     sjis, stamped, unused_port)

DAY = 86400
FIRST_TIME = 1704067200  # 2024-01-01 00:00 UTC, the pages' first modification

# name, path on the server, SAVE_FILE, content
PAGES = [
    ("News", "news.htm", "NEWS.HTM", "<HTML><BODY>News of the day</BODY>\n</HTML>\n"),
    ("日本語のページ", "jp.htm", "JP\\表.HTM",
     "<HTML><BODY>日本語のページです。\n表示の試験</BODY></HTML>\n"),
    ("Deep", "sub/deep.htm", "DEEP.HTM", "<HTML>deep\n</HTML>\n"),
]


def http_date(seconds):
    return email.utils.formatdate(seconds, usegmt=True)


class EndToEndTest(unittest.TestCase):
    def added_lines(self, path, content):
        """ZEB's lines atop the copy: the Japanese page, in Shift_JIS with no
        charset named, also gets the charset ZEB read it in."""
        guessed = guessed_charset_line("Shift_JIS") if not content.isascii() else b""
        return guessed + base_line(self.server.url(path))

    def setUp(self):
        self.site = tempfile.mkdtemp(prefix="zeb-site-")
        self.addCleanup(shutil.rmtree, self.site, True)
        self.server = SiteServer(self.site)
        self.addCleanup(self.server.stop)
        self.drive = Drive()
        self.addCleanup(self.drive.close)
        self.env = self.drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", TEMP="C:\\TEMP")
        self.mtimes = {}
        self.days = 0  # since the first run
        for number, (_, path, _, content) in enumerate(PAGES):
            self.serve(path, content, FIRST_TIME + number * 3600)

    def serve(self, path, content, mtime):
        host = os.path.join(self.site, path)
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "wb") as f:
            f.write(sjis(content))
        os.utime(host, (mtime, mtime))
        self.mtimes[path] = mtime

    def settings(self, pages=PAGES, intervals=None):
        text = "SAVE_DIR = C:\\PAGES\nFETCH_AHEAD = 1\n"
        for name, path, save_file, _ in pages:
            text += "@%s\nURL = %s\nSAVE_FILE = %s\n" % (name, self.server.url(path), save_file)
            if intervals and name in intervals:
                text += "INTERVAL = %d\n" % intervals[name]
        self.drive.write("NET\\ZEB.INI", text)
        return text

    def pass_days(self, days):
        """Makes it days after the first run for the next: the checks
        stored so far go back by the days passed since the last run."""
        if days != self.days:
            days_passed(self.drive.host("NET\\ZEB.INI"), days - self.days)
            self.days = days

    def check(self, option="/c", days=0):
        """Runs zeb days after the first run; returns (status, stdout,
        stderr, the run time window)."""
        self.pass_days(days)
        before = int(time.time())
        status, out, err = self.drive.run(option, env=self.env)
        return status, out, err, (before, int(time.time()))

    def checking(self, *names):
        return b"".join(now_checking(name, self.server.url(path))
                        for name, path, _, _ in PAGES if name in names)

    def run_time(self, window):
        return one_run_time(self, self.drive.read("NET\\ZEB.INI"), window)

    def block(self, name, *lines):
        _, path, save_file, _ = next(page for page in PAGES if page[0] == name)
        return "@%s\nURL = %s\nSAVE_FILE = %s\n%s" % (
            name, self.server.url(path), save_file, "".join(line + "\n" for line in lines))

    def first_run(self):
        self.settings()
        status, out, err, window = self.check()
        self.assertEqual((status, out, err),
                         (0, self.checking("News", "日本語のページ", "Deep") + closing_counts(3),
                          banner()))
        return self.run_time(window)

    def test_first_run_stores_and_lists_every_page(self):
        first = self.first_run()
        self.assertEqual([path for path, ims in self.server.requests],
                         ["/news.htm", "/jp.htm", "/sub/deep.htm"])
        # A page never fetched has no date to ask since: none goes out.
        self.assertEqual(self.server.requests[0][1], None)
        expected = "SAVE_DIR = C:\\PAGES\nFETCH_AHEAD = 1\n" + "".join(
            self.block(name, "!LAST_CHECK = {check}", "!LAST_MODIFIED = " + http_date(self.mtimes[path]))
            for name, path, _, _ in PAGES)
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), stamped(expected, first))
        for _, path, save_file, content in PAGES:
            self.assertEqual(read_sjis_path(self.drive, "PAGES\\" + save_file),
                             self.added_lines(path, content) + crlf(content))
        link = self.drive.read("PAGES\\ZEB_LINK.HTM")
        new = self.drive.read("PAGES\\ZEB_NEW.HTM")
        for name, path, save_file, _ in PAGES:
            date = http_date(self.mtimes[path])
            self.assertIn(crlf('<A HREF="%s">%s</A>(%s)<BR>\n' % (self.server.url(path), name, date)),
                          link)
            local = save_file.replace("\\", "/")
            self.assertIn(crlf('<A HREF="./%s">%s[%s]</A>(%s)<BR>\n' % (local, name, local, date)),
                          new)
        self.assertTrue(new.endswith(b"<BR>\r\n\r\n</BODY>\r\n</HTML>\r\n"))
        self.assertEqual(os.listdir(self.drive.host("TEMP")), [])

    def test_second_run_is_answered_not_modified(self):
        first = self.first_run()
        stored = {p[2]: read_sjis_path(self.drive, "PAGES\\" + p[2]) for p in PAGES}
        lists = [self.drive.read("PAGES\\" + n) for n in ("ZEB_LINK.HTM", "ZEB_NEW.HTM")]
        del self.server.requests[:]
        status, out, err, window = self.check(days=1)
        first -= DAY
        self.assertEqual((status, out, err),
                         (0, self.checking("News", "日本語のページ", "Deep") + NOTHING_UPDATED,
                          banner()))
        self.assertEqual(self.server.requests,
                         [("/" + path, http_date(self.mtimes[path])) for _, path, _, _ in PAGES])
        second = self.run_time(window)
        expected = "SAVE_DIR = C:\\PAGES\nFETCH_AHEAD = 1\n" + "".join(
            self.block(name, "!LAST_CHECK = {check}", ";!LAST_CHECK = %x" % first,
                       "!LAST_MODIFIED = " + http_date(self.mtimes[path]))
            for name, path, _, _ in PAGES)
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), stamped(expected, second))
        for save_file, data in stored.items():
            self.assertEqual(read_sjis_path(self.drive, "PAGES\\" + save_file), data)
        self.assertFalse(self.drive.exists("PAGES\\NEWS.BAK"))
        self.assertEqual([self.drive.read("PAGES\\" + n) for n in ("ZEB_LINK.HTM", "ZEB_NEW.HTM")],
                         lists)

    def test_a_page_changed_on_the_server(self):
        first = self.first_run()
        old_copy = read_sjis_path(self.drive, "PAGES\\JP\\表.HTM")
        old_date = http_date(self.mtimes["jp.htm"])
        self.serve("jp.htm", "<HTML><BODY>新しい内容です。</BODY></HTML>\n", FIRST_TIME + 2 * DAY)
        status, out, err, window = self.check(days=2)
        first -= 2 * DAY
        self.assertEqual((status, out, err),
                         (0, self.checking("News", "日本語のページ", "Deep") + closing_counts(1),
                          banner()))
        second = self.run_time(window)
        self.assertEqual(read_sjis_path(self.drive, "PAGES\\JP\\表.HTM"),
                         guessed_charset_line("Shift_JIS") + base_line(self.server.url("jp.htm"))
                         + crlf("<HTML><BODY>新しい内容です。</BODY></HTML>\n"))
        self.assertEqual(read_sjis_path(self.drive, "PAGES\\JP\\表.BAK"), old_copy)
        self.assertFalse(self.drive.exists("PAGES\\NEWS.BAK"))
        self.assertFalse(self.drive.exists("PAGES\\DEEP.BAK"))
        new_date = http_date(FIRST_TIME + 2 * DAY)
        expected = ("SAVE_DIR = C:\\PAGES\nFETCH_AHEAD = 1\n"
                    + self.block("News", "!LAST_CHECK = {check}", ";!LAST_CHECK = %x" % first,
                                 "!LAST_MODIFIED = " + http_date(self.mtimes["news.htm"]))
                    + self.block("日本語のページ", "!LAST_CHECK = {check}",
                                 "!LAST_MODIFIED = " + new_date, ";!LAST_CHECK = %x" % first,
                                 ";!LAST_MODIFIED = " + old_date)
                    + self.block("Deep", "!LAST_CHECK = {check}", ";!LAST_CHECK = %x" % first,
                                 "!LAST_MODIFIED = " + http_date(self.mtimes["sub/deep.htm"])))
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), stamped(expected, second))
        # The lists now hold this run's one update.
        link = self.drive.read("PAGES\\ZEB_LINK.HTM")
        self.assertEqual(link.count(b"<A HREF"), 1)
        self.assertIn(crlf('<A HREF="%s">日本語のページ</A>(%s)<BR>\n'
                           % (self.server.url("jp.htm"), new_date)), link)
        self.assertEqual(self.drive.read("PAGES\\ZEB_NEW.HTM").count(b"<A HREF"), 1)

    def test_intervals_not_yet_due_are_skipped_until_check_all(self):
        intervals = {"News": 1, "日本語のページ": 3}
        self.settings(intervals=intervals)
        self.assertEqual(self.check()[0], 0)
        self.assertEqual(self.server.paths(), ["news.htm", "jp.htm", "sub/deep.htm"])
        cases = [  # days ahead, option, the pages fetched
            (2, "/c", ["News", "Deep"]),
            (2, "/c+", ["News", "日本語のページ", "Deep"]),
            (4, "/c", ["News", "Deep"]),  # the /c+ run counted as a check
            (6, "/c", ["News", "日本語のページ", "Deep"]),
        ]
        for days, option, fetched in cases:
            with self.subTest(days=days, option=option):
                self.pass_days(days)
                before = self.drive.read("NET\\ZEB.INI")
                status, out, err, window = self.check(option, days)
                self.assertEqual((status, out, err),
                                 (0, self.checking(*fetched) + NOTHING_UPDATED, banner()))
                self.assertEqual(self.server.paths(),
                                 [p[1] for p in PAGES if p[0] in fetched])
                run_time = window[0]
                after = self.drive.read("NET\\ZEB.INI")
                # A skipped page's block is left as it was.
                for name, _, _, _ in PAGES:
                    start = sjis("@" + name + "\n").replace(b"\n", b"\r\n")
                    old_block = before[before.index(start):].split(b"\r\n@")[0]
                    new_block = after[after.index(start):].split(b"\r\n@")[0]
                    self.assertEqual(old_block == new_block, name not in fetched, name)
                    if name in fetched:
                        value = active_last_checks(new_block)[0]
                        self.assertTrue(run_time <= value <= window[1])

    def test_dead_url_stops_the_run_after_the_pages_before_it(self):
        dead = "http://127.0.0.1:%d/gone.htm" % unused_port()
        pages = PAGES[:2]
        text = self.settings(pages) + "@Gone\nURL = %s\nSAVE_FILE = GONE.HTM\n" % dead
        self.drive.write("NET\\ZEB.INI", text)
        status, out, err, window = self.check()
        self.assertEqual(status, 3)
        self.assertEqual(out, self.checking("News", "日本語のページ") + now_checking("Gone", dead)
                         + closing_counts(2))
        lines = err.split(b"\n")
        # httpget.exe says what went wrong in its own words, then the run.
        self.assertEqual(lines[0] + b"\n", banner())
        self.assertTrue(lines[1].startswith(b"httpget: " + dead.encode() + b": "), lines[1])
        self.assertEqual(b"\n".join(lines[2:]), PAGE_FETCH_FAILED + FETCH_FAILED)
        run_time = self.run_time(window)
        expected = ("SAVE_DIR = C:\\PAGES\nFETCH_AHEAD = 1\n"
                    + "".join(self.block(name, "!LAST_CHECK = {check}",
                                         "!LAST_MODIFIED = " + http_date(self.mtimes[path]))
                              for name, path, _, _ in pages)
                    + "@Gone\nURL = %s\nSAVE_FILE = GONE.HTM\n" % dead)
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), stamped(expected, run_time))
        for _, path, save_file, content in pages:
            self.assertEqual(read_sjis_path(self.drive, "PAGES\\" + save_file),
                             self.added_lines(path, content) + crlf(content))
        self.assertFalse(self.drive.exists("PAGES\\GONE.HTM"))
        self.assertEqual(self.drive.read("PAGES\\ZEB_LINK.HTM").count(b"<A HREF"), 2)
        self.assertEqual(os.listdir(self.drive.host("TEMP")), [])


if __name__ == "__main__":
    main()
