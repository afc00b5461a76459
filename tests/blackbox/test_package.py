"""The Debian package scripts/package makes: its files and declared
dependencies, installed with apt-get, zeb run from it by an ordinary
user against a local server, its manual page found by man, and nothing
of it left after apt-get remove. Needs root and dpkg; it changes the
machine while it runs (ctest runs it alone) and undoes that however it
ends."""

import gzip
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import BIN_DIR, SOURCE_DIR, SiteServer, banner, base_line, expected, main  # noqa: E402

BUILD_DIR = os.path.dirname(BIN_DIR)
PACKAGE_BUILD_DIR = os.path.join(BUILD_DIR, "package-build")
FILES = ["/usr/bin/zeb", "/usr/bin/httpget.exe", "/usr/bin/ESEWWW.EXE",
         "/usr/share/man/man1/zeb.1.gz", "/usr/share/doc/zeb/README.md",
         "/usr/share/doc/zeb/example.ini", "/usr/share/doc/zeb/how-zeb-is-built.md",
         "/usr/share/locale/en/LC_MESSAGES/zeb.mo"]
# Libraries that every build of the programs loads, whatever else it links.
LIBRARIES = ["libc6", "libstdc++6", "libcurl4", "libssl3", "zlib1g", "libxml2",
             "libpcre2-8-0", "libjansson4"]
APT = ["apt-get", "-y", "-q", "-o", "DPkg::Lock::Timeout=300"]


def reason_to_skip():
    if os.geteuid() != 0:
        return "installing a package needs root"
    for program in ("dpkg", "dpkg-deb", "apt-get", "useradd", "userdel", "runuser"):
        if shutil.which(program) is None:
            return "no %s on this machine" % program
    return None


def apt(*args):
    """Runs apt-get; returns its status and output. A stop of the test
    does not stop it halfway: dpkg left so would refuse the next."""
    with tempfile.TemporaryFile("w+") as log:
        proc = subprocess.Popen(APT + list(args), stdout=log, stderr=subprocess.STDOUT,
                                env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"),
                                start_new_session=True)
        try:
            proc.wait()
        except BaseException:
            proc.wait()
            raise
        log.seek(0)
        return proc.returncode, log.read()


def package_of_library(program, name):
    """The installed package that holds the library name as program
    loads it."""
    done = subprocess.run(["ldd", program], capture_output=True, text=True, check=True)
    path = next(line.split()[2] for line in done.stdout.splitlines()
                if line.split()[:2] == [name, "=>"])
    real = os.path.realpath(path)
    for candidate in (path, real, "/usr" + path, "/usr" + real, path[4:], real[4:]):
        found = subprocess.run(["dpkg", "-S", candidate], capture_output=True, text=True)
        if found.returncode == 0:
            return found.stdout.split(":")[0]
    raise AssertionError("no package holds %s (%s)" % (name, path))


def needed_libraries(program):
    done = subprocess.run(["readelf", "-d", program], capture_output=True, text=True, check=True)
    return [line.split("[")[1].rstrip("]") for line in done.stdout.splitlines()
            if "(NEEDED)" in line]


def installed_packages():
    done = subprocess.run(["dpkg-query", "-W", "-f", "${Package}:${Architecture} ${Status}\n"],
                          capture_output=True, text=True, check=True)
    return {line.split()[0] for line in done.stdout.splitlines() if line.endswith(" installed")}


def package_status():
    done = subprocess.run(["dpkg-query", "-W", "-f", "${Status}", "zeb"], capture_output=True,
                          text=True)
    return done.stdout if done.returncode == 0 else ""


