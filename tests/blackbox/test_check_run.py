"""The check run of /c and /c+ as a user starts it, with a stand-in
httpget.exe that answers each page as the test prepared it: what is
fetched, stored, listed and written back, the closing lines, the W/Q
prompt, and a break in the middle of a run."""

import os
import re
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (Drive, base_line, guessed_charset_line, FETCH_FAILED, HTTPGET_FAILED, PAGE_FETCH_FAILED, NOTHING_DUE,  # noqa: E402
                     NOTHING_UPDATED, StandInBrowser, StandInFetcher, active_last_checks,
                     banner, closing_counts, crlf, expected, expected_start, main, now_checking,
                     one_run_time, sjis, stamped)

DATE_1 = "Mon, 01 Feb 1999 00:00:00 GMT"
DATE_2 = "Tue, 02 Feb 1999 00:00:00 GMT"
URL_A = "http://127.0.0.1/a.htm"
URL_B = "http://127.0.0.1/b.htm"
URL_C = "http://127.0.0.1/c.htm"

BYE = expected("BYE")
NO_HEADER_WRITTEN = expected_start("FETCHER_WROTE_NO_HEADER")

# One page at a time, as the tests of request order and fetch counts need.
HEADER = "SAVE_DIR = C:\\PAGES\nFETCH_AHEAD = 1\n"


def block(name, url, save_file, *lines):
    return "@%s\nURL = %s\nSAVE_FILE = %s\n%s" % (name, url, save_file,
                                                  "".join(line + "\n" for line in lines))


def answer(date=None):
    """A response header as the fetcher writes it, with or without a
    Last-modified line."""
    lines = "HTTP/1.1 200 OK\nContent-Type: text/html\n"
    if date is not None:
        lines += "Last-Modified: %s\n" % date
    return lines


