"""A check run on a disk that fills up: the settings file, the stored
pages and the link lists lie on a small tmpfs, filled up to a few free
blocks before the run, for every number of free blocks from none to
enough. Each run says clearly what failed and ends with its outcome
message; the settings file and every page copy that existed before are
still there and whole; once there is room again the next run completes."""

import os
import re
import shutil
import subprocess
import sys
import unittest
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (BIN_DIR, Drive, QuickPageServer, active_last_checks, banner,  # noqa: E402
                     expected, expected_start, install_quick_fetcher, main, quick_body,
                     settings_blocks, sjis)

BLOCK = 4096
DISK_BLOCKS = 64
PAGES = 3
DATES = ["Mon, 01 Feb 1999 00:00:00 GMT", "Tue, 02 Feb 1999 00:00:00 GMT",
         "Wed, 03 Feb 1999 00:00:00 GMT"]
FILLER = "".join("line %02d of a page: %s\r\n" % (i, "y" * 60) for i in range(60))  # two blocks

def settings_of(base="http://127.0.0.1"):
    return "SAVE_DIR = C:\\DISK\\PAGES\n" + "".join(
        "@Page %d\nURL = %s/p%d.htm\nSAVE_FILE = P%d.HTM\n" % (i, base, i, i)
        for i in range(PAGES))


SETTINGS = settings_of()

# Everything a run on a full disk may say, line by line: what failed,
# and the outcome of a run that it stopped.
OUTCOMES = [expected("SETTINGS_UPDATE_FAILED").rstrip(b"\n"),
            expected("LINK_LIST_FAILED").rstrip(b"\n")]
PAGE_NOT_SAVED = re.compile(re.escape(expected_start("PAGE_NOT_SAVED")) + rb".+")
MESSAGES = [
    re.compile(re.escape(expected("WRITE_FAILED", b"\0").rstrip(b"\n")).replace(b"\0", rb"[^>]+")),
    re.compile(re.escape(expected("CANNOT_OPEN", b"\0").rstrip(b"\n")).replace(b"\0", rb"[^>]+")),
    re.compile(re.escape(expected("SETTINGS_UNCHANGED").rstrip(b"\n"))),
    PAGE_NOT_SAVED,
] + [re.compile(re.escape(outcome)) for outcome in OUTCOMES]
FEED_FAILED = re.compile(b"|".join(
    re.escape(expected(name, b"\0").rstrip(b"\n")).replace(b"\0", rb".+\\ZEB_FEED\.XML")
    for name in ("WRITE_FAILED", "CANNOT_OPEN")))


def feed_entries(feed):
    """The entries of the feed of changes, each as its children's texts."""
    atom = "{http://www.w3.org/2005/Atom}"
    return [[child.text for child in entry]
            for entry in ElementTree.fromstring(feed).iter(atom + "entry")]


# Free blocks from none to enough for everything a run writes, the feed
# of the changes among it.
FREE_BLOCKS = list(range(8)) + list(range(8, 24, 2))


def url(i, base="http://127.0.0.1"):
    return "%s/p%d.htm" % (base, i)


def checked_only(block, stamp):
    """A block as a run rewrites it for a page it did not store: the new
    !LAST_CHECK after SAVE_FILE, the active one commented out, the one
    commented out before dropped, the !LAST_MODIFIED lines kept."""
    lines = []
    for line in block.splitlines(keepends=True):
        if line.startswith(b";!LAST_CHECK"):
            continue
        if line.startswith(b"!LAST_CHECK"):
            line = b";" + line
        lines.append(line)
        if line.startswith(b"SAVE_FILE"):
            lines.append(b"!LAST_CHECK = %x\r\n" % stamp)
    return b"".join(lines)


