"""A check run in a hostile world: servers that answer with what is no
page, runs killed at the worst moments, two runs at once, links planted
where ZEB writes, control bytes from a server, settings files that name
ZEB's own files or hold a Ctrl-Z. Nothing of the user's is lost, nothing
is written where it should not be."""

import fcntl
import os
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (NOTHING_UPDATED, active_last_modified, banner,  # noqa: E402
                     closing_counts, crlf, drive_with_stand_ins, expected, main, now_checking)

HEADER = "SAVE_DIR = C:\\PAGES\n"
URL_A = "http://127.0.0.1/a.htm"
URL_B = "http://127.0.0.1/b.htm"
OLD_DATE = "Mon, 01 Feb 1999 00:00:00 GMT"
NEW_DATE = "Tue, 02 Feb 1999 00:00:00 GMT"
SETTINGS_A = HEADER + "@A\nURL = %s\nSAVE_FILE = A.HTM\n!LAST_MODIFIED = %s\n" % (URL_A, OLD_DATE)


def answer(status_line, date=NEW_DATE):
    return "%s\nLast-Modified: %s\n" % (status_line, date)


class HostileTest(unittest.TestCase):
    def setUp(self):
        self.drive, self.fetcher, self.browser, self.env = drive_with_stand_ins(self)
        self.outside = tempfile.mkdtemp(prefix="zeb-outside-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.outside]))

    def settings(self, text):
        self.drive.write("NET\\ZEB.INI", text)

    def check(self, option="/c", env=None):
        return self.drive.run(option, env=env or self.env, stdin=b"q")

    def read(self, dos_path):
        return self.drive.read(dos_path) if self.drive.exists(dos_path) else None

    def old_copies(self):
        """The page A stored in an earlier run, and the copy before it."""
        self.drive.write("PAGES\\A.HTM", b"old page\r\n")
        self.drive.write("PAGES\\A.BAK", b"older page\r\n")

    def test_only_a_whole_answer_is_stored(self):
        # 304, 204 and 206 with a new Last-modified are no new version; a
        # second such run must not empty the .BAK either.
        cases = [("HTTP/1.1 304 Not Modified", b"", False),
                 ("HTTP/1.1 204 No Content", b"", False),
                 ("HTTP/1.1 206 Partial Content", b"part", False),
                 ("HTTP/1.1 201 Created", b"made\n", False),
                 ("HTTP/1.1 200 OK", b"new page\n", True),
                 ("HTTP/1.0 203 Non-Authoritative Information", b"new page\n", True)]
        for status_line, body, stored in cases:
            with self.subTest(status_line):
                self.settings(SETTINGS_A)
                self.old_copies()
                self.fetcher.respond("a.htm", answer(status_line), body)
                for _ in range(2):
                    status, out, err = self.check()
                    self.assertEqual((status, err), (0, banner()), out)
                if stored:
                    self.assertEqual(self.read("PAGES\\A.HTM"), b"new page\r\n")
                    self.assertEqual(self.read("PAGES\\A.BAK"), b"old page\r\n")
                    self.assertEqual(active_last_modified(self.read("NET\\ZEB.INI")),
                                     [NEW_DATE.encode()])
                else:
                    self.assertEqual(out, now_checking("A", URL_A) + NOTHING_UPDATED)
                    self.assertEqual(self.read("PAGES\\A.HTM"), b"old page\r\n")
                    self.assertEqual(self.read("PAGES\\A.BAK"), b"older page\r\n")
                    self.assertEqual(active_last_modified(self.read("NET\\ZEB.INI")),
                                     [OLD_DATE.encode()])

    def test_a_run_after_a_crash_keeps_the_previous_copy(self):
        # The states a run killed at the worst moments leaves, each
        # followed by a normal run: the previous copy survives in the page
        # or in its .BAK.
        cases = [
            # Killed after the page was stored, before its block was
            # rewritten: the same version comes again.
            ("after the store", {"A.HTM": b"new page\r\n", "A.BAK": b"old page\r\n"},
             b"new page\r\n", b"old page\r\n"),
            # Killed between the store's renames: the page is in .BAK, the
            # new copy still in its temporary.
            ("between the renames", {"A.BAK": b"old page\r\n", "A.$$$": b"new page\r\n"},
             b"new page\r\n", b"old page\r\n"),
            ("while the copy was written", {"A.HTM": b"old page\r\n", "A.BAK": b"older page\r\n",
                                            "A.$$$": b"new p"},
             b"new page\r\n", b"old page\r\n"),
        ]
        self.fetcher.respond("a.htm", answer("HTTP/1.1 200 OK"), b"new page\n")
        for name, files, page, backup in cases:
            with self.subTest(name):
                self.settings(SETTINGS_A)
                for existing in ("A.HTM", "A.BAK", "A.$$$"):
                    if self.drive.exists("PAGES\\" + existing):
                        os.unlink(self.drive.host("PAGES\\" + existing))
                for file_name, data in files.items():
                    self.drive.write("PAGES\\" + file_name, data)
                status, out, err = self.check()
                self.assertEqual((status, err), (0, banner()), out)
                self.assertEqual(self.read("PAGES\\A.HTM"), page)
                self.assertEqual(self.read("PAGES\\A.BAK"), backup)
                self.assertFalse(self.drive.exists("PAGES\\A.$$$"))

    def test_a_page_not_stored_is_stored_by_the_next_run(self):
        self.settings(HEADER + "@A\nURL = %s\nSAVE_FILE = SUB\\A.HTM\n!LAST_MODIFIED = %s\n"
                      % (URL_A, OLD_DATE))
        self.drive.write("PAGES\\SUB", b"a file where the directory should be")
        self.fetcher.respond("a.htm", answer("HTTP/1.1 200 OK"), b"new page\n")
        status, out, err = self.check()
        self.assertEqual(status, 0)
        # Not stored, so neither listed nor counted.
        self.assertEqual(out, now_checking("A", URL_A) + NOTHING_UPDATED)
        self.assertFalse(self.drive.exists("PAGES\\ZEB_NEW.HTM"))
        self.assertEqual(active_last_modified(self.read("NET\\ZEB.INI")), [OLD_DATE.encode()])
        os.unlink(self.drive.host("PAGES\\SUB"))
        status, out, err = self.check()
        self.assertEqual((status, err), (0, banner()), out)
        self.assertEqual(self.read("PAGES\\SUB\\A.HTM"), b"new page\r\n")
        self.assertEqual(active_last_modified(self.read("NET\\ZEB.INI")), [NEW_DATE.encode()])

    def test_a_settings_file_that_cannot_be_replaced_stops_before_a_page_is_stored(self):
        cases = [("NET\\ZEB.BAK", "C:\\NET\\ZEB.BAK"), ("NET\\ZEB.$BK", "C:\\NET\\ZEB.BAK"),
                 ("NET\\ZEB.$$$", "C:\\NET\\ZEB.$$$")]
        self.fetcher.respond("a.htm", answer("HTTP/1.1 200 OK"), b"new page\n")
        for in_the_way, named in cases:
            with self.subTest(in_the_way):
                self.settings(SETTINGS_A)
                self.old_copies()
                os.makedirs(self.drive.host(in_the_way))
                try:
                    status, out, err = self.check()
                finally:
                    os.rmdir(self.drive.host(in_the_way))
                self.assertEqual(status, 3)
                self.assertEqual(err, banner() + expected("CANNOT_OPEN", named)
                                 + expected("SETTINGS_UPDATE_FAILED"))
                self.assertEqual(self.read("PAGES\\A.HTM"), b"old page\r\n")
                self.assertEqual(self.read("PAGES\\A.BAK"), b"older page\r\n")
                self.assertEqual(self.read("NET\\ZEB.INI"), crlf(SETTINGS_A))

    def test_one_check_run_at_a_time(self):
        self.settings(SETTINGS_A)
        self.fetcher.respond("a.htm", answer("HTTP/1.1 200 OK"), b"new page\n", sleep=3)
        first = subprocess.Popen([self.drive.program, "/c"], cwd=self.drive.root, env=self.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        try:
            deadline = time.time() + 10
            while not self.fetcher.calls() and time.time() < deadline:
                time.sleep(0.05)
            status, out, err = self.check()
            self.assertEqual((status, out, err),
                             (1, b"", banner() + expected("CHECK_RUNNING", "C:\\NET\\ZEB.INI")))
            # A view reads only: it does not wait for the lock.
            self.drive.write("PAGES\\ZEB_LINK.HTM", "list\n")
            status, _, _ = self.check("/w")
            self.assertEqual(status, self.browser.STATUS)
        finally:
            first.communicate(timeout=30)
        self.assertEqual(first.returncode, 0)
        # A run that was killed holds no lock.
        self.fetcher.respond("a.htm", answer("HTTP/1.1 200 OK"), b"new page\n", sleep=30)
        killed = subprocess.Popen([self.drive.program, "/c+"], cwd=self.drive.root, env=self.env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        deadline = time.time() + 10
        while len(self.fetcher.calls()) < 2 and time.time() < deadline:
            time.sleep(0.05)
        os.killpg(killed.pid, signal.SIGKILL)
        killed.wait()
        self.fetcher.respond("a.htm", answer("HTTP/1.1 200 OK"), b"new page\n")
        status, out, err = self.check("/c+")
        self.assertEqual((status, err), (0, banner()), out)

    def test_bytes_after_a_ctrl_z_stay(self):
        tail = b"\x1a@B\r\nURL = " + URL_B.encode() + b"\r\nSAVE_FILE = B.HTM\r\n"
        self.drive.write("NET\\ZEB.INI", crlf(SETTINGS_A) + tail)
        self.fetcher.respond("a.htm", answer("HTTP/1.1 200 OK"), b"new page\n")
        for _ in range(2):
            status, out, err = self.check("/c+")
            self.assertEqual((status, err), (0, banner()), out)
            self.assertTrue(self.read("NET\\ZEB.INI").endswith(tail))
        self.assertEqual(len(self.fetcher.calls()), 2)  # B is never read

    def test_save_file_naming_a_file_of_the_run_is_refused(self):
        cases = [("C:\\NET", "ZEB.INI"), ("C:\\NET", "zeb.bak"), ("C:\\NET", "ZEB.$$$"),
                 ("C:\\NET", "ZEB.LCK"), ("C:\\NET", "ZEB.HTM"),  # its .BAK is ZEB.BAK
                 ("C:\\", "NET\\ZEB.INI"), ("C:\\PAGES", "ZEB_LINK.HTM"),
                 ("C:\\PAGES", "zeb_new.htm"), ("C:\\PAGES", "ZEB_ALL.HTM"),
                 ("C:\\PAGES", "zeb_diff.htm"), ("C:\\PAGES", "zeb_feed.xml"),
                 ("C:\\PAGES", "ZEB_FEED.$$$")]
        for save_dir, save_file in cases:
            with self.subTest(save_file=save_file):
                line = "SAVE_FILE = " + save_file
                text = "SAVE_DIR = %s\n@A\nURL = %s\n%s\n" % (save_dir, URL_A, line)
                self.settings(text)
                status, out, err = self.check()
                self.assertEqual((status, out), (3, expected("BYE")))
                self.assertEqual(err, banner() + expected("SAVE_FILE_RESERVED", line)
                                 + expected("SETTINGS_READ_FAILED"))
                self.assertEqual(self.read("NET\\ZEB.INI"), crlf(text))
        self.assertEqual(self.fetcher.calls(), [])

    def test_a_settings_file_of_2_gib_is_refused(self):
        path = self.drive.write("NET\\ZEB.INI", SETTINGS_A)
        os.truncate(path, 2 ** 31)
        status, out, err = self.check()
        self.assertEqual((status, out), (1, b""))
        self.assertEqual(err, banner() + expected("SETTINGS_TOO_LARGE", 2 ** 31 - 1,
                                                  "C:\\NET\\ZEB.INI"))
        self.assertEqual(self.fetcher.calls(), [])

    def test_planted_links_are_never_followed(self):
        victim = os.path.join(self.outside, "victim")
        for planted in ("PAGES\\A.$$$", "PAGES\\ZEB_LINK.HTM", "PAGES\\ZEB_NEW.HTM",
                        "PAGES\\ZEB_LINK.$$$", "PAGES\\ZEB_ALL.HTM", "PAGES\\ZEB_ALL.$$$",
                        "NET\\ZEB.BAK", "NET\\ZEB.$BK", "NET\\ZEB.$$$"):
            with self.subTest(planted):
                with open(victim, "wb") as f:
                    f.write(b"precious")
                self.settings(SETTINGS_A)
                self.old_copies()
                for name in ("ZEB_LINK.HTM", "ZEB_NEW.HTM", "ZEB_ALL.HTM"):
                    if os.path.lexists(self.drive.host("PAGES\\" + name)):
                        os.unlink(self.drive.host("PAGES\\" + name))
                link = self.drive.host(planted)
                if os.path.lexists(link):
                    os.unlink(link)
                os.symlink(victim, link)
                self.fetcher.respond("a.htm", answer("HTTP/1.1 200 OK"), b"new page\n")
                status, out, err = self.check()
                self.assertEqual(status, 0, err)
                status, _, _ = self.check("/a")
                with open(victim, "rb") as f:
                    self.assertEqual(f.read(), b"precious")
                self.assertEqual(self.read("PAGES\\A.HTM"), b"new page\r\n")
                if os.path.islink(link):
                    os.unlink(link)

    def test_a_link_below_the_save_directory_is_refused(self):
        os.makedirs(self.drive.host("PAGES"))
        os.symlink(self.outside, self.drive.host("PAGES\\SUB"))
        self.settings(HEADER + "@A\nURL = %s\nSAVE_FILE = SUB\\DEEP\\A.HTM\n" % URL_A)
        self.fetcher.respond("a.htm", answer("HTTP/1.1 200 OK"), b"new page\n")
        status, out, err = self.check()
        self.assertEqual(status, 0)
        self.assertIn(expected("SAVE_DIR_LINK", "C:\\PAGES\\SUB"), err)
        self.assertEqual(os.listdir(self.outside), [])

    def test_the_settings_file_keeps_its_access_rights(self):
        path = self.drive.write("NET\\ZEB.INI", SETTINGS_A)
        os.chmod(path, 0o600)
        self.fetcher.respond("a.htm", answer("HTTP/1.1 200 OK"), b"new page\n")
        status, out, err = self.check()
        self.assertEqual((status, err), (0, banner()), out)
        for name in ("ZEB.INI", "ZEB.BAK"):
            mode = stat.S_IMODE(os.stat(self.drive.host("NET\\" + name)).st_mode)
            self.assertEqual(mode, 0o600, name)

    def test_control_bytes_from_a_server_are_shown_escaped(self):
        self.settings(SETTINGS_A)
        self.fetcher.respond("a.htm", answer("HTTP/1.1 200 OK", "\x1b[2J\x07 evil"), b"page\n")
        status, out, err = self.check()
        self.assertEqual((status, err), (0, banner()), out)
        settings = self.read("NET\\ZEB.INI")
        self.assertIn(b"!LAST_MODIFIED = \\x1b[2J\\x07 evil\r\n", settings)
        for report in ("ZEB_LINK.HTM", "ZEB_NEW.HTM"):
            listed = self.read("PAGES\\" + report)
            self.assertIn(b"(\\x1b[2J\\x07 evil)", listed)
            self.assertNotIn(b"\x1b", listed)
        self.assertNotIn(b"\x1b[2J", out)

    def test_stale_work_directories_are_removed(self):
        temp = self.drive.host("TEMP")
        os.makedirs(temp, exist_ok=True)
        stale = os.path.join(temp, "ZEBstale1")
        live = os.path.join(temp, "ZEBlive01")
        young = os.path.join(temp, "ZEByoung1")
        foreign = os.path.join(temp, "ZEBlinked")
        for directory in (stale, live, young):
            os.makedirs(directory, mode=0o700)
            with open(os.path.join(directory, "_ORDER_.$$$"), "wb") as f:
                f.write(b"URI: x\r\n")
            open(os.path.join(directory, "_ZEBRUN_.$$$"), "wb").close()
        os.symlink(self.outside, foreign)
        with open(os.path.join(self.outside, "keep"), "wb") as f:
            f.write(b"keep")
        an_hour_ago = time.time() - 3600
        for directory in (stale, live):
            os.utime(directory, (an_hour_ago, an_hour_ago))
        holder = os.open(live, os.O_RDONLY)
        fcntl.flock(holder, fcntl.LOCK_EX)  # a run that still works in it
        try:
            self.settings(SETTINGS_A)
            self.fetcher.respond("a.htm", answer("HTTP/1.1 304 Not Modified"), b"")
            status, out, err = self.check()
            self.assertEqual((status, err), (0, banner()), out)
        finally:
            os.close(holder)
        self.assertEqual(sorted(os.listdir(temp)), ["ZEBlinked", "ZEBlive01", "ZEByoung1"])
        self.assertEqual(os.listdir(self.outside), ["keep"])


if __name__ == "__main__":
    main()
