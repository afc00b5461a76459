"""The installed system: `cmake --install` into a temporary prefix (and
under DESTDIR), the installed zeb run from another directory with PATH
holding none of the build, against a local server; the manual page
rendered by man without a warning."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import BIN_DIR, SiteServer, banner, base_line, expected, main, sjis  # noqa: E402

BUILD_DIR = os.path.dirname(BIN_DIR)
INSTALLED = ["bin/zeb", "bin/httpget.exe", "bin/ESEWWW.EXE", "share/man/man1/zeb.1",
             "share/doc/zeb/example.ini", "share/doc/zeb/README.md",
             "share/doc/zeb/how-zeb-is-built.md", "share/locale/en/LC_MESSAGES/zeb.mo"]


def temporary_dir(test, prefix):
    path = tempfile.mkdtemp(prefix=prefix)
    test.addCleanup(shutil.rmtree, path, True)
    return path


class InstallTest(unittest.TestCase):
    def install(self, prefix, destdir=None):
        env = dict(os.environ)
        if destdir is not None:
            env["DESTDIR"] = destdir
        done = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix],
                              capture_output=True, env=env)
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_installed_zeb_checks_a_page_with_its_own_companions(self):
        prefix = temporary_dir(self, "zeb-prefix-")
        self.install(prefix)
        for path in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(prefix, path)), path)

        site = temporary_dir(self, "zeb-site-")
        with open(os.path.join(site, "page.htm"), "wb") as f:
            f.write(b"<HTML>installed</HTML>\n")
        server = SiteServer(site)
        self.addCleanup(server.stop)
        home = temporary_dir(self, "zeb-home-")
        with open(os.path.join(home, "zeb.ini"), "wb") as f:
            f.write(sjis("SAVE_DIR = C:\\PAGES\r\n@Page\r\nURL = %s\r\nSAVE_FILE = PAGE.HTM\r\n"
                         % server.url("page.htm")))
        env = {"PATH": "/usr/bin:/bin", "ZEB_DRIVE_C": home, "LC_ALL": "C",
               "TEMP": os.path.join(home, "TEMP")}
        os.makedirs(env["TEMP"])
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        done = subprocess.run([os.path.join(prefix, "bin", "zeb"), "/c"], cwd=home, env=env,
                              input=b"q\n", capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stderr), (0, banner("zeb")), done.stdout)
        self.assertIn(expected("UPDATED_COUNT", 1), done.stdout)
        with open(os.path.join(home, "PAGES", "PAGE.HTM"), "rb") as f:
            self.assertEqual(f.read(), base_line(server.url("page.htm")) + b"<HTML>installed</HTML>\r\n")

    def test_installed_zeb_finds_its_catalog(self):
        # Under its prefix, and started through a link from elsewhere.
        prefix = temporary_dir(self, "zeb-prefix-")
        self.install(prefix)
        links = temporary_dir(self, "zeb-links-")
        os.symlink(os.path.join(prefix, "bin", "zeb"), os.path.join(links, "zeb"))
        env = {"PATH": "/usr/bin:/bin", "LANG": "de_DE.UTF-8"}
        for program in (os.path.join(prefix, "bin", "zeb"), os.path.join(links, "zeb")):
            with self.subTest(program=program):
                done = subprocess.run([program, "/h"], cwd=links, env=env, capture_output=True,
                                      timeout=60)
                self.assertEqual(done.returncode, 0)
                self.assertTrue(done.stdout.startswith(b"[Usage] zeb /opt\n"
                                                       b"        /c   check WEB pages for updates\n"),
                                done.stdout)
                self.assertEqual(done.stderr, b"WEB page update checker for TEEN zeb v1.01\n")

    def test_destdir_and_the_manual_page(self):
        destdir = temporary_dir(self, "zeb-destdir-")
        self.install("/usr/local", destdir=destdir)
        for path in INSTALLED:
            self.assertTrue(os.path.isfile(os.path.join(destdir, "usr/local", path)), path)
        page = os.path.join(destdir, "usr/local/share/man/man1/zeb.1")
        done = subprocess.run(["man", "--warnings", "-l", page], capture_output=True,
                              env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80",
                                       LC_ALL="C.UTF-8"))
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        text = done.stdout.decode()
        for word in ("FETCH_AHEAD", "ON_ERROR", "ZEB_DRIVE_", "EXIT STATUS", "EXAMPLE"):
            self.assertIn(word, text)


if __name__ == "__main__":
    main()