class FullDiskTest(unittest.TestCase):
    SETTINGS = SETTINGS
    # The real fetcher, taking every order of the run, from a real server.
    REAL_FETCHER = False

    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.close)
        self.bin_dir = os.path.join(self.drive.root, "BIN")
        self.base = "http://127.0.0.1"
        self.server = None
        if self.REAL_FETCHER:
            self.server = QuickPageServer(FILLER, DATES[0])
            self.addCleanup(self.server.stop)
            self.base = self.server.base
            self.bin_dir = BIN_DIR
            self.SETTINGS = settings_of(self.base)
        else:
            install_quick_fetcher(self.bin_dir)
        self.disk = os.path.join(self.drive.root, "DISK")
        os.makedirs(self.disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % (DISK_BLOCKS * BLOCK),
                                  "zeb-full-disk", self.disk], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("no tmpfs can be mounted here (%s); the unit tests of the settings "
                          "update, the page store and the link lists inject write failures"
                          % mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", self.disk])

    def check(self, date):
        """A check run with the settings file in the current directory,
        on the disk; returns (status, stdout, stderr after the banner)."""
        if self.server is not None:
            self.server.date = date
        env = self.drive.env(PATH=self.bin_dir + ":/usr/bin:/bin", FETCH_LAST_MODIFIED=date,
                             FETCH_BODY=FILLER)
        status, out, err = self.drive.run("/c", cwd=self.disk, env=env)
        self.assertGreaterEqual(status, 0, "ended by signal %d" % -status)
        self.assertNotIn(b"Sanitizer", err)
        self.assertNotIn(b"runtime error", err)
        self.assertTrue(err.startswith(banner()), err[:200])
        return status, out, err[len(banner()):]

    def body(self, i, date):
        return quick_body(url(i, self.base), date, FILLER)

    def files(self):
        """Every file on the disk, by its path there, with its bytes."""
        found = {}
        for directory, _, names in os.walk(self.disk):
            for name in names:
                path = os.path.join(directory, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, self.disk)] = f.read()
        return found

    def restore(self, files):
        for entry in os.listdir(self.disk):
            path = os.path.join(self.disk, entry)
            shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)
        for name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(self.disk, name)), exist_ok=True)
            with open(os.path.join(self.disk, name), "wb") as f:
                f.write(data)

    def fill(self, free_blocks):
        """Fills the disk but for free_blocks blocks."""
        stat = os.statvfs(self.disk)
        size = (stat.f_bavail - free_blocks) * stat.f_frsize
        self.assertGreater(size, 0)
        with open(os.path.join(self.disk, "FILLER"), "wb") as f:
            f.write(b"\0" * size)
        self.assertEqual(os.statvfs(self.disk).f_bavail, free_blocks)

    def test_runs_on_a_disk_that_fills_up(self):
        with open(os.path.join(self.disk, "ZEB.INI"), "wb") as f:
            f.write(self.SETTINGS.replace("\n", "\r\n").encode())
        # The state before: two runs made every page, its .BAK, both lists
        # and the settings file's .BAK.
        for date in DATES[:2]:
            status, out, err = self.check(date)
            self.assertEqual((status, err), (0, b""), out)
        before = self.files()
        old, older = DATES[1], DATES[0]
        for i in range(PAGES):
            self.assertEqual(before["PAGES/P%d.HTM" % i], self.body(i, old))
            self.assertEqual(before["PAGES/P%d.BAK" % i], self.body(i, older))

        # What a run with room enough makes of the settings file.
        status, out, err = self.check(DATES[2])
        self.assertEqual((status, err), (0, b""), out)
        after = self.files()["ZEB.INI"]
        header, old_blocks = settings_blocks(before["ZEB.INI"])
        _, new_blocks = settings_blocks(after)

        # Without the lists and the settings file's .BAK, creating them
        # needs room of its own.
        bare = {name: data for name, data in before.items()
                if name not in ("ZEB.BAK", "PAGES/ZEB_LINK.HTM", "PAGES/ZEB_NEW.HTM")}
        completed = False
        outcomes = set()
        for state, free in [(s, f) for s in (before, bare) for f in FREE_BLOCKS]:
            with self.subTest(free_blocks=free, lists=state is before):
                self.restore(state)
                self.fill(free)
                status, out, err = self.check(DATES[2])
                lines = err.splitlines()
                # The feed is written once the run has ended; what it
                # failed with comes last, and changes nothing of the run.
                while lines and FEED_FAILED.fullmatch(lines[-1]):
                    lines.pop()
                for line in lines:
                    self.assertTrue(any(m.fullmatch(line) for m in MESSAGES), line)
                if lines:
                    # A failure that stops the run ends with its outcome; one
                    # that does not (a page not stored) leaves the run going.
                    self.assertTrue(lines[-1] in OUTCOMES or PAGE_NOT_SAVED.fullmatch(lines[-1]),
                                    err)
                # A run that stopped says so in its exit status too.
                self.assertEqual(status, 3 if lines and lines[-1] in OUTCOMES else 0, err)
                completed = completed or not lines
                outcomes.update(line for line in lines if line in OUTCOMES)

                # Nothing that was there is lost or cut short.
                now = self.files()
                self.assertIn("ZEB.INI", now)
                settings = now["ZEB.INI"]
                states = [before["ZEB.INI"]]
                # A block the run rewrote records the new version when its
                # page holds it; a page that could not be stored keeps its
                # old !LAST_MODIFIED, so that the next run stores it.
                for stamp in set(active_last_checks(settings)):
                    rewritten = []
                    for i in range(PAGES):
                        if now.get("PAGES/P%d.HTM" % i) == self.body(i, DATES[2]):
                            rewritten.append(re.sub(rb"(?m)^!LAST_CHECK = [0-9a-f]+\r$",
                                                    b"!LAST_CHECK = %x\r" % stamp, new_blocks[i]))
                        else:
                            rewritten.append(checked_only(old_blocks[i], stamp))
                    states += [header + b"".join(rewritten[:k] + old_blocks[k:])
                               for k in range(1, PAGES + 1)]
                self.assertIn(settings, states)
                # The feed is the one before, or whole with the run's
                # pages on top of it.
                old_entries = feed_entries(before["PAGES/ZEB_FEED.XML"])
                entries = feed_entries(now["PAGES/ZEB_FEED.XML"])
                self.assertEqual(entries[len(entries) - len(old_entries):], old_entries)
                self.assertLessEqual(len(entries) - len(old_entries), PAGES)
                for i in range(PAGES):
                    page, backup = now.get("PAGES/P%d.HTM" % i), now.get("PAGES/P%d.BAK" % i)
                    self.assertIn((page, backup), [(self.body(i, old), self.body(i, older)),
                                                   (self.body(i, DATES[2]), self.body(i, old))], i)

                # With room again, the next run completes, and stores every
                # page that could not be stored before.
                os.unlink(os.path.join(self.disk, "FILLER"))
                status, out, err = self.check(DATES[2])
                self.assertEqual((status, err), (0, b""), out)
                now = self.files()
                for i in range(PAGES):
                    self.assertEqual(now["PAGES/P%d.HTM" % i], self.body(i, DATES[2]), i)
        self.assertTrue(completed, "no run had room enough")
        self.assertEqual(outcomes, set(OUTCOMES))  # both kinds of failure were met


class FullDiskFetchingAheadTest(FullDiskTest):
    """The same with the pages fetched ahead, their results written in
    grouped rewrites."""
    SETTINGS = SETTINGS.replace("\n", "\nFETCH_AHEAD = 4\n", 1)


class FullDiskManyOrdersTest(FullDiskTest):
    """The same with the real fetcher taking every order of the run in
    one process, as a run goes without FETCH_AHEAD."""
    REAL_FETCHER = True


if __name__ == "__main__":
    main()