@unittest.skipIf(reason_to_skip() is not None, reason_to_skip())
class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if "installed" in package_status().split():
            raise unittest.SkipTest("a zeb package is installed here already; the test would "
                                    "replace it")
        cls.out = tempfile.mkdtemp(prefix="zeb-package-")
        done = subprocess.run([os.path.join(SOURCE_DIR, "scripts", "package"), cls.out,
                               PACKAGE_BUILD_DIR], capture_output=True, text=True)
        if done.returncode != 0:
            shutil.rmtree(cls.out, True)
            raise AssertionError("scripts/package failed:\n" + done.stdout + done.stderr)
        cls.deb = done.stdout.strip().splitlines()[-1]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.out, True)

    def deb_field(self, name):
        done = subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout.strip()

    def test_package_holds_the_programs_the_manual_and_the_notes(self):
        version = subprocess.run([os.path.join(BIN_DIR, "zeb"), "--version"], capture_output=True,
                                 text=True).stdout.split()[-1]
        self.assertEqual(os.path.basename(self.deb), "zeb_%s_amd64.deb" % version)
        self.assertEqual(self.deb_field("Version"), version)
        self.assertEqual(self.deb_field("Package"), "zeb")
        self.assertEqual(self.deb_field("Architecture"), "amd64")
        self.assertEqual(self.deb_field("Section"), "web")
        self.assertEqual(self.deb_field("Priority"), "optional")
        self.assertRegex(self.deb_field("Maintainer"), r"^\S.* <[^@ ]+@[^@ ]+>$")
        self.assertIn("\n", self.deb_field("Description"))

        depends = [part.split()[0] for part in self.deb_field("Depends").split(", ")]
        for library in LIBRARIES:
            self.assertIn(library, depends)
        recommends = [part.split(" | ") for part in self.deb_field("Recommends").split(", ")]
        self.assertIn("w3m", [alternatives[0] for alternatives in recommends])

        done = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        listed = {}
        for line in done.stdout.splitlines():
            mode, owner, _, _, _, path = line.split(None, 5)
            listed[path.lstrip(".")] = (mode, owner)
        for path in FILES:
            self.assertIn(path, listed)
            self.assertEqual(listed[path][1], "root/root", path)
        for program in FILES[:3]:
            self.assertEqual(listed[program][0], "-rwxr-xr-x", program)
        self.assertNotIn("/usr/share/man/man1/zeb.1", listed)

        unpacked = tempfile.mkdtemp(prefix="zeb-unpacked-")
        self.addCleanup(shutil.rmtree, unpacked, True)
        subprocess.run(["dpkg-deb", "-x", self.deb, unpacked], check=True)
        # Every library a program of the package loads itself comes with
        # a package it depends on.
        for program in FILES[:3]:
            program = os.path.join(unpacked, program.lstrip("/"))
            for library in needed_libraries(program):
                self.assertIn(package_of_library(program, library), depends,
                              "%s loads %s" % (program, library))

        # The manual page is doc/zeb.1 itself, gzip'd.
        with gzip.open(os.path.join(unpacked, "usr/share/man/man1/zeb.1.gz")) as f:
            manual = f.read()
        with open(os.path.join(SOURCE_DIR, "doc", "zeb.1"), "rb") as f:
            self.assertEqual(manual, f.read())

    def undo_on_any_end(self, before):
        """A cleanup that takes the package off and every package its
        install brought in, also when the test is stopped by SIGTERM."""
        previous = signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped"))

        def undo():
            signal.signal(signal.SIGTERM, signal.SIG_IGN)
            # An install stopped halfway leaves dpkg to finish first.
            subprocess.run(["dpkg", "--configure", "-a"], capture_output=True)
            apt("purge", "zeb")
            brought = sorted(installed_packages() - before)
            if brought:
                apt("purge", *brought)
            signal.signal(signal.SIGTERM, previous)
        self.addCleanup(undo)

    def throwaway_user(self):
        name = "zebpkg%d" % os.getpid()
        subprocess.run(["useradd", "--create-home", "--shell", "/bin/sh", name], check=True,
                       capture_output=True)
        home = pwd.getpwnam(name).pw_dir
        self.addCleanup(shutil.rmtree, home, True)
        self.addCleanup(subprocess.run, ["userdel", "--remove", name], capture_output=True)
        return name, home

    def test_installed_zeb_runs_for_a_user_and_remove_takes_everything(self):
        before = installed_packages()
        self.undo_on_any_end(before)
        status, output = apt("install", "--no-install-recommends", self.deb)
        self.assertEqual(status, 0, output)
        self.assertEqual(package_status(), "install ok installed")
        for path in FILES:
            self.assertTrue(os.path.isfile(path), path)

        site = tempfile.mkdtemp(prefix="zeb-site-")
        self.addCleanup(shutil.rmtree, site, True)
        with open(os.path.join(site, "page.htm"), "wb") as f:
            f.write(b"<HTML>from the package</HTML>\n")
        server = SiteServer(site)
        self.addCleanup(server.stop)

        # The user's own drive C:, with the settings file at its top; zeb
        # typed by name, as at the user's prompt.
        user, home = self.throwaway_user()
        account = pwd.getpwnam(user)
        settings = os.path.join(home, "zeb.ini")
        with open(settings, "wb") as f:
            f.write(("SAVE_DIR = C:\\PAGES\r\n@Page\r\nURL = %s\r\nSAVE_FILE = PAGE.HTM\r\n"
                     % server.url("page.htm")).encode("ascii"))
        os.chown(settings, account.pw_uid, account.pw_gid)
        done = subprocess.run(["runuser", "-u", user, "--", "env", "-i", "PATH=/usr/bin:/bin",
                               "HOME=" + home, "ZEB_DRIVE_C=" + home, "LC_ALL=C", "zeb", "/c"],
                              cwd=home, input=b"q\n", capture_output=True, timeout=120)
        self.assertEqual((done.returncode, done.stderr), (0, banner("zeb")), done.stdout)
        self.assertIn(expected("UPDATED_COUNT", 1), done.stdout)
        stored = os.path.join(home, "PAGES", "PAGE.HTM")
        with open(stored, "rb") as f:
            self.assertEqual(f.read(),
                             base_line(server.url("page.htm")) + b"<HTML>from the package</HTML>\r\n")
        self.assertEqual(os.stat(stored).st_uid, account.pw_uid)

        man_env = dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80", LC_ALL="C.UTF-8")
        done = subprocess.run(["man", "-w", "zeb"], capture_output=True, text=True, env=man_env)
        self.assertEqual((done.returncode, done.stdout.strip()),
                         (0, "/usr/share/man/man1/zeb.1.gz"), done.stderr)
        done = subprocess.run(["man", "zeb"], capture_output=True, text=True, env=man_env)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("FETCH_AHEAD", done.stdout)

        status, output = apt("remove", "zeb")
        self.assertEqual(status, 0, output)
        self.assertNotIn("installed", package_status().split())
        for path in FILES + ["/usr/share/doc/zeb"]:
            self.assertFalse(os.path.lexists(path), path)


if __name__ == "__main__":
    main()
