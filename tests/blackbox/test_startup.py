"""Start-up as a user meets it: the banner, the usage text, the option
letters and their exit statuses, the program's own name, and where the
settings file is found."""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (usage, FETCH_FAILED, NOTHING_DUE, Drive, banner, expected, expected_start,  # noqa: E402
                     main)



def invalid(text):
    return expected("INVALID_OPTION", text)


NOT_FOUND = expected("SETTINGS_NOT_FOUND")


def settings(save_dir, last_check=0):
    """A settings file with one page; with last_check the page was checked
    then and is not due again for 30 days."""
    text = ("SAVE_DIR = C:\\%s\n@News\nURL = http://127.0.0.1:9/news.htm\n"
            "SAVE_FILE = NEWS.HTM\nINTERVAL = 30\n" % save_dir)
    if last_check:
        text += "!LAST_CHECK = %X\n" % last_check
    return text


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.close)
        # No browser and no fetcher anywhere: a view that gets as far as
        # the launch fails, and so does a fetch.
        self.nothing = os.path.join(self.drive.root, "EMPTY")
        os.makedirs(self.nothing)
        self.env = self.drive.env(PATH=self.nothing)

    def run_zeb(self, *args, **kw):
        kw.setdefault("env", self.env)
        return self.drive.run(*args, **kw)

    def test_arguments_without_a_settings_file(self):
        cases = [
            # arguments, status, standard output, error stream after the banner
            ((), 0, usage(), b""),
            (("c",), 0, usage(), b""),
            (("",), 0, usage(), b""),
            (("/h",), 0, usage(), b""),
            (("-H",), 0, usage(), b""),
            (("/?",), 0, usage(), b""),
            (("-hx", "/c"), 0, usage(), b""),
            (("/x",), 1, usage(), invalid(b"x")),
            (("/",), 1, usage(), invalid(b"")),
            (("-",), 1, usage(), invalid(b"")),
            (("//c",), 1, usage(), invalid(b"/c")),  # one prefix character only
            (("/+c",), 1, usage(), invalid(b"+c")),
            ((b"/\x95\x5c",), 1, usage(), invalid(b"\x95\x5c")),  # 表: taken as it is
            # A valid letter looks for the settings file before anything.
            (("/c",), 1, b"", NOT_FOUND),
            (("/C+",), 1, b"", NOT_FOUND),
            (("-cx+",), 1, b"", NOT_FOUND),
            (("/w",), 1, b"", NOT_FOUND),
            (("-N",), 1, b"", NOT_FOUND),
            (("/a",), 1, b"", NOT_FOUND),
            (("/Wxyz", "/h"), 1, b"", NOT_FOUND),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_zeb(*args), (status, out, banner() + err))

    def test_help_needs_no_settings_file_and_ignores_it(self):
        self.drive.write("NET\\ZEB.INI", settings("PAGES"))
        for option in ("/h", "-?"):
            with self.subTest(option=option):
                self.assertEqual(self.run_zeb(option), (0, usage(), banner()))
        self.assertFalse(self.drive.exists("PAGES"))

    def test_letter_c_with_a_plus_checks_every_page(self):
        # The page was checked a minute ago: only /c+ fetches it (and the
        # fetch fails, as no fetcher is there: that run stops with 3).
        self.drive.write("NET\\ZEB.INI", settings("PAGES", int(time.time()) - 60))
        cases = [("/c", False), ("/C", False), ("-c", False), ("/Cxyz", False),
                 ("/cx+", False), ("/c+", True), ("/C+", True), ("-c+x", True)]
        for option, fetched in cases:
            with self.subTest(option=option):
                status, out, err = self.run_zeb(option)
                self.assertEqual(status, 3 if fetched else 0)
                self.assertTrue(err.startswith(banner()), err)
                self.assertNotIn(expected_start("INVALID_OPTION"), err)
                if fetched:
                    self.assertTrue(err.endswith(FETCH_FAILED), err)
                    self.assertNotIn(NOTHING_DUE, out)
                else:
                    self.assertEqual((out, err), (NOTHING_DUE, banner()))

    def saved_in(self, *args, **kw):
        """Runs a link-list view and returns which of the candidate save
        directories its settings file named (the reader creates it)."""
        status, out, err = self.run_zeb(*args, **kw)
        self.assertNotIn(NOT_FOUND, err)
        self.assertEqual(status, 1)  # no list to show
        made = [d for d in ("FROMCWD", "FROMNET", "FROMLINK", "FROMZEB")
                if self.drive.exists(d)]
        for d in made:
            shutil.rmtree(self.drive.host(d))
        return made

    def test_settings_file_in_the_current_directory_comes_first(self):
        work = self.drive.host("WORK")
        os.makedirs(work)
        self.drive.write("NET\\ZEB.INI", settings("FROMNET"))
        self.assertEqual(self.saved_in("/w", cwd=work), ["FROMNET"])
        self.drive.write("WORK\\ZEB.INI", settings("FROMCWD"))
        self.assertEqual(self.saved_in("/w", cwd=work), ["FROMCWD"])
        # Names are found without regard to case.
        os.rename(self.drive.host("WORK\\ZEB.INI"), self.drive.host("WORK\\zeb.ini"))
        self.assertEqual(self.saved_in("/n", cwd=work), ["FROMCWD"])
        os.unlink(self.drive.host("WORK\\zeb.ini"))
        os.unlink(self.drive.host("NET\\ZEB.INI"))
        self.assertEqual(self.run_zeb("/w", cwd=work), (1, b"", banner() + NOT_FOUND))

    def test_program_name_and_settings_file_follow_the_path_it_was_started_under(self):
        # Through a link: the link's name counts, not the file it points to.
        os.makedirs(self.drive.host("BIN"))
        link = self.drive.host("BIN\\WATCH.EXE")
        os.symlink(self.drive.program, link)
        self.drive.write("NET\\ZEB.INI", settings("FROMNET"))
        self.assertEqual(self.run_zeb("/w", program=link),
                         (1, b"", banner("WATCH.EXE") + NOT_FOUND))
        self.drive.write("BIN\\WATCH.INI", settings("FROMLINK"))
        self.assertEqual(self.saved_in("/w", program=link), ["FROMLINK"])
        self.assertEqual(self.run_zeb(program=link), (0, usage("WATCH.EXE"), banner("WATCH.EXE")))

        # By its bare name, found on PATH.
        env = self.drive.env(PATH=self.drive.net + ":" + self.nothing)
        self.assertEqual(self.run_zeb(program="ZEB.EXE", env=env), (0, usage(), banner()))
        self.assertEqual(self.saved_in("/w", program="ZEB.EXE", env=env), ["FROMNET"])

        # Without an extension, as built: zeb.INI, matched as zeb.ini. A dot
        # in a directory name starts no extension.
        os.makedirs(self.drive.host("ZEB-1.0"))
        plain = self.drive.host("ZEB-1.0\\zeb")
        shutil.copy(self.drive.program, plain)
        self.drive.write("ZEB-1.0\\zeb.ini", settings("FROMZEB"))
        self.drive.write("ZEB-1.INI", settings("FROMNET"))
        self.assertEqual(self.run_zeb(program=plain), (0, usage("zeb"), banner("zeb")))
        self.assertEqual(self.saved_in("/w", program=plain), ["FROMZEB"])

    def test_program_off_every_drive_is_on_drive_z(self):
        # Started as a host program outside every drive (as build/bin/zeb
        # is), it is on Z: and its settings file is zeb.INI, here found in
        # the current directory as zeb.ini.
        host = tempfile.mkdtemp(prefix="zeb-host-")
        self.addCleanup(shutil.rmtree, host, True)
        program = os.path.join(host, "zeb")
        shutil.copy(self.drive.program, program)
        self.assertEqual(self.run_zeb(program=program), (0, usage("zeb"), banner("zeb")))
        self.assertEqual(self.run_zeb("/w", program=program, cwd=host),
                         (1, b"", banner("zeb") + NOT_FOUND))
        with open(os.path.join(host, "zeb.ini"), "wb") as f:
            f.write(settings("FROMCWD").replace("\n", "\r\n").encode())
        self.assertEqual(self.saved_in("/w", program=program, cwd=host), ["FROMCWD"])

    def test_paths_longer_than_80_characters_are_refused(self):
        # C:\ + 69 + \ZEB.EXE is 80 characters: that still works.
        fits = "D" * 69
        os.makedirs(self.drive.host(fits))
        program = self.drive.host(fits + "\\ZEB.EXE")
        shutil.copy(self.drive.program, program)
        self.assertEqual(self.run_zeb(program=program), (0, usage(), banner()))

        too_long = "D" * 70
        os.makedirs(self.drive.host(too_long))
        program = self.drive.host(too_long + "\\ZEB.EXE")
        shutil.copy(self.drive.program, program)
        self.assertEqual(self.run_zeb("/w", program=program),
                         (1, b"", expected("PROGRAM_PATH_TOO_LONG", 80, program.encode())))

        # A program of 80 characters without an extension: its settings
        # file C:\...\Z.INI would be 84, too long to keep, but the bare name
        # in the current directory fits.
        deep = "E" * 75
        os.makedirs(self.drive.host(deep))
        program = self.drive.host(deep + "\\Z")
        shutil.copy(self.drive.program, program)
        self.drive.write(deep + "\\Z.INI", settings("FROMNET"))
        self.assertEqual(self.run_zeb("/w", program=program),
                         (1, b"", banner("Z")
                          + expected("SETTINGS_PATH_TOO_LONG", 80, "C:\\%s\\Z.INI" % deep)
                          + NOT_FOUND))
        work = self.drive.host("WORK")
        os.makedirs(work)
        self.drive.write("WORK\\Z.INI", settings("FROMCWD"))
        self.assertEqual(self.saved_in("/w", program=program, cwd=work), ["FROMCWD"])


if __name__ == "__main__":
    main()
