"""An answer is believed only when it is whole: a fetcher that says done
of files it cut to nothing, answers orders never sent or under another
order's name, speaks no completion lines or ends early makes its pages
failed, named so, their copies and blocks as they were; never a copy
stored over a good one."""

import os
import shutil
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (STAND_INS, Drive, StandInFetcher, banner, expected,  # noqa: E402
                     install_quick_fetcher, main)

OLD_DATE = "Mon, 01 Feb 1999 00:00:00 GMT"
NEW_DATE = "Tue, 02 Feb 1999 00:00:00 GMT"
PAGES = ["P%d" % i for i in range(1, 7)]


def url(page):
    return "http://127.0.0.1/%s" % page.lower()


def settings(header):
    return "SAVE_DIR = C:\\PAGES\n" + header + "".join(
        "@%s\nURL = %s\nSAVE_FILE = %s.HTM\n" % (p, url(p), p) for p in PAGES)


def failed_lines(pages):
    text = expected("PAGES_NOT_FETCHED", len(pages))
    for page in pages:
        text += expected("PAGE_NOT_FETCHED", page, url(page))
    return text


class LyingFetcherTest(unittest.TestCase):
    def stored_drive(self, header):
        """A drive whose pages were all stored by an honest fetcher."""
        drive = Drive()
        self.addCleanup(drive.close)
        self.honest = os.path.join(drive.root, "HONEST")
        install_quick_fetcher(self.honest)
        drive.write("NET\\ZEB.INI", settings(header))
        status, out, err = drive.run("/c", env=drive.env(
            PATH=self.honest + ":/usr/bin:/bin", FETCH_LAST_MODIFIED=OLD_DATE))
        self.assertEqual((status, err), (0, banner()), out)
        self.before = {p: drive.read("PAGES\\%s.HTM" % p) for p in PAGES}
        self.settings_before = drive.read("NET\\ZEB.INI")
        return drive

    def liar(self, drive):
        bin_dir = os.path.join(drive.root, "LIAR")
        os.makedirs(bin_dir)
        shutil.copy(os.path.join(STAND_INS, "lying_httpget.exe"),
                    os.path.join(bin_dir, "httpget.exe"))
        return bin_dir

    def assert_untouched(self, drive, pages):
        for page in pages:
            self.assertEqual(drive.read("PAGES\\%s.HTM" % page), self.before[page], page)

    def test_lies_of_the_run_s_one_fetcher_fail_their_pages(self):
        for lie in ("empty", "unasked", "other", "garbled"):
            with self.subTest(lie=lie):
                drive = self.stored_drive("ON_ERROR = CONTINUE\n")
                env = drive.env(PATH=self.liar(drive) + ":/usr/bin:/bin", FETCHER_LIE=lie,
                                FETCHER_DATE=NEW_DATE)
                status, out, err = drive.run("/c", env=env, timeout=60)
                self.assertEqual(status, 2, err)
                self.assertTrue(err.endswith(failed_lines(PAGES)), err)
                self.assert_untouched(drive, PAGES)
                self.assertEqual(drive.read("NET\\ZEB.INI"), self.settings_before)

    def test_a_fetcher_that_ends_early_fails_the_rest(self):
        for rule, want_status in (("CONTINUE", 2), ("STOP", 3)):
            with self.subTest(on_error=rule):
                drive = self.stored_drive("ON_ERROR = %s\n" % rule)
                env = drive.env(PATH=self.liar(drive) + ":/usr/bin:/bin", FETCHER_LIE="early",
                                FETCHER_DATE=NEW_DATE)
                status, out, err = drive.run("/c", env=env, timeout=60)
                self.assertEqual(status, want_status, err)
                # The one order it answered is a new version, stored.
                self.assertIn(b"lied", drive.read("PAGES\\P1.HTM"))
                self.assert_untouched(drive, PAGES[1:])
                if rule == "CONTINUE":
                    self.assertTrue(err.endswith(failed_lines(PAGES[1:])), err)
                else:
                    self.assertIn(expected("FETCH_FAILED"), err)

    def test_empty_answer_files_fail_the_page_in_every_mode(self):
        for header in ("", "FETCH_AHEAD = 1\n"):
            with self.subTest(header=header):
                drive = self.stored_drive("ON_ERROR = CONTINUE\n" + header)
                fetcher = StandInFetcher(os.path.join(drive.root, "CUTTING"))
                fetcher.respond("p1", header=b"", body=b"")
                fetcher.respond("p2", header="HTTP/1.1 200 OK\nLast-Modified: %s\n\n" % NEW_DATE,
                                body=b"<html>new</html>")
                for page in PAGES[2:]:
                    fetcher.respond(page.lower(), header=b"", body=b"")
                env = drive.env(PATH=os.path.dirname(fetcher.program) + ":/usr/bin:/bin")
                status, out, err = drive.run("/c", env=env, timeout=60)
                self.assertEqual(status, 2, err)
                failed = [p for p in PAGES if p != "P2"]
                self.assertTrue(err.endswith(failed_lines(failed)), err)
                self.assert_untouched(drive, failed)
                self.assertEqual(drive.read("PAGES\\P2.HTM")[-16:], b"<html>new</html>")


if __name__ == "__main__":
    main()
