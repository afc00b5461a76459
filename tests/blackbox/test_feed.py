"""ZEB_FEED.XML, the Atom feed of the changes, against a real server: its
entries after several runs in every fetch mode, the last 100 kept, a run
that stores nothing leaving it as it was, a feed that cannot be read
replaced, and a kill or a full disk during its write leaving the old one
whole."""

import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from xml.etree import ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import put_one_order_fetcher, BIN_DIR, Drive, SiteServer, banner, expected, main  # noqa: E402
from test_kill import kill_group  # noqa: E402
from test_what_changed import FETCH_MODES  # noqa: E402

try:
    import feedparser
except ImportError:
    # Debian's python3-feedparser, for a python3 of another installation.
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import feedparser
    except ImportError:
        feedparser = None

ATOM = "{http://www.w3.org/2005/Atom}"
RFC3339 = re.compile(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")
START = 1700000000
FEED = "PAGES\\ZEB_FEED.XML"


def entries_of(test, feed):
    """The entries of the feed's bytes, each a dict of its id, title, link,
    updated and content, after checking what Atom requires of the feed
    and of every entry."""
    root = ElementTree.fromstring(feed)
    test.assertEqual(root.tag, ATOM + "feed")
    for name in ("id", "title", "updated"):
        test.assertTrue(root.findtext(ATOM + name), name)
    test.assertEqual(root.findtext(ATOM + "author/" + ATOM + "name"), "ZEB")
    test.assertEqual([(link.get("rel"), link.get("href")) for link in root.findall(ATOM + "link")],
                     [("alternate", "ZEB_DIFF.HTM")])
    entries = []
    for entry in root.findall(ATOM + "entry"):
        links = entry.findall(ATOM + "link")
        test.assertEqual([link.get("rel") for link in links], ["alternate"])
        content = entry.find(ATOM + "content")
        test.assertEqual(content.get("type"), "html")
        found = {"id": entry.findtext(ATOM + "id"), "title": entry.findtext(ATOM + "title"),
                 "updated": entry.findtext(ATOM + "updated"), "link": links[0].get("href"),
                 "content": content.text}
        test.assertTrue(found["id"].startswith("urn:uuid:"), found["id"])
        test.assertTrue(found["title"])
        test.assertRegex(found["updated"], RFC3339)
        entries.append(found)
    test.assertEqual(root.findtext(ATOM + "updated"), entries[0]["updated"])
    test.assertEqual(len({e["id"] for e in entries}), len(entries), "ids not unique")
    test.assertEqual(sorted((e["updated"] for e in entries), reverse=True),
                     [e["updated"] for e in entries], "not newest first")
    if feedparser is not None:
        parsed = feedparser.parse(feed)
        test.assertFalse(parsed.bozo, parsed.get("bozo_exception"))
        test.assertEqual(parsed.version, "atom10")
        test.assertEqual([(e.id, e.title, e.link) for e in parsed.entries],
                         [(e["id"], e["title"], e["link"]) for e in entries])
    return entries


def write_page(site, name, text, when):
    path = os.path.join(site, name)
    with open(path, "w", encoding="utf-8") as f:
        f.write("<HTML><BODY><P>%s</P></BODY></HTML>\n" % text)
    os.utime(path, (when, when))


class FeedTest(unittest.TestCase):
    def setUp(self):
        self.site = tempfile.mkdtemp(prefix="zeb-site-")
        self.addCleanup(shutil.rmtree, self.site, True)
        self.server = SiteServer(self.site)
        self.addCleanup(self.server.stop)

    def drive(self, own_fetcher=False):
        drive = Drive()
        self.addCleanup(drive.close)
        if own_fetcher:
            put_one_order_fetcher(drive)
        return drive

    def check(self, drive, cwd=None):
        """A check run; returns (stdout, stderr after the banner), after
        waiting for the next second, so that each run has a time of its
        own."""
        time.sleep(1.0 - time.time() % 1.0 + 0.01)
        status, out, err = drive.run("/c", stdin=b"q", cwd=cwd,
                                     env=drive.env(PATH=BIN_DIR + ":/usr/bin:/bin"))
        self.assertEqual(status, 0, (out, err))
        self.assertTrue(err.startswith(banner()), err)
        return out, err[len(banner()):]

    def test_entries_of_several_runs_in_every_fetch_mode(self):
        # A Japanese name from a Shift_JIS settings file, an address with
        # & and <, and a page whose name needs no conversion.
        name_a = "\u5024\u6bb5 A"
        url_a = self.server.url("a.htm?x=1&y=<2>")
        url_b = self.server.url("b.htm")
        for mode, line, own in FETCH_MODES:
            with self.subTest(mode):
                drive = self.drive(own)
                drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n%s@%s\nURL = %s\nSAVE_FILE = A.HTM\n"
                            "@B\nURL = %s\nSAVE_FILE = B.HTM\n" % (line, name_a, url_a, url_b))
                write_page(self.site, "a.htm", "a one & two", START)
                write_page(self.site, "b.htm", "b one", START)
                self.check(drive)
                first = entries_of(self, drive.read(FEED))
                self.assertEqual([(e["title"], e["link"]) for e in first],
                                 [(name_a, url_a), ("B", url_b)])
                self.assertIn("<INS>+ a one &amp; two</INS>", first[0]["content"])
                feed_id = ElementTree.fromstring(drive.read(FEED)).findtext(ATOM + "id")

                write_page(self.site, "a.htm", "a one & three", START + 60)
                self.check(drive)
                second = entries_of(self, drive.read(FEED))
                self.assertEqual(second[1:], first)  # the old entries as they were
                self.assertEqual(second[0]["title"], name_a)
                self.assertIn("<INS>+ a one &amp; <STRONG>three</STRONG></INS>",
                              second[0]["content"])
                self.assertIn("<DEL>- a one &amp; <STRONG>two</STRONG></DEL>", second[0]["content"])
                self.assertGreater(second[0]["updated"], first[0]["updated"])

                # Nothing stored: the feed is not even written again.
                before = os.stat(drive.host(FEED))
                kept = drive.read(FEED)
                out, _ = self.check(drive)
                self.assertIn(expected("NOTHING_UPDATED"), out)
                self.assertEqual(drive.read(FEED), kept)
                after = os.stat(drive.host(FEED))
                self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))

                write_page(self.site, "b.htm", "b two", START + 60)
                self.check(drive)
                third = entries_of(self, drive.read(FEED))
                self.assertEqual([e["title"] for e in third], ["B", name_a, name_a, "B"])
                self.assertEqual(third[1:], second)
                root = ElementTree.fromstring(drive.read(FEED))
                self.assertEqual(root.findtext(ATOM + "id"), feed_id)
                self.assertEqual(root.findtext(ATOM + "updated"), third[0]["updated"])

    def many_pages(self, drive, count, when, text="page %d"):
        for i in range(count):
            write_page(self.site, "p%d.htm" % i, text % i, when)
        drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n" + "".join(
            "@Page %d\nURL = %s\nSAVE_FILE = P%d.HTM\n" % (i, self.server.url("p%d.htm" % i), i)
            for i in range(count)))

    def test_the_newest_100_entries_are_kept(self):
        drive = self.drive()
        # One run of more updates than are kept: its first 100.
        self.many_pages(drive, 120, START)
        self.check(drive)
        entries = entries_of(self, drive.read(FEED))
        self.assertEqual([e["title"] for e in entries], ["Page %d" % i for i in range(100)])
        # Then 30 more: they come first, and the oldest 30 go.
        for i in range(30):
            write_page(self.site, "p%d.htm" % i, "page %d again" % i, START + 60)
        self.check(drive)
        newer = entries_of(self, drive.read(FEED))
        self.assertEqual(len(newer), 100)
        self.assertEqual(newer[30:], entries[:70])
        self.assertEqual([e["title"] for e in newer[:30]], ["Page %d" % i for i in range(30)])

    def test_a_feed_that_cannot_be_read_is_replaced(self):
        atom_entry = ('<?xml version="1.0"?><feed xmlns="http://www.w3.org/2005/Atom">'
                      '<entry><id>urn:x</id><title>cut')
        cases = [("not XML", b"\x00\xffnot a feed <<"), ("another kind", b"<rss version='2.0'/>"),
                 ("cut short", atom_entry.encode()), ("empty", b"")]
        for label, garbage in cases:
            with self.subTest(label):
                drive = self.drive()
                self.many_pages(drive, 1, START)
                drive.write(FEED, garbage)
                _, err = self.check(drive)
                self.assertEqual(err, expected("FEED_UNREADABLE", b"C:\\PAGES\\ZEB_FEED.XML"))
                entries = entries_of(self, drive.read(FEED))
                self.assertEqual([e["title"] for e in entries], ["Page 0"])

    def test_a_kill_while_it_is_written_leaves_a_whole_feed(self):
        drive = self.drive()
        self.many_pages(drive, 200, START)
        start = time.monotonic()
        self.check(drive)
        took = time.monotonic() - start
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin")
        # A killed run's connections break off; the server need not say so.
        self.server.httpd.handle_error = lambda *args: None
        random.seed(7)
        interrupted = 0
        for trial in range(30):
            # Every page changed, so that every run ends writing the feed.
            for i in range(200):
                write_page(self.site, "p%d.htm" % i, "page %d, version %d" % (i, trial),
                           START + 60 * (trial + 1))
            proc = subprocess.Popen([drive.program, "/c"], cwd=drive.root, env=env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, start_new_session=True)
            # Most near the run's end. The load of the machine moves when a
            # run ends: one that ended before its kill tells how long the
            # next may take.
            started = time.monotonic()
            deadline = started + random.uniform(0.5, 1.1) * took
            while time.monotonic() < deadline and proc.poll() is None:
                time.sleep(0.005)
            if proc.poll() is not None:
                took = time.monotonic() - started
            interrupted += kill_group(proc)
            entries = entries_of(self, drive.read(FEED))
            self.assertEqual(len(entries), 100, trial)
        self.assertGreater(interrupted, 0, "no run was killed")
        # The next run finishes what was left and writes the feed whole.
        for i in range(200):
            write_page(self.site, "p%d.htm" % i, "page %d, last" % i, START + 60 * 40)
        self.check(drive)
        self.assertIn("<INS>+ page 0, <STRONG>last</STRONG></INS>",
                      entries_of(self, drive.read(FEED))[0]["content"])

    def test_a_full_disk_leaves_the_old_feed_whole(self):
        drive = self.drive()
        disk = os.path.join(drive.root, "DISK")
        os.makedirs(disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % (256 * 4096),
                                  "zeb-feed-disk", disk], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("no tmpfs can be mounted here (%s)"
                          % mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", disk])
        # A big change to each of a few pages: the feed needs room of its own.
        for i in range(3):
            write_page(self.site, "p%d.htm" % i, "<BR>".join("line %d of %d" % (n, i)
                                                              for n in range(400)), START)
        with open(os.path.join(disk, "ZEB.INI"), "wb") as f:
            f.write("SAVE_DIR = C:\\DISK\\PAGES\r\n".encode() + "".join("@Page %d\r\nURL = %s\r\nSAVE_FILE = P%d.HTM\r\n"
                        % (i, self.server.url("p%d.htm" % i), i) for i in range(3)).encode())
        self.check(drive, cwd=disk)
        feed_path = os.path.join(disk, "PAGES", "ZEB_FEED.XML")
        with open(feed_path, "rb") as f:
            old = f.read()
        entries_of(self, old)
        failed = 0
        for free in range(0, 40, 2):
            with self.subTest(free_blocks=free):
                for i in range(3):
                    write_page(self.site, "p%d.htm" % i, "<BR>".join(
                        "line %d of %d, free %d" % (n, i, free) for n in range(400)),
                        START + 60 * (free + 1))
                filler = os.path.join(disk, "FILLER")
                stat = os.statvfs(disk)
                with open(filler, "wb") as f:
                    f.write(b"\0" * ((stat.f_bavail - free) * stat.f_frsize))
                time.sleep(1.0 - time.time() % 1.0 + 0.01)
                status, out, err = drive.run("/c", stdin=b"q", cwd=disk,
                                             env=drive.env(PATH=BIN_DIR + ":/usr/bin:/bin"))
                self.assertGreaterEqual(status, 0)
                os.unlink(filler)
                with open(feed_path, "rb") as f:
                    now = f.read()
                entries = entries_of(self, now)
                if now == old:
                    failed += b"ZEB_FEED.XML" in err
                else:
                    # Whole, with the run's pages on top of the old ones.
                    old_entries = entries_of(self, old)
                    self.assertEqual(entries[len(entries) - len(old_entries):], old_entries)
                    old = now
        self.assertGreater(failed, 0, "the feed never met a full disk")


if __name__ == "__main__":
    main()