class CheckRunTest(unittest.TestCase):
    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.close)
        bin_dir = os.path.join(self.drive.root, "BIN")
        self.fetcher = StandInFetcher(bin_dir)
        self.browser = StandInBrowser(bin_dir)
        self.env = self.drive.env(PATH=bin_dir + ":/usr/bin:/bin")

    def settings(self, text):
        self.drive.write("NET\\ZEB.INI", text)

    def check(self, option="/c", stdin=b""):
        """Runs the check; returns (status, stdout, stderr, run time window)."""
        before = int(time.time())
        status, out, err = self.drive.run(option, stdin=stdin, env=self.env)
        return status, out, err, (before, int(time.time()))

    def assert_run_time(self, window):
        """The one !LAST_CHECK value of the run, checked to lie in window."""
        return one_run_time(self, self.drive.read("NET\\ZEB.INI"), window)

    def assert_no_work_files(self):
        self.assertEqual(os.listdir(self.drive.host("TEMP")), [])

    def test_nothing_to_fetch(self):
        # No block at all, and blocks whose intervals have not passed: no
        # fetch, no work file, no rewrite and no .BAK of the settings file.
        yesterday = "%x" % (int(time.time()) - 86400)
        cases = [
            ("no page block", HEADER + "; nothing watched yet\n"),
            ("nothing due", HEADER
             + block("A", URL_A, "A.HTM", "INTERVAL = 2", "!LAST_CHECK = " + yesterday,
                     "!LAST_MODIFIED = " + DATE_1)
             + block("B", URL_B, "B.HTM", "INTERVAL = 7", "!LAST_CHECK = " + yesterday)),
        ]
        for name, text in cases:
            with self.subTest(name):
                self.settings(text)
                status, out, err, _ = self.check()
                self.assertEqual((status, out, err), (0, NOTHING_DUE, banner()))
                self.assertEqual(self.fetcher.calls(), [])
                self.assertEqual(self.drive.read("NET\\ZEB.INI"), crlf(text))
                self.assertFalse(self.drive.exists("NET\\ZEB.BAK"))
                self.assertFalse(self.drive.exists("PAGES\\ZEB_LINK.HTM"))
                self.assert_no_work_files()

    def test_check_all_fetches_pages_not_due(self):
        yesterday = "%x" % (int(time.time()) - 86400)
        text = (HEADER
                + block("A", URL_A, "A.HTM", "INTERVAL = 2", "!LAST_CHECK = " + yesterday,
                        "!LAST_MODIFIED = " + DATE_1)
                + block("B", URL_B, "B.HTM", "INTERVAL = 7", "!LAST_CHECK = " + yesterday,
                        "!LAST_MODIFIED = " + DATE_2))
        self.settings(text)
        self.fetcher.respond("a.htm", answer(DATE_1), b"a")
        self.fetcher.respond("b.htm", answer(DATE_2), b"b")
        status, out, err, window = self.check("/c+")
        self.assertEqual((status, err), (0, banner()))
        self.assertEqual(out, now_checking("A", URL_A) + now_checking("B", URL_B) + NOTHING_UPDATED)
        self.assertEqual([url for url, _ in self.fetcher.calls()], [URL_A, URL_B])
        run_time = self.assert_run_time(window)
        expected = (HEADER
                    + block("A", URL_A, "A.HTM", "INTERVAL = 2", "!LAST_CHECK = {check}",
                            ";!LAST_CHECK = " + yesterday, "!LAST_MODIFIED = " + DATE_1)
                    + block("B", URL_B, "B.HTM", "INTERVAL = 7", "!LAST_CHECK = {check}",
                            ";!LAST_CHECK = " + yesterday, "!LAST_MODIFIED = " + DATE_2))
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), stamped(expected, run_time))
        self.assertEqual(self.drive.read("NET\\ZEB.BAK"), crlf(text))
        self.assertFalse(self.drive.exists("PAGES\\A.HTM"))
        self.assert_no_work_files()

    def test_pages_not_updated(self):
        # Each page is fetched with its stored date, gets a new !LAST_CHECK
        # and keeps its !LAST_MODIFIED; no copy is stored, no list made.
        cases = [
            ("same Last-modified", answer(DATE_1)),
            ("same date, other case of the name", "last-MODIFIED:" + DATE_1 + "\n"),
            ("no Last-modified header", answer()),
        ]
        text = HEADER + block("A", URL_A, "A.HTM", "!LAST_MODIFIED = " + DATE_1)
        for name, header in cases:
            with self.subTest(name):
                self.settings(text)
                self.fetcher.forget_calls()
                self.fetcher.respond("a.htm", header, b"new body")
                status, out, err, window = self.check()
                self.assertEqual((status, out, err),
                                 (0, now_checking("A", URL_A) + NOTHING_UPDATED, banner()))
                self.assertEqual(self.fetcher.calls(),
                                 [(URL_A, b"If-Modified-Since: " + DATE_1.encode() + b"\r\n")])
                run_time = self.assert_run_time(window)
                expected = HEADER + block("A", URL_A, "A.HTM", "!LAST_CHECK = {check}",
                                          "!LAST_MODIFIED = " + DATE_1)
                self.assertEqual(self.drive.read("NET\\ZEB.INI"), stamped(expected, run_time))
                self.assertFalse(self.drive.exists("PAGES\\A.HTM"))
                self.assertFalse(self.drive.exists("PAGES\\ZEB_LINK.HTM"))
                self.assert_no_work_files()

        # An empty header file is no answer at all: the page failed, and
        # the run stops with its block as it was.
        with self.subTest("empty header file"):
            self.settings(text)
            self.fetcher.respond("a.htm", "", b"new body")
            status, out, err, _ = self.check()
            self.assertEqual((status, out), (3, now_checking("A", URL_A) + BYE))
            self.assertRegex(err, re.escape(banner() + NO_HEADER_WRITTEN)
                             + rb".*\\_RESHED_\.\$\$\$\n" + re.escape(FETCH_FAILED) + rb"\Z")
            self.assertEqual(self.drive.read("NET\\ZEB.INI"), crlf(text))
            self.assertFalse(self.drive.exists("PAGES\\A.HTM"))
            self.assertFalse(self.drive.exists("PAGES\\ZEB_LINK.HTM"))
            self.assert_no_work_files()

    def test_page_without_last_modified_is_fetched_on_every_run(self):
        self.settings(HEADER + block("A", URL_A, "A.HTM"))
        self.fetcher.respond("a.htm", answer(), b"body")
        for run in (1, 2):
            status, out, err, _ = self.check()
            self.assertEqual((status, out, err),
                             (0, now_checking("A", URL_A) + NOTHING_UPDATED, banner()))
        self.assertEqual(self.fetcher.calls(), [(URL_A, b"If-Modified-Since: dmy\r\n")] * 2)
        self.assertNotIn(b"!LAST_MODIFIED", self.drive.read("NET\\ZEB.INI"))

    def test_first_check_stores_lists_and_writes_both_lines(self):
        text = HEADER + block("Nouvelles <&>", URL_A, "SUB\\A.HTM", "INTERVAL = 3")
        self.settings(text)
        self.fetcher.respond("a.htm", answer(DATE_1), b"<HTML>\n\x82\xa0\n</HTML>\n")
        status, out, err, window = self.check()
        self.assertEqual((status, err), (0, banner()))
        self.assertEqual(out, now_checking("Nouvelles <&>", URL_A) + closing_counts(1))
        self.assertEqual(self.fetcher.calls(), [(URL_A, b"If-Modified-Since: dmy\r\n")])
        run_time = self.assert_run_time(window)
        expected = HEADER + block("Nouvelles <&>", URL_A, "SUB\\A.HTM", "INTERVAL = 3",
                                  "!LAST_CHECK = {check}", "!LAST_MODIFIED = " + DATE_1)
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), stamped(expected, run_time))
        self.assertEqual(self.drive.read("PAGES\\SUB\\A.HTM"),
                         guessed_charset_line("Shift_JIS") + base_line(URL_A)
                         + b"<HTML>\r\n\x82\xa0\r\n</HTML>\r\n")
        link = self.drive.read("PAGES\\ZEB_LINK.HTM")
        self.assertIn(crlf('<A HREF="%s">Nouvelles <&></A>(%s)<BR>\n\n</BODY>\n</HTML>\n'
                           % (URL_A, DATE_1)), link)
        self.assertTrue(self.drive.read("PAGES\\ZEB_NEW.HTM").endswith(crlf(
            '<A HREF="./SUB/A.HTM">Nouvelles <&>[SUB/A.HTM]</A>(%s)<BR>\n\n</BODY>\n</HTML>\n'
            % DATE_1)))
        self.assertEqual(self.browser.arguments(), None)
        self.assert_no_work_files()

    def test_failed_fetch_after_two_updated_pages(self):
        text = (HEADER + block("A", URL_A, "A.HTM")
                + block("B", URL_B, "B.HTM", "!LAST_MODIFIED = " + DATE_1)
                + block("C", URL_C, "C.HTM", "!LAST_MODIFIED = " + DATE_1))
        self.settings(text)
        self.fetcher.respond("a.htm", answer(DATE_1), b"a\n")
        self.fetcher.respond("b.htm", answer(DATE_2), b"b\n")
        self.fetcher.respond("c.htm", answer(DATE_2), b"c\n", status=1)
        status, out, err, window = self.check()
        self.assertEqual(status, 3)
        self.assertEqual(err, banner() + PAGE_FETCH_FAILED + FETCH_FAILED)
        self.assertEqual(out, now_checking("A", URL_A) + now_checking("B", URL_B)
                         + now_checking("C", URL_C) + closing_counts(2))
        self.assertNotIn(b"Bye !", out)
        run_time = self.assert_run_time(window)
        # The pages before the failure keep everything; C is untouched.
        expected = (HEADER
                    + block("A", URL_A, "A.HTM", "!LAST_CHECK = {check}", "!LAST_MODIFIED = " + DATE_1)
                    + block("B", URL_B, "B.HTM", "!LAST_CHECK = {check}", "!LAST_MODIFIED = " + DATE_2,
                            ";!LAST_MODIFIED = " + DATE_1)
                    + block("C", URL_C, "C.HTM", "!LAST_MODIFIED = " + DATE_1))
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), stamped(expected, run_time))
        self.assertEqual(self.drive.read("PAGES\\A.HTM"), base_line(URL_A) + b"a\r\n")
        self.assertEqual(self.drive.read("PAGES\\B.HTM"), base_line(URL_B) + b"b\r\n")
        self.assertFalse(self.drive.exists("PAGES\\C.HTM"))
        link = self.drive.read("PAGES\\ZEB_LINK.HTM")
        self.assertEqual(link.count(b"<A HREF"), 2)
        self.assertTrue(link.endswith(b"\r\n</BODY>\r\n</HTML>\r\n"))
        self.assertTrue(self.drive.read("PAGES\\ZEB_NEW.HTM").endswith(b"</HTML>\r\n"))
        self.assert_no_work_files()

    def test_faulty_block(self):
        # A faulty first block stops the run before anything is fetched; a
        # faulty later one after the pages before it were done.
        no_url = "@Broken\nSAVE_FILE = X.HTM\n"
        fault = (expected("BLOCK_INCOMPLETE", "Broken") + expected("NO_URL")
                 + expected("SETTINGS_READ_FAILED"))
        self.fetcher.respond("a.htm", answer(DATE_1), b"a\n")
        cases = [
            ("first block", HEADER + no_url + block("A", URL_A, "A.HTM"), b"", expected("BYE"), 0),
            ("second block", HEADER + block("A", URL_A, "A.HTM") + no_url,
             now_checking("A", URL_A), closing_counts(1), 1),
        ]
        for name, text, checking, closing, fetches in cases:
            with self.subTest(name):
                self.settings(text)
                self.fetcher.forget_calls()
                status, out, err, _ = self.check()
                self.assertEqual((status, out, err), (3, checking + closing, banner() + fault))
                self.assertEqual(len(self.fetcher.calls()), fetches)
                self.assert_no_work_files()

    def test_failed_list_or_settings_update(self):
        # A directory standing where the run must write a file. A list that
        # cannot be made ends the run before the page is counted or its
        # block rewritten, and the page's store is taken back, so that the
        # next run sees the change again; a settings file that could not
        # take the result ends it before the page is stored, which would
        # otherwise be stored again by every run.
        text = HEADER + block("A", URL_A, "A.HTM") + block("B", URL_B, "B.HTM")
        cases = [
            ("link list", "PAGES\\ZEB_LINK.HTM",
             "<C:\\PAGES\\ZEB_LINK.HTM> がオープンできません\nリンク集の更新でエラーが発生しました\n",
             expected("BYE"), None),
            ("settings update", "NET\\ZEB.$$$",
             "<C:\\NET\\ZEB.$$$> がオープンできません\n設定ファイル更新でエラーが発生しました\n",
             expected("BYE"), None),
        ]
        self.fetcher.respond("a.htm", answer(DATE_1), b"a\n")
        for name, in_the_way, messages, closing, stored in cases:
            with self.subTest(name):
                self.settings(text)
                if self.drive.exists("PAGES\\A.HTM"):
                    os.unlink(self.drive.host("PAGES\\A.HTM"))
                os.makedirs(self.drive.host(in_the_way))
                try:
                    status, out, err, _ = self.check()
                finally:
                    os.rmdir(self.drive.host(in_the_way))
                self.assertEqual((status, out, err),
                                 (3, now_checking("A", URL_A) + closing, banner() + sjis(messages)))
                self.assertEqual(self.drive.read("NET\\ZEB.INI"), crlf(text))
                self.assertEqual(self.drive.read("PAGES\\A.HTM")
                                 if self.drive.exists("PAGES\\A.HTM") else None, stored)
                self.assertEqual(len(self.fetcher.calls()), 1)
                self.assert_no_work_files()
                self.fetcher.forget_calls()

    def test_prompt(self):
        # Every character but W, D and Q is passed over without an answer;
        # the end of the input ends the run as Q does.
        cases = [("q", b"q", 0, None), ("Q after others", b"x\n\r ?Qw", 0, None),
                 ("xw", b"xw", StandInBrowser.STATUS, [b"file:///C:/PAGES/ZEB_LINK.HTM"]),
                 ("W", b"Wq", StandInBrowser.STATUS, [b"file:///C:/PAGES/ZEB_LINK.HTM"]),
                 ("d", b"xd", StandInBrowser.STATUS, [b"file:///C:/PAGES/ZEB_DIFF.HTM"]),
                 ("end of input", b"", 0, None), ("end after x", b"x\n", 0, None)]
        self.fetcher.respond("a.htm", answer(DATE_1), b"a\n")
        for name, stdin, expected_status, browser in cases:
            with self.subTest(name):
                self.settings(HEADER + block("A", URL_A, "A.HTM"))
                # A new page each time: the same bytes again are no update.
                if self.drive.exists("PAGES\\A.HTM"):
                    os.unlink(self.drive.host("PAGES\\A.HTM"))
                if os.path.exists(self.browser.record):
                    os.unlink(self.browser.record)
                status, out, err, _ = self.check(stdin=stdin)
                self.assertEqual((status, out, err),
                                 (expected_status, now_checking("A", URL_A) + closing_counts(1),
                                  banner()))
                self.assertEqual(self.browser.arguments(), browser)

    def test_prompt_keeps_waiting_after_x_and_line_end(self):
        # Then q ends it; a terminate request ends it at once, nothing
        # being left to finish by then.
        cases = [("then q", None), ("then a terminate request", signal.SIGTERM)]
        self.fetcher.respond("a.htm", answer(DATE_1), b"a\n")
        for name, signal_number in cases:
            with self.subTest(name):
                text = HEADER + block("A", URL_A, "A.HTM")
                self.settings(text)
                if self.drive.exists("PAGES\\A.HTM"):
                    os.unlink(self.drive.host("PAGES\\A.HTM"))
                proc = subprocess.Popen([self.drive.program, "/c"], cwd=self.drive.root,
                                        env=self.env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    proc.stdin.write(b"x\n")
                    proc.stdin.flush()
                    expected = now_checking("A", URL_A) + closing_counts(1)
                    shown = b""
                    while len(shown) < len(expected):
                        part = os.read(proc.stdout.fileno(), 4096)
                        if not part:
                            break
                        shown += part
                    self.assertEqual(shown, expected)
                    time.sleep(0.5)
                    self.assertIsNone(proc.poll(), "the prompt stopped waiting")
                    if signal_number is None:
                        out, err = proc.communicate(b"q", timeout=30)
                    else:
                        proc.send_signal(signal_number)
                        proc.wait(timeout=30)
                        out, err = proc.communicate(timeout=30)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual((proc.returncode, out, err),
                                 (-signal_number if signal_number else 0, b"", banner()))
                self.assertIsNone(self.browser.arguments())
                self.assertNotEqual(self.drive.read("NET\\ZEB.INI"), crlf(text))
                self.assertTrue(self.drive.read("PAGES\\ZEB_LINK.HTM").endswith(b"</HTML>\r\n"))
                self.assert_no_work_files()

    def test_one_run_stamps_every_page_alike(self):
        # The second fetch lasts past the next full second.
        self.settings(HEADER + block("A", URL_A, "A.HTM") + block("B", URL_B, "B.HTM")
                      + block("C", URL_C, "C.HTM"))
        self.fetcher.respond("a.htm", answer(DATE_1), b"a\n")
        self.fetcher.respond("b.htm", answer(), b"b\n", sleep=1.2)
        self.fetcher.respond("c.htm", answer(DATE_2), b"c\n")
        status, _, _, window = self.check()
        self.assertEqual(status, 0)
        self.assertEqual(len(active_last_checks(self.drive.read("NET\\ZEB.INI"))), 3)
        self.assert_run_time((window[0], window[0] + 1))

    def test_break_during_a_fetch(self):
        # A break while the fetcher works, a terminate request to the
        # program alone or a Ctrl-C at the console, ends the fetcher too,
        # so the run neither waits for it nor goes on: that fetch fails,
        # the settings file is complete and the work directory gone.
        text = HEADER + block("A", URL_A, "A.HTM") + block("B", URL_B, "B.HTM")
        cases = [("terminate request", signal.SIGTERM, False), ("Ctrl-C", signal.SIGINT, True)]
        for name, signal_number, to_group in cases:
            with self.subTest(name):
                self.settings(text)
                for name_on_disk in ("NET\\ZEB.BAK", "PAGES\\A.HTM"):
                    if self.drive.exists(name_on_disk):
                        os.unlink(self.drive.host(name_on_disk))
                self.fetcher.forget_calls()
                self.fetcher.respond("a.htm", answer(DATE_1), b"a\n", sleep=20)
                self.fetcher.respond("b.htm", answer(DATE_1), b"b\n")
                before = int(time.time())
                proc = subprocess.Popen([self.drive.program, "/c"], cwd=self.drive.root,
                                        env=self.env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        start_new_session=True)
                try:
                    deadline = time.time() + 20
                    while not self.fetcher.calls() and time.time() < deadline:
                        time.sleep(0.05)
                    self.assertEqual(len(self.fetcher.calls()), 1)
                    if to_group:
                        os.killpg(proc.pid, signal_number)
                    else:
                        proc.send_signal(signal_number)
                    out, err = proc.communicate(timeout=30)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                self.assertEqual(proc.returncode, -signal_number)
                self.assertEqual(len(self.fetcher.calls()), 1, "the run went on to page B")
                self.assertEqual(out, now_checking("A", URL_A))
                self.assertLess(time.time() - before, 15, "the run waited for the fetcher")
                self.assertEqual(err, banner() + HTTPGET_FAILED)
                self.assertEqual(self.drive.read("NET\\ZEB.INI"), crlf(text))
                self.assertFalse(self.drive.exists("PAGES\\A.HTM"))
                self.assertFalse(self.drive.exists("NET\\ZEB.$$$"))
                self.assert_no_work_files()

    def test_break_after_an_update_completes_the_lists(self):
        # A break that comes once page A was stored and listed ends the run
        # between two pages, with both lists complete, their closing lines
        # appended, and A's block rewritten.
        text = HEADER + block("A", URL_A, "A.HTM") + block("B", URL_B, "B.HTM")
        self.settings(text)
        self.fetcher.respond("a.htm", answer(DATE_1), b"a\n")
        self.fetcher.respond("b.htm", answer(DATE_2), b"b\n", break_after=True)
        status, out, _, _ = self.check()
        self.assertEqual(status, -signal.SIGINT)
        self.assertTrue(out.startswith(now_checking("A", URL_A) + now_checking("B", URL_B)), out)
        for report, entry in (("ZEB_LINK.HTM", b'<A HREF="%s">A</A>' % URL_A.encode()),
                              ("ZEB_NEW.HTM", b'<A HREF="./A.HTM">A[A.HTM]</A>')):
            listed = self.drive.read("PAGES\\" + report)
            self.assertIn(entry, listed, report)
            self.assertTrue(listed.endswith(b"\r\n</BODY>\r\n</HTML>\r\n"), listed)
        self.assertIn(b"!LAST_MODIFIED = " + DATE_1.encode(), self.drive.read("NET\\ZEB.INI"))
        self.assertFalse(self.drive.exists("NET\\ZEB.$$$"))
        self.assert_no_work_files()

    def test_output_reader_gone(self):
        # zeb /c | head: once the reader of the output is gone, the run ends
        # between two pages as on a break, its work directory removed.
        text = HEADER + block("A", URL_A, "A.HTM") + block("B", URL_B, "B.HTM")
        self.settings(text)
        self.fetcher.respond("a.htm", answer(DATE_1), b"a\n", sleep=1)
        self.fetcher.respond("b.htm", answer(DATE_1), b"b\n")
        reader, writer = os.pipe()
        os.close(reader)  # gone before the run writes its first line
        proc = subprocess.Popen([self.drive.program, "/c"], cwd=self.drive.root, env=self.env,
                                stdin=subprocess.DEVNULL, stdout=writer, stderr=subprocess.PIPE)
        os.close(writer)
        try:
            _, err = proc.communicate(timeout=30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertEqual(proc.returncode, -signal.SIGPIPE)
        # The first fetch is started with the console flushed, which finds
        # the reader gone, so that fetch is ended as on any break.
        self.assertEqual(err, banner() + HTTPGET_FAILED)
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), crlf(text))
        self.assertFalse(self.drive.exists("NET\\ZEB.$$$"))
        self.assert_no_work_files()


if __name__ == "__main__":
    main()
