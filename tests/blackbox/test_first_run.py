"""A first run with no drive variable set: drive C: is the directory the
settings file was found in, a ZEB_DRIVE_C that is set still decides, and
a path on a drive mapped nowhere says which variable to set. Run as a
user starts it from a login shell and as cron does, with a real web
server, in each fetch mode."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import BIN_DIR, SiteServer, base_line, expected, main  # noqa: E402

PAGE = b"<HTML><BODY>first run</BODY></HTML>\n"

# The fetch modes: the default one fetcher for the run, a fetcher for
# each page (one that does not say it takes many orders), one page at a
# time.
MODES = [("one fetcher", ""), ("a fetcher a page", "programs"),
         ("one page at a time", "FETCH_AHEAD = 1\r\n")]


class FirstRunTest(unittest.TestCase):
    def setUp(self):
        site = self.temporary_dir("zeb-site-")
        with open(os.path.join(site, "a.htm"), "wb") as f:
            f.write(PAGE)
        self.server = SiteServer(site)
        self.addCleanup(self.server.stop)
        self.home = self.temporary_dir("zeb-home-")

    def temporary_dir(self, prefix):
        path = tempfile.mkdtemp(prefix=prefix)
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def install(self, mode=""):
        """The program and its fetcher in a directory of their own, as an
        installation puts them; returns the program's host path."""
        bin_dir = self.temporary_dir("zeb-bin-")
        program = os.path.join(bin_dir, "zeb")
        shutil.copy(os.path.join(BIN_DIR, "zeb"), program)
        fetcher = os.path.join(bin_dir, "httpget.exe")
        if mode == "programs":
            with open(fetcher, "w") as f:
                f.write('#!/bin/sh\n[ "$1" = --version ] && { echo "httpget.exe"; exit 0; }\n'
                        'exec "%s/httpget.exe" "$@"\n' % BIN_DIR)
            os.chmod(fetcher, 0o755)
        else:
            shutil.copy(os.path.join(BIN_DIR, "httpget.exe"), fetcher)
        return program

    def write_settings(self, directory, mode="", save_dir="C:\\PAGES"):
        header = "" if mode == "programs" else mode
        path = os.path.join(directory, "ZEB.INI")
        with open(path, "wb") as f:
            f.write(("SAVE_DIR = %s\r\n%s@A\r\nURL = %s\r\nSAVE_FILE = A.HTM\r\n"
                     % (save_dir, header, self.server.url("a.htm"))).encode())
        return path

    def cron_env(self, **extra):
        """What cron gives a job: env -i, PATH=/usr/bin:/bin and HOME."""
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        env.update(extra)
        return env

    def run_zeb(self, program, option, cwd, env):
        done = subprocess.run([program, option], cwd=cwd, env=env, input=b"q\n",
                              capture_output=True, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def assert_stored_in(self, directory, settings):
        with open(os.path.join(directory, "PAGES", "A.HTM"), "rb") as f:
            self.assertEqual(f.read(), base_line(self.server.url("a.htm"))
                             + PAGE.replace(b"\n", b"\r\n"))
        self.assertTrue(os.path.exists(os.path.join(directory, "PAGES", "ZEB_LINK.HTM")))
        # The run's record of the page went into the settings file.
        with open(settings, "rb") as f:
            self.assertIn(b"\r\n!", f.read())

    def test_the_settings_files_directory_is_drive_c(self):
        for what, mode in MODES:
            for option in ("/c", "/r"):
                with self.subTest(what, option=option):
                    program = self.install(mode)
                    watch = self.temporary_dir("zeb-watch-")
                    settings = self.write_settings(watch, mode)
                    env = self.cron_env(LC_ALL="C") if option == "/c" else self.cron_env()
                    status, out, err = self.run_zeb(program, option, watch, env)
                    self.assertEqual(status, 0, err)
                    self.assertIn(expected("UPDATED_COUNT", 1), out)
                    if option == "/r":
                        self.assertEqual(err, b"")
                    self.assert_stored_in(watch, settings)
                    self.assertFalse(os.path.exists(os.path.join(os.path.dirname(program),
                                                                 "PAGES")))

    def test_a_settings_file_beside_the_program_from_anywhere(self):
        # The same file stores in the same place however it is reached.
        program = self.install()
        settings = self.write_settings(os.path.dirname(program))
        elsewhere = self.temporary_dir("zeb-cwd-")
        status, _, err = self.run_zeb(program, "/r", elsewhere, self.cron_env())
        self.assertEqual((status, err), (0, b""))
        self.assert_stored_in(os.path.dirname(program), settings)
        self.assertEqual(os.listdir(elsewhere), [])

    def test_a_set_zeb_drive_c_still_decides(self):
        for value, where in (("other", "other"), ("", "watch")):
            with self.subTest(ZEB_DRIVE_C=value):
                program = self.install()
                dirs = {"watch": self.temporary_dir("zeb-watch-"),
                        "other": self.temporary_dir("zeb-other-")}
                settings = self.write_settings(dirs["watch"])
                env = self.cron_env(ZEB_DRIVE_C=dirs[value] if value else "")
                status, _, err = self.run_zeb(program, "/r", dirs["watch"], env)
                self.assertEqual((status, err), (0, b""))
                self.assertTrue(os.path.exists(os.path.join(dirs[where], "PAGES", "A.HTM")))
                unused = "watch" if where == "other" else "other"
                self.assertFalse(os.path.exists(os.path.join(dirs[unused], "PAGES")))
                with open(settings, "rb") as f:
                    self.assertIn(b"\r\n!", f.read())

    def test_a_drive_mapped_nowhere_names_its_variable(self):
        program = self.install()
        watch = self.temporary_dir("zeb-watch-")
        cases = [
            ("SAVE_DIR on D:", {"save_dir": "D:\\PAGES"}, {}, "D",
             expected("MKDIR_FAILED", "D:\\PAGES"), 3, "PAGES"),
            ("the work directory on E:", {}, {"TEMP": "E:\\TEMP"}, "E",
             expected("WORK_DIR_FAILED", "E:\\TEMP\\"), 3, "PAGES/A.HTM"),
        ]
        for what, settings, env, letter, failure, exit_status, not_made in cases:
            for hints in ("0", "1"):
                with self.subTest(what, ZEB_HINTS=hints):
                    self.write_settings(watch, **settings)
                    status, _, err = self.run_zeb(program, "/c", watch,
                                                  self.cron_env(ZEB_HINTS=hints, **env))
                    self.assertEqual(status, exit_status, err)
                    # The cause first, whether or not hints are asked for,
                    # then the failure as it always was.
                    self.assertIn(expected("DRIVE_NOT_ASSIGNED", letter, letter) + failure, err)
                    self.assertEqual(err.count(b"ZEB_DRIVE_"), 1, err)
                    self.assertFalse(os.path.exists(os.path.join(watch, not_made)))


if __name__ == "__main__":
    main()
