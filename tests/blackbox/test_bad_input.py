"""Hostile input, case by case: settings files of garbage, of huge lines
and of many blocks, values at and past every limit, answers with huge
headers, NUL bytes and an endless Last-modified, work files on a path
with blanks and Shift_JIS. Each gives its clear message or works, with
the exit status of its mode, and never a crash or a sanitizer report."""

import os
import random
import re
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (base_line, BIN_DIR, FETCH_FAILED, expected, expected_start, NOTHING_DUE, SiteServer,  # noqa: E402
                     StandInBrowser, banner, closing_counts, crlf, drive_with_stand_ins, main,
                     now_checking, read_sjis_path, sjis)

HEADER = "SAVE_DIR = C:\\PAGES\n"
URL = "http://127.0.0.1/a"
DATE = "Mon, 01 Feb 1999 00:00:00 GMT"
BODY = b"<HTML>page</HTML>\r\n"

READ_FAILED = expected("SETTINGS_READ_FAILED")
NO_SAVE_DIR = expected("NO_SAVE_DIR")
LAST_MODIFIED_TOO_LONG = expected_start("LAST_MODIFIED_TOO_LONG")
BYE = expected("BYE")


def long_line(start):
    return expected("LINE_TOO_LONG", 254, start)


def too_long(what, limit, line):
    return expected("VALUE_TOO_LONG", what, limit, line)


def path_too_long(path):
    return expected("SAVE_PATH_TOO_LONG", path, "")


def block(name="A", url=URL, save_file="A.HTM", *lines):
    return "@%s\nURL = %s\nSAVE_FILE = %s\n%s" % (name, url, save_file,
                                                  "".join(line + "\n" for line in lines))


def updated_once(name="A", url=URL):
    """Standard output of a run that fetched one page and found it updated."""
    return now_checking(name, url) + closing_counts(1)


