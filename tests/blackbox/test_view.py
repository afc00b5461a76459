"""The view modes /w, /n and /a as a user starts them: the report found in
the save directory, ESEWWW.EXE started in place of the program with one
file:/// URL, and the messages and exit statuses when that cannot be."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import Drive, StandInBrowser, banner, expected, main  # noqa: E402

SETTINGS = ("SAVE_DIR = C:\\PAGES\n"
            "@News\nURL = http://127.0.0.1:8000/news.htm\nSAVE_FILE = NEWS.HTM\n")


TAGS = {}


def stand_in_browser(directory, tag):
    """Puts the stand-in browser into directory as ESEWWW.EXE, which ends
    with status 7. Returns its record, which recorded() reads as the tag,
    the argument count and the arguments."""
    record = StandInBrowser(directory).record
    TAGS[record] = tag
    return record


def recorded(record):
    with open(record, "rb") as f:
        lines = f.read().split(b"\n")
    return b"\n".join([TAGS[record].encode()] + lines[1:])


class ViewTest(unittest.TestCase):
    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.close)
        self.bin = os.path.join(self.drive.root, "BIN")
        self.record = stand_in_browser(self.bin, "path")
        self.path = self.bin + ":/usr/bin:/bin"

    def test_each_view_starts_the_browser_on_its_report(self):
        cases = [("/w", "ZEB_LINK.HTM"), ("/n", "ZEB_NEW.HTM"), ("-A", "ZEB_ALL.HTM"),
                 ("/d", "ZEB_DIFF.HTM")]
        for option, report in cases:
            with self.subTest(option=option):
                self.drive.write("NET\\ZEB.INI", SETTINGS)
                self.drive.write("PAGES\\NEWS.HTM", "<HTML>news</HTML>\n")
                self.drive.write("PAGES\\ZEB_LINK.HTM", "link list\n")
                self.drive.write("PAGES\\ZEB_NEW.HTM", "new list\n")
                self.drive.write("PAGES\\ZEB_DIFF.HTM", "what changed\n")
                status, out, err = self.drive.run(option, env=self.drive.env(PATH=self.path))
                # The browser's status is the program's: nothing of ZEB
                # runs or writes after the launch.
                self.assertEqual((status, out, err), (7, b"", banner()))
                self.assertEqual(recorded(self.record),
                                 b"path\n1\nfile:///C:/PAGES/" + report.encode() + b"\n")
                self.assertTrue(self.drive.exists("PAGES\\" + report))
                os.unlink(self.record)

    def test_the_browser_beside_the_program_then_the_current_directory_then_path(self):
        self.drive.write("NET\\ZEB.INI", SETTINGS)
        self.drive.write("PAGES\\ZEB_NEW.HTM", "new list\n")
        work = os.path.join(self.drive.root, "WORK")
        here = stand_in_browser(work, "cwd")
        status, _, _ = self.drive.run("/n", cwd=work, env=self.drive.env(PATH=self.path))
        self.assertEqual(status, 7)
        self.assertEqual(recorded(here), b"cwd\n1\nfile:///C:/PAGES/ZEB_NEW.HTM\n")
        self.assertFalse(os.path.exists(self.record))
        # One installed beside the program wins: a file that happens to
        # lie where the user runs zeb never runs in its place.
        os.unlink(here)  # its record; the browser in the current directory stays
        own = stand_in_browser(self.drive.net, "own")
        status, _, _ = self.drive.run("/n", cwd=work, env=self.drive.env(PATH=self.path))
        self.assertEqual(status, 7)
        self.assertEqual(recorded(own), b"own\n1\nfile:///C:/PAGES/ZEB_NEW.HTM\n")
        self.assertFalse(os.path.exists(here))

    def test_save_directory_with_a_shift_jis_name(self):
        # 表 is 0x95 0x5C: its second byte stays, the separators turn.
        self.drive.write("NET\\ZEB.INI", SETTINGS.replace("PAGES", "表"))
        directory = os.path.join(os.fsencode(self.drive.root), b"\x95\x5c")
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, b"ZEB_LINK.HTM"), "wb") as f:
            f.write(b"link list\r\n")
        status, _, err = self.drive.run("/w", env=self.drive.env(PATH=self.path))
        self.assertEqual((status, err), (7, banner()))
        self.assertEqual(recorded(self.record), b"path\n1\nfile:///C:/\x95\x5c/ZEB_LINK.HTM\n")

    def test_failed_views_end_with_status_1(self):
        cases = [
            ("browser nowhere", "/w", SETTINGS, "", True,
             b"ESEWWW.EXE: No such file or directory\n"),
            ("report missing", "/n", SETTINGS, self.path, False,
             expected("REPORT_MISSING", "C:\\PAGES\\ZEB_NEW.HTM")),
            ("no SAVE_DIR", "/w", SETTINGS.replace("SAVE_DIR", "; SAVE_DIR"), self.path, True,
             expected("NO_SAVE_DIR")),
            ("no stored page", "/a", SETTINGS, self.path, True,
             expected("ALL_LIST_NOT_MADE")),
        ]
        empty = tempfile.mkdtemp(prefix="zeb-empty-")
        self.addCleanup(os.rmdir, empty)
        for name, option, settings, path, with_lists, message in cases:
            with self.subTest(name):
                self.drive.write("NET\\ZEB.INI", settings)
                for report in ("ZEB_LINK.HTM", "ZEB_NEW.HTM"):
                    if with_lists:
                        self.drive.write("PAGES\\" + report, "list\n")
                    elif self.drive.exists("PAGES\\" + report):
                        os.unlink(self.drive.host("PAGES\\" + report))
                status, out, err = self.drive.run(option, env=self.drive.env(PATH=path or empty))
                self.assertEqual((status, out, err), (1, b"", banner() + message))
                self.assertFalse(os.path.exists(self.record))
                self.assertFalse(self.drive.exists("PAGES\\ZEB_ALL.HTM"))


if __name__ == "__main__":
    main()