class BadInputTest(unittest.TestCase):
    def setUp(self):
        self.drive, self.fetcher, self.browser, self.env = drive_with_stand_ins(self)
        self.answer()

    def answer(self, header="Last-Modified: %s\n" % DATE, body=BODY, key="a"):
        self.fetcher.respond(key, header=header, body=body)

    def run_zeb(self, option, settings=None, env=None, timeout=120):
        """Runs the program on the settings given (text, stored with CR LF,
        or bytes as they are); returns (status, stdout, stderr after the
        banner), after making sure that it ended by itself, without a
        sanitizer report."""
        if settings is not None:
            self.drive.write("NET\\ZEB.INI", settings)
        status, out, err = self.drive.run(option, env=env or self.env, timeout=timeout)
        self.assertGreaterEqual(status, 0, "ended by signal %d" % -status)
        for report in (b"Sanitizer", b"runtime error"):
            self.assertNotIn(report, err)
        self.assertTrue(err.startswith(banner()), err[:200])
        return status, out, err[len(banner()):]

    def test_settings_refused_with_their_message(self):
        garbage = random.Random(7).randbytes(65536)
        huge = "x" * 10_000_000
        cases = [
            ("binary garbage", garbage, NO_SAVE_DIR),
            ("a 10 MB key line", HEADER + block(url=huge),
             long_line(b"URL = " + b"x" * 34)),
            ("a 10 MB line in the header", "SAVE_DIR = C:\\" + huge + "\n" + block(),
             long_line(b"SAVE_DIR = C:\\" + b"x" * 26)),
            ("a line of 255 characters", HEADER + block(url="u" * 249),
             long_line(b"URL = " + b"u" * 34)),
            ("a page name of 81 characters", HEADER + block(name="N" * 81),
             too_long(expected("PAGE_NAME"), 80, b"@" + b"N" * 81)),
            ("a SAVE_FILE of 81 characters", HEADER + block(save_file="F" * 81),
             too_long("SAVE_FILE", 80, b"SAVE_FILE = " + b"F" * 81)),
            ("a !LAST_MODIFIED of 128 characters",
             HEADER + block("A", URL, "A.HTM", "!LAST_MODIFIED = " + "M" * 128),
             too_long("!LAST_MODIFIED", 127, b"!LAST_MODIFIED = " + b"M" * 128)),
            ("a SAVE_DIR of 81 characters with its backslash",
             "SAVE_DIR = C:\\" + "D" * 77 + "\n" + block(),
             expected("SAVE_DIR_TOO_LONG", 80, b"C:\\" + b"D" * 77)),
            ("INTERVAL 24856", HEADER + block("A", URL, "A.HTM", "INTERVAL = 24856"),
             expected("INTERVAL_RANGE", 24855, "INTERVAL = 24856")),
            ("INTERVAL -1", HEADER + block("A", URL, "A.HTM", "INTERVAL = -1"),
             expected("INTERVAL_RANGE", 24855, "INTERVAL = -1")),
            # A page stored above SAVE_DIR could replace any file of the
            # drive, here the settings file itself.
            ("a SAVE_FILE with ..\\", HEADER + block(save_file="..\\NET\\ZEB.INI"),
             expected("SAVE_FILE_PARENT", "SAVE_FILE = ..\\NET\\ZEB.INI")),
            ("a SAVE_FILE with ../", HEADER + block(save_file="sub/../../x.htm"),
             expected("SAVE_FILE_PARENT", "SAVE_FILE = sub/../../x.htm")),
        ]
        for what, settings, message in cases:
            with self.subTest(what):
                self.drive.write("NET\\ZEB.INI", settings)
                before = self.drive.read("NET\\ZEB.INI")
                status, out, err = self.run_zeb("/c")
                self.assertEqual((status, out, err), (3, BYE, message + READ_FAILED))
                self.assertEqual(self.fetcher.calls(), [])
                self.assertEqual(self.drive.read("NET\\ZEB.INI"), before)
                # A view reads the header and the first block: without
                # them it has nothing to show.
                status, out, err = self.run_zeb("/w")
                self.assertEqual((status, err), (1, message))
                self.assertIsNone(self.browser.arguments())

    def test_values_at_their_limits_work(self):
        name = "N" * 80
        url = "u" * 248  # "URL = " and these make a line of 254 characters
        last_modified = "M" * 127
        directory = "C:\\" + "D" * 70 + "\\"  # and a file name of 6: a path of 80
        self.answer(key=url)
        # One page at a time: the first call is the first page's.
        settings = ("SAVE_DIR = " + directory + "\nFETCH_AHEAD = 1\n"
                    + block(name, url, "FF.HTM", "!LAST_MODIFIED = " + last_modified,
                            "INTERVAL = 24855")
                    + block(name[1:] + "2", URL, "F" * 80))
        status, out, err = self.run_zeb("/c", settings)
        self.assertEqual(status, 0)
        # The second page's path does not fit 80 characters: it is
        # checked but not stored, and so neither listed nor counted.
        self.assertEqual(err, path_too_long(directory + "F" * 80))
        self.assertEqual(out, now_checking(name, url) + now_checking(name[1:] + "2", URL)
                         + closing_counts(1))
        calls = self.fetcher.calls()
        self.assertEqual(calls[0], (url, b"If-Modified-Since: " + last_modified.encode() + b"\r\n"))
        self.assertEqual(self.drive.read(directory + "FF.HTM"), BODY)
        self.assertIn(("<A HREF=\"%s\">%s</A>(%s)<BR>" % (url, name, DATE)).encode(),
                      self.drive.read(directory + "ZEB_LINK.HTM"))

        # A page of INTERVAL 24855 checked just now is not due.
        status, out, err = self.run_zeb("/c", HEADER + block(
            "A", URL, "A.HTM", "INTERVAL = 24855", "!LAST_CHECK = %x" % int(time.time())))
        self.assertEqual((status, out, err), (0, NOTHING_DUE, b""))

        # A SAVE_DIR of 80 characters with its backslash holds no page,
        # but the lists in it can be viewed.
        directory = "C:\\" + "D" * 76 + "\\"
        os.makedirs(self.drive.host(directory))
        with open(self.drive.host(directory + "ZEB_LINK.HTM"), "wb") as f:
            f.write(b"<HTML></HTML>\r\n")
        status, out, err = self.run_zeb("/w", "SAVE_DIR = " + directory + "\n" + block())
        self.assertEqual((status, err), (StandInBrowser.STATUS, b""))
        self.assertEqual(self.browser.arguments(),
                         [b"file:///" + directory.replace("\\", "/").encode() + b"ZEB_LINK.HTM"])

    def test_dots_that_do_not_leave_the_save_directory(self):
        status, out, err = self.run_zeb("/c", HEADER + block(save_file=".\\a..b\\c..htm"))
        self.assertEqual((status, out, err), (0, updated_once(), b""))
        self.assertEqual(self.drive.read("PAGES\\a..b\\c..htm"), BODY)

    def test_a_10_mb_comment_line_is_passed_over(self):
        status, out, err = self.run_zeb("/c", HEADER + ";" + "x" * 10_000_000 + "\n" + block())
        self.assertEqual((status, out, err), (0, updated_once(), b""))

    def test_100000_blocks(self):
        now = "%x" % int(time.time())
        waiting = "".join("@P%06d\nURL = http://127.0.0.1/p\nSAVE_FILE = P.HTM\nINTERVAL = 7\n"
                          "!LAST_CHECK = %s\n" % (i, now) for i in range(99_999))
        self.drive.write("NET\\ZEB.INI", HEADER + waiting + block("Last"))
        before = self.drive.read("NET\\ZEB.INI")
        status, out, err = self.run_zeb("/c", timeout=300)
        self.assertEqual((status, out, err), (0, updated_once("Last"), b""))
        self.assertEqual(len(self.fetcher.calls()), 1)
        after = self.drive.read("NET\\ZEB.INI")
        # Only the last block gained its two lines.
        self.assertEqual(after[:len(before)], before)
        self.assertRegex(after[len(before):], rb"\A!LAST_CHECK = [0-9a-f]+\r\n"
                         rb"!LAST_MODIFIED = " + DATE.encode() + rb"\r\n\Z")

    def test_hostile_answers(self):
        header_lines = "".join("X-Filler-%06d: %s\n" % (i, "f" * 40) for i in range(20_000))
        cases = [
            ("a response header of 1 MB", header_lines + "Last-Modified: %s\n" % DATE, BODY),
            ("a header line of 1 MB", "X-Long: " + "l" * 1_000_000 + "\nLast-Modified: %s\n" % DATE,
             BODY),
            ("a body with NUL bytes", "Last-Modified: %s\n" % DATE, b"a\x00b\r\n\x00\x00\r\nend"),
        ]
        for what, header, body in cases:
            with self.subTest(what):
                self.answer(header=header, body=body)
                # A new page each time: the same bytes again are no update.
                if self.drive.exists("PAGES\\A.HTM"):
                    os.unlink(self.drive.host("PAGES\\A.HTM"))
                status, out, err = self.run_zeb("/c", HEADER + block())
                self.assertEqual((status, out, err), (0, updated_once(), b""))
                self.assertEqual(self.drive.read("PAGES\\A.HTM"), body)
                self.assertIn(b"!LAST_MODIFIED = " + DATE.encode() + b"\r\n",
                              self.drive.read("NET\\ZEB.INI"))

    def test_a_last_modified_of_10000_characters_fails_the_fetch(self):
        self.answer(header="Last-Modified: %s\n" % ("L" * 10_000))
        status, out, err = self.run_zeb("/c", HEADER + block())
        self.assertEqual((status, out), (3, now_checking("A", URL) + BYE))
        self.assertRegex(err, re.escape(LAST_MODIFIED_TOO_LONG) + rb".*\\_RESHED_\.\$\$\$\n"
                         + re.escape(FETCH_FAILED) + rb"\Z")
        self.assertFalse(self.drive.exists("PAGES\\A.HTM"))
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), crlf(HEADER + block()))

    def test_work_files_on_a_path_with_blanks_and_shift_jis(self):
        # The real fetcher and a real server; 表 has 0x5C as its second byte.
        site = os.path.join(self.drive.root, "SITE")
        os.makedirs(site)
        with open(os.path.join(site, "a.htm"), "wb") as f:
            f.write(BODY)
        server = SiteServer(site)
        self.addCleanup(server.stop)
        os.symlink(os.path.join(BIN_DIR, "httpget.exe"), os.path.join(self.drive.root, "httpget.exe"))
        work = os.path.join(os.fsencode(self.drive.root), sjis("作業 用"), sjis("表 temp"))
        os.makedirs(work)
        env = self.drive.env(PATH=self.drive.root + ":/usr/bin:/bin", TEMP=work)
        url = server.url("a.htm")
        status, out, err = self.run_zeb("/c", HEADER + block(url=url), env=env)
        self.assertEqual((status, out, err), (0, updated_once(url=url), b""))
        self.assertEqual(read_sjis_path(self.drive, "PAGES\\A.HTM"), base_line(url) + BODY)
        self.assertEqual(os.listdir(work), [])

    def test_a_page_whose_directory_cannot_be_made_fails_in_its_turn(self):
        # The real fetcher and a real server; a file stands where an outer
        # level of B's SAVE_FILE should be, so its inner level cannot be
        # made. B fails with what says so, as a page that cannot be stored;
        # the pages around it are stored, and B's block waits for the next
        # run.
        site = os.path.join(self.drive.root, "SITE")
        os.makedirs(site)
        for key in "abc":
            with open(os.path.join(site, key + ".htm"), "wb") as f:
                f.write(b"<HTML>" + key.encode() + b"</HTML>\r\n")
        server = SiteServer(site)
        self.addCleanup(server.stop)
        bin_dir = os.path.join(self.drive.root, "FETCHER")
        os.makedirs(bin_dir)
        os.symlink(os.path.join(BIN_DIR, "httpget.exe"), os.path.join(bin_dir, "httpget.exe"))
        env = self.drive.env(PATH=bin_dir + ":/usr/bin:/bin")
        # A fetcher that takes one order a process, put beside the program:
        # each page then gets a fetcher of its own.
        one_order = os.path.join(self.drive.net, "httpget.exe")
        urls = {key: server.url(key + ".htm") for key in "abc"}
        modes = (("many orders", "", False), ("a fetcher a page", "", True),
                 ("one at a time", "FETCH_AHEAD = 1\n", False))
        for mode, ahead, own in modes:
            if own:
                with open(one_order, "w") as f:
                    f.write('#!/bin/sh\n[ "$1" = --version ] && { echo httpget.exe; exit 0; }\n'
                            'exec "%s" "$@"\n' % os.path.join(BIN_DIR, "httpget.exe"))
                os.chmod(one_order, 0o755)
            elif os.path.exists(one_order):
                os.unlink(one_order)
            for on_error, exit_status in (("CONTINUE", 2), ("STOP", 0)):
                with self.subTest(mode=mode, on_error=on_error):
                    for name in ("PAGES", "NET\\ZEB.BAK"):
                        path = self.drive.host(name)
                        if os.path.isdir(path):
                            shutil.rmtree(path)
                        elif os.path.exists(path):
                            os.unlink(path)
                    self.drive.write("PAGES\\SUB", b"a file in the way")
                    text = (HEADER + ahead + "ON_ERROR = %s\n" % on_error
                            + block("A", urls["a"], "A.HTM")
                            + block("B", urls["b"], "SUB\\DEEP\\B.HTM", "; B's own line")
                            + block("C", urls["c"], "C.HTM"))
                    status, out, err = self.run_zeb("/c", text, env=env)
                    said = (expected("MKDIR_FAILED", "C:\\PAGES\\SUB\\DEEP")
                            + expected("PAGE_NOT_SAVED", "C:\\PAGES\\SUB\\DEEP\\B.HTM"))
                    if on_error == "CONTINUE":
                        said += (expected("PAGES_NOT_FETCHED", 1)
                                 + expected("PAGE_NOT_FETCHED", "B", urls["b"]))
                    self.assertEqual((status, err), (exit_status, said))
                    self.assertEqual(out, now_checking("A", urls["a"]) + now_checking("B", urls["b"])
                                     + now_checking("C", urls["c"]) + closing_counts(2))
                    for key in "ac":
                        self.assertEqual(self.drive.read("PAGES\\%s.HTM" % key.upper()),
                                         base_line(urls[key]) + b"<HTML>" + key.encode()
                                         + b"</HTML>\r\n")
                    self.assertEqual(self.drive.read("PAGES\\SUB"), b"a file in the way")
                    # Every line of the user's stays as it was; B's block gets
                    # no !LAST_MODIFIED, so that the next run stores it.
                    settings = self.drive.read("NET\\ZEB.INI")
                    own_lines = [line for line in settings.split(b"\r\n")
                                 if not line.startswith(b"!")]
                    self.assertEqual(b"\r\n".join(own_lines), crlf(text))
                    blocks = settings.split(b"\r\n@")
                    self.assertEqual([b"!LAST_MODIFIED" in part for part in blocks[1:]],
                                     [True, False, True])
                    self.assertEqual(os.listdir(self.drive.host("TEMP")), [])


if __name__ == "__main__":
    main()
