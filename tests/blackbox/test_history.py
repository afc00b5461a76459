"""HISTORY = N: the last N versions of a page kept in SAVE_DIR\\ZEB_HIST,
each with the date of the run that stored it, the oldest pruned; and
zeb /d NAME, which writes ZEB_HIST.HTM from them (newest first, each
with its change from the one before) and starts the browser on it. Run
after run against a real local server, through the real httpget.exe, in
every fetch mode."""

import http.server
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (put_one_order_fetcher, BIN_DIR, Drive, LoopbackServer, StandInBrowser, banner, expected,  # noqa: E402
                     expected_start, main)

MODES = (("many orders", "", False), ("one fetcher a page", "", True),
         ("one at a time", "FETCH_AHEAD = 1\n", False))

DATE = re.compile(rb"^(\d{8}\.HTM)\t(\d{4}/\d\d/\d\d \d\d:\d\d)\r\n")


def page_body(version, extra=""):
    return ("<HTML><BODY>\n<P>The same line every time</P>\n<P>Price list version %d</P>\n"
            "<P>word%d</P>\n%s</BODY></HTML>\n" % (version, version, extra)).encode("ascii")


class Site:
    """Pages by path: each (Last-Modified, body), set by the test."""

    def __init__(self):
        self.pages = {}
        pages = self.pages

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                date, body = pages.get(self.path, (None, None))
                if body is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream"
                                 if b"\0" in body else "text/html")
                self.send_header("Last-Modified", date)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # a fetcher killed on its way

        self.server = LoopbackServer(Handler)

    def set(self, path, version, extra=""):
        self.pages["/" + path] = ("Mon, %02d Feb 2026 00:00:00 GMT" % version,
                                  page_body(version, extra))


def jst_minute(seconds):
    return time.strftime("%Y/%m/%d %H:%M", time.gmtime(seconds + 9 * 3600)).encode()


class HistoryTest(unittest.TestCase):
    def setUp(self):
        self.site = Site()
        self.addCleanup(self.site.server.stop)

    def make_drive(self, settings, own_fetcher=False, encoding="ascii"):
        drive = Drive()
        self.addCleanup(drive.close)
        if own_fetcher:
            put_one_order_fetcher(drive)
        drive.write("NET\\ZEB.INI", settings.replace("\n", "\r\n").encode(encoding))
        return drive

    def check(self, drive, where=""):
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin")
        status, out, err = drive.run("/c", env=env, stdin=b"q", timeout=120)
        self.assertEqual(status, 0, (where, err))
        self.assertIn(expected("UPDATED_COUNT", 1), out, where)
        return err[len(banner()):]

    def index(self, drive, folder):
        """The index of a page's history folder: (file name, date) lines."""
        text = drive.read("PAGES\\ZEB_HIST\\%s\\HISTORY.IDX" % folder)
        lines = text.splitlines(keepends=True)
        found = []
        for line in lines:
            match = DATE.match(line)
            self.assertIsNotNone(match, line)
            found.append((match.group(1).decode(), match.group(2)))
        return found

    def five_runs(self, mode, header="HISTORY = 3\n", block=""):
        name, mode_header, own_fetcher = mode
        settings = ("SAVE_DIR = C:\\PAGES\n" + header + mode_header +
                    "@News\nURL = %s\nSAVE_FILE = NEWS.HTM\n%s" % (self.site.server.url("news.htm"),
                                                                  block))
        drive = self.make_drive(settings, own_fetcher)
        copies = []
        start = time.time()
        for version in range(1, 6):
            self.site.set("news.htm", version)
            err = self.check(drive, (name, version))
            self.assertEqual(err, b"", (name, version))
            copies.append(drive.read("PAGES\\NEWS.HTM"))
        return drive, copies, start, time.time()

    def assert_kept(self, drive, folder, copies, kept, start, end, where):
        """The history folder holds the last kept of copies, oldest
        first, numbered on from 1, with dates of the runs, and nothing else."""
        index = self.index(drive, folder)
        first = len(copies) - kept + 1
        self.assertEqual([n for n, _ in index],
                         ["%08d.HTM" % i for i in range(first, len(copies) + 1)],
                         where)
        minutes = {jst_minute(s) for s in range(int(start) - 1, int(end) + 2)}
        for (file_name, date), copy in zip(index, copies[-kept:]):
            self.assertIn(date, minutes, where)
            self.assertEqual(drive.read("PAGES\\ZEB_HIST\\%s\\%s" % (folder, file_name)), copy,
                             (where, file_name))
        self.assertEqual(sorted(os.listdir(drive.host("PAGES\\ZEB_HIST\\" + folder))),
                         sorted([n for n, _ in index] + ["HISTORY.IDX"]), where)

    def view(self, drive, name, browser):
        browser.forget()
        env = drive.env(PATH=os.path.dirname(browser.program) + ":/usr/bin:/bin")
        status, out, err = drive.run("/d", name, env=env)
        self.assertEqual((status, out, err), (StandInBrowser.STATUS, b"", banner()), name)
        self.assertEqual(browser.arguments(), [b"file:///C:/PAGES/ZEB_HIST.HTM"], name)
        return drive.read("PAGES\\ZEB_HIST.HTM").decode("utf-8")

    def assert_changes_newest_first(self, page, versions):
        """Each kept version's section, newest first: its own word added
        and, but for the oldest, the word of the version before removed."""
        sections = page.split("<H2>")[1:]
        self.assertEqual(len(sections), len(versions), page)
        for section, version in zip(sections, reversed(versions)):
            self.assertIn("<INS>+ word%d</INS>" % version, section)
            if version != versions[0]:
                self.assertIn("<DEL>- word%d</DEL>" % (version - 1), section)
            for other in versions:
                if other not in (version, version - 1):
                    self.assertNotIn("word%d<" % other, section)

    def test_three_copies_kept_over_five_runs_and_shown_newest_first(self):
        for mode in MODES:
            with self.subTest(mode[0]):
                drive, copies, start, end = self.five_runs(mode)
                self.assert_kept(drive, "NEWS.HTM", copies, 3, start, end, mode[0])
                # The newest kept copy is the page; the one before it its .BAK.
                self.assertEqual(drive.read("PAGES\\NEWS.BAK"), copies[3])
                browser = StandInBrowser(os.path.join(drive.root, "BIN"))
                shown = self.view(drive, "News", browser)
                self.assert_changes_newest_first(shown, [3, 4, 5])
                # By SAVE_FILE, in any case, the same page.
                self.assertEqual(self.view(drive, "news.htm", browser), shown)
                # The kept copies are no pages of the list of all pages.
                status, _, _ = drive.run("/a", env=drive.env(PATH=os.path.dirname(
                    browser.program) + ":/usr/bin:/bin"))
                self.assertEqual(status, StandInBrowser.STATUS)
                all_pages = drive.read("PAGES\\ZEB_ALL.HTM")
                self.assertNotIn(b"ZEB_HIST", all_pages)
                self.assertEqual(all_pages.count(b"<A HREF=\"."), 1, all_pages)

    def test_the_real_browser_shows_the_history(self):
        drive, _, _, _ = self.five_runs(MODES[0])
        # ESEWWW.EXE with w3m, which dumps the page it is given.
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", ZEB_BROWSER="w3m -dump -O UTF-8")
        status, out, err = drive.run("/d", "News", env=env)
        self.assertEqual((status, err), (0, banner()))
        text = out.decode("utf-8")
        positions = [text.find("+ word%d" % v) for v in (5, 4, 3)]
        self.assertTrue(all(p >= 0 for p in positions), text)
        self.assertEqual(positions, sorted(positions), text)
        self.assertIn("- word4", text)

    def test_a_block_overrides_the_header(self):
        for header, block, kept in (("HISTORY = 3\n", "HISTORY = 2\n", 2),
                                    ("", "HISTORY = 4\n", 4),
                                    ("HISTORY = 2\n", "HISTORY = 0\n", 0)):
            with self.subTest(header=header, block=block):
                drive, copies, start, end = self.five_runs(MODES[0], header, block)
                if kept == 0:
                    self.assertFalse(drive.exists("PAGES\\ZEB_HIST"))
                else:
                    self.assert_kept(drive, "NEWS.HTM", copies, kept, start, end, block)

    def test_pages_read_ahead_keep_their_own_history(self):
        # Four pages, fetched at once in each mode, each read ahead of its
        # turn in the default one: the header's HISTORY and each block's.
        for mode in MODES:
            with self.subTest(mode[0]):
                name, mode_header, own_fetcher = mode
                blocks = ["", "HISTORY = 1\n", "HISTORY = 0\n", "HISTORY = 4\n"]
                settings = "SAVE_DIR = C:\\PAGES\nHISTORY = 2\n" + mode_header + "".join(
                    "@P%d\nURL = %s\nSAVE_FILE = P%d.HTM\n%s" % (
                        i, self.site.server.url("p%d.htm" % i), i, block)
                    for i, block in enumerate(blocks))
                drive = self.make_drive(settings, own_fetcher)
                start = time.time()
                copies = {i: [] for i in range(len(blocks))}
                for version in range(1, 5):
                    for i in range(len(blocks)):
                        self.site.set("p%d.htm" % i, version)
                    env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin")
                    status, out, err = drive.run("/c", env=env, stdin=b"q", timeout=120)
                    self.assertEqual((status, err), (0, banner()), (name, version))
                    for i in range(len(blocks)):
                        copies[i].append(drive.read("PAGES\\P%d.HTM" % i))
                for i, kept in enumerate([2, 1, 0, 4]):
                    if kept == 0:
                        self.assertFalse(drive.exists("PAGES\\ZEB_HIST\\P%d.HTM" % i))
                    else:
                        self.assert_kept(drive, "P%d.HTM" % i, copies[i], kept, start,
                                         time.time(), (name, i))

    def test_a_page_that_is_no_text_is_kept_and_not_compared(self):
        drive = self.make_drive("SAVE_DIR = C:\\PAGES\nHISTORY = 2\n@Data\nURL = %s\n"
                                "SAVE_FILE = DATA.BIN\n" % self.site.server.url("data.bin"))
        for version in (1, 2):
            self.site.pages["/data.bin"] = ("Mon, %02d Feb 2026 00:00:00 GMT" % version,
                                            b"\0\x01\x02 data %d\r\n\x1a" % version)
            self.assertEqual(self.check(drive, version), b"")
        self.assertEqual(drive.read("PAGES\\ZEB_HIST\\DATA.BIN\\00000002.BIN"),
                         b"\0\x01\x02 data 2\r\n\x1a")
        # The newest copy's change says what ZEB_DIFF.HTM says of it.
        said = re.findall(r"<P>[^<]*</P>", drive.read("PAGES\\ZEB_DIFF.HTM").decode("utf-8"))
        self.assertEqual(len(said), 1)
        browser = StandInBrowser(os.path.join(drive.root, "BIN"))
        shown = self.view(drive, "Data", browser)
        newest = shown.split("<H2>")[1]
        self.assertIn(said[0], newest)
        self.assertNotIn("data 2", newest)

    def test_without_history_the_save_directory_is_as_before(self):
        # The same five runs without the key, and with HISTORY = 0: the same
        # files, and the same bytes in each but the lists' dates.
        trees = []
        for header in ("", "HISTORY = 0\n"):
            drive, _, _, _ = self.five_runs(MODES[0], header)
            pages = drive.host("PAGES")
            tree = {}
            for directory, _, names in os.walk(pages):
                for file_name in names:
                    path = os.path.join(directory, file_name)
                    with open(path, "rb") as f:
                        # The feed's times, and the ids made with them, are
                        # the runs' own, to the second.
                        data = re.sub(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", b"TIME", f.read())
                        data = re.sub(rb"urn:uuid:[0-9a-f-]+", b"ID", data)
                        tree[os.path.relpath(path, pages)] = re.sub(
                            rb"\d{4}/\d\d/\d\d \d\d:\d\d", b"DATE", data)
            trees.append(tree)
        self.assertEqual(sorted(trees[0]), ["NEWS.BAK", "NEWS.HTM", "ZEB_DIFF.HTM",
                                            "ZEB_FEED.XML", "ZEB_LINK.HTM", "ZEB_NEW.HTM"])
        self.assertEqual(trees[0], trees[1])
        # And /d without a name is the page of what changed, as before.
        drive = self.make_drive("SAVE_DIR = C:\\PAGES\n@News\nURL = %s\nSAVE_FILE = NEWS.HTM\n"
                                % self.site.server.url("news.htm"))
        drive.write("PAGES\\ZEB_DIFF.HTM", "what changed\n")
        browser = StandInBrowser(os.path.join(drive.root, "BIN"))
        status, _, _ = drive.run("/d", env=drive.env(PATH=os.path.dirname(browser.program)
                                                     + ":/usr/bin:/bin"))
        self.assertEqual(status, StandInBrowser.STATUS)
        self.assertEqual(browser.arguments(), [b"file:///C:/PAGES/ZEB_DIFF.HTM"])
        # A page without kept copies, and a name no block has: said, and
        # no browser started.
        env = drive.env(PATH=os.path.dirname(browser.program) + ":/usr/bin:/bin")
        for wanted, message in (("News", expected("HISTORY_NONE", "News")),
                                ("Nothing", expected("SHOW_TEXT_NO_PAGE", "Nothing"))):
            browser.forget()
            status, out, err = drive.run("/d", wanted, env=env)
            self.assertEqual((status, out, err), (1, b"", banner() + message), wanted)
            self.assertIsNone(browser.arguments())
            self.assertFalse(drive.exists("PAGES\\ZEB_HIST.HTM"))

    def test_japanese_save_file_in_a_shift_jis_settings_file(self):
        # 表 is 0x95 0x5C: its second byte is no separator.
        name = "\u304a\u77e5\u3089\u305b"
        settings = ("SAVE_DIR = C:\\PAGES\nHISTORY = 2\n@%s\nURL = %s\n"
                    "SAVE_FILE = \u8868\\\u65b0\u7740.htm\n"
                    % (name, self.site.server.url("jp.htm")))
        drive = self.make_drive(settings, encoding="cp932")
        pages = os.path.join(os.fsencode(drive.root), b"PAGES")
        page = os.path.join(pages, b"\x95\x5c", "\u65b0\u7740.htm".encode("cp932"))
        copies = []
        start = time.time()
        for version in range(1, 4):
            self.site.set("jp.htm", version)
            self.assertEqual(self.check(drive, version), b"")
            with open(page, "rb") as f:
                copies.append(f.read())
        folder = os.path.join(pages, b"ZEB_HIST", b"\x95\x5c", "\u65b0\u7740.htm".encode("cp932"))
        self.assertEqual(sorted(os.listdir(folder)),
                         [b"00000002.htm", b"00000003.htm", b"HISTORY.IDX"])
        for number, copy in ((2, copies[1]), (3, copies[2])):
            with open(os.path.join(folder, b"%08d.htm" % number), "rb") as f:
                self.assertEqual(f.read(), copy)
        with open(os.path.join(folder, b"HISTORY.IDX"), "rb") as f:
            index = f.read().splitlines()
        minutes = {jst_minute(s) for s in range(int(start) - 1, int(time.time()) + 2)}
        self.assertEqual([line.split(b"\t")[0] for line in index],
                         [b"00000002.htm", b"00000003.htm"])
        for line in index:
            self.assertIn(line.split(b"\t")[1], minutes)
        # By its name as a Shift_JIS console gives it, and by its SAVE_FILE.
        browser = StandInBrowser(os.path.join(drive.root, "BIN"))
        env = drive.env(PATH=os.path.dirname(browser.program) + ":/usr/bin:/bin")
        for wanted in (name.encode("cp932"), "\u8868\\\u65b0\u7740.HTM".encode("cp932")):
            browser.forget()
            status, _, err = drive.run(b"/d", wanted, env=env)
            self.assertEqual((status, err), (StandInBrowser.STATUS, banner()), wanted)
            self.assertEqual(browser.arguments(), [b"file:///C:/PAGES/ZEB_HIST.HTM"])
            shown = drive.read("PAGES\\ZEB_HIST.HTM").decode("utf-8")
            self.assertIn(name, shown)
            self.assert_changes_newest_first(shown, [2, 3])

    def test_save_file_in_the_history_folder_is_refused(self):
        for save_file in ("ZEB_HIST\\NEWS.HTM", "zeb_hist/x.htm", "ZEB_HIST.HTM"):
            with self.subTest(save_file):
                drive = self.make_drive("SAVE_DIR = C:\\PAGES\n@News\nURL = %s\nSAVE_FILE = %s\n"
                                        % (self.site.server.url("news.htm"), save_file))
                self.site.set("news.htm", 1)
                status, _, err = drive.run("/c", env=drive.env(PATH=BIN_DIR + ":/usr/bin:/bin"),
                                           stdin=b"q")
                self.assertNotEqual(status, 0)
                self.assertIn(expected("SAVE_FILE_RESERVED", "SAVE_FILE = " + save_file), err)
                self.assertFalse(drive.exists("PAGES\\ZEB_HIST"))

    def test_bad_history_values_are_refused(self):
        for value in ("-1", "100", "three", ""):
            with self.subTest(value):
                line = "HISTORY = %s" % value
                drive = self.make_drive("SAVE_DIR = C:\\PAGES\n%s\n@News\nURL = %s\n"
                                        "SAVE_FILE = NEWS.HTM\n"
                                        % (line, self.site.server.url("n")))
                status, _, err = drive.run("/c", env=drive.env(PATH=BIN_DIR + ":/usr/bin:/bin"),
                                           stdin=b"q")
                self.assertNotEqual(status, 0)
                self.assertIn(expected("BAD_HISTORY", 99, line), err)


class FullDiskHistoryTest(unittest.TestCase):
    """The third version of a page stored on a small tmpfs filled up to a
    few free blocks, for every number of them from none to enough: a copy
    that cannot be kept is said, and costs neither the page, its .BAK,
    nor the copies kept before."""

    BLOCK = 4096
    FILLER = "".join("line %02d of a page: %s\n" % (i, "y" * 60) for i in range(60))

    def setUp(self):
        self.site = Site()
        self.addCleanup(self.site.server.stop)
        self.drive = Drive()
        self.addCleanup(self.drive.close)
        self.disk = os.path.join(self.drive.root, "DISK")
        os.makedirs(self.disk)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % (96 * self.BLOCK),
                                  "zeb-full-disk", self.disk], capture_output=True)
        if mounted.returncode != 0:
            self.skipTest("no tmpfs can be mounted here (%s)"
                          % mounted.stderr.decode(errors="replace").strip())
        self.addCleanup(subprocess.run, ["umount", self.disk])

    def run_check(self):
        env = self.drive.env(PATH=BIN_DIR + ":/usr/bin:/bin")
        status, out, err = self.drive.run("/c", cwd=self.disk, env=env, stdin=b"q", timeout=120)
        self.assertGreaterEqual(status, 0)
        return status, err[len(banner()):]

    def read(self, name):
        with open(os.path.join(self.disk, "PAGES", name), "rb") as f:
            return f.read()

    def test_a_copy_that_cannot_be_kept_costs_nothing_else(self):
        with open(os.path.join(self.disk, "ZEB.INI"), "wb") as f:
            f.write(("SAVE_DIR = C:\\DISK\\PAGES\r\nHISTORY = 3\r\n@News\r\nURL = %s\r\n"
                     "SAVE_FILE = NEWS.HTM\r\n" % self.site.server.url("news.htm")).encode())
        kept = []
        for version in (1, 2):
            self.site.set("news.htm", version, self.FILLER)
            self.assertEqual(self.run_check(), (0, b""))
            kept.append(self.read("NEWS.HTM"))
        snapshot = os.path.join(self.drive.root, "SNAPSHOT")
        shutil.copytree(self.disk, snapshot)
        # Larger than the .BAK the store lets go: room for the page but not
        # for its copy beside it comes with some number of free blocks.
        self.site.set("news.htm", 3, self.FILLER * 4)
        history = os.path.join("ZEB_HIST", "NEWS.HTM")
        index_before = self.read(os.path.join(history, "HISTORY.IDX"))
        outcomes = set()
        for free in range(0, 40):
            with self.subTest(free=free):
                for name in os.listdir(self.disk):
                    path = os.path.join(self.disk, name)
                    shutil.rmtree(path) if os.path.isdir(path) else os.unlink(path)
                shutil.copytree(snapshot, self.disk, dirs_exist_ok=True)
                with open(os.path.join(self.disk, "FILL"), "wb") as f:
                    left = os.statvfs(self.disk).f_bavail - free
                    if left > 0:
                        f.write(b"x" * (left * self.BLOCK))
                status, err = self.run_check()
                page = self.read("NEWS.HTM")
                stored = page != kept[1]
                not_kept = expected_start("HISTORY_NOT_KEPT") in err
                index = self.read(os.path.join(history, "HISTORY.IDX"))
                # The copies kept before are whole, whatever came of this one.
                for number, copy in enumerate(kept, 1):
                    self.assertEqual(self.read(os.path.join(history, "%08d.HTM" % number)), copy)
                names = sorted(os.listdir(os.path.join(self.disk, "PAGES", history)))
                if stored and not not_kept:
                    self.assertEqual(status, 0, err)
                    self.assertEqual(index.count(b"\n"), 3)
                    self.assertEqual(self.read(os.path.join(history, "00000003.HTM")), page)
                    self.assertEqual(names, ["00000001.HTM", "00000002.HTM", "00000003.HTM",
                                             "HISTORY.IDX"])
                    outcomes.add("kept")
                else:
                    # Said, in the page's turn, and nothing half made left.
                    self.assertEqual(index, index_before)
                    self.assertEqual(names, ["00000001.HTM", "00000002.HTM", "HISTORY.IDX"])
                if stored:
                    self.assertEqual(self.read("NEWS.BAK"), kept[1])
                    if not_kept:
                        self.assertEqual(status, 0, err)
                        self.assertIn(expected_start("HISTORY_NOT_KEPT") +
                                      b"C:\\DISK\\PAGES\\ZEB_HIST\\NEWS.HTM\\", err)
                        outcomes.add("stored, not kept")
                else:
                    self.assertNotIn(expected_start("HISTORY_NOT_KEPT"), err)
                    outcomes.add("not stored")
        self.assertEqual(outcomes, {"kept", "stored, not kept", "not stored"})


class KillHistoryTest(unittest.TestCase):
    """A check run of pages with HISTORY, killed with SIGKILL at random
    instants: every kept copy under its own name is one whole version,
    the index names only such copies, and the next runs keep on."""

    PAGES = 12
    TRIALS = 40
    FILLER = "".join("line %03d of a page: %s\n" % (i, "z" * 50) for i in range(120))

    def setUp(self):
        self.site = Site()
        self.addCleanup(self.site.server.stop)

    def serve(self, version):
        for i in range(self.PAGES):
            self.site.set("p%02d.htm" % i, version, self.FILLER)

    def run_check(self, drive):
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin")
        status, _, err = drive.run("/c", env=env, stdin=b"q", timeout=120)
        self.assertEqual(status, 0, err)

    def assert_whole(self, drive, versions, where):
        """versions[i][n - 1]: page i's copy of version n."""
        for i in range(self.PAGES):
            folder = drive.host("PAGES\\ZEB_HIST\\P%02d.HTM" % i)
            names = set(os.listdir(folder))
            with open(os.path.join(folder, "HISTORY.IDX"), "rb") as f:
                listed = [line.split(b"\t")[0].decode() for line in f.read().splitlines()]
            self.assertTrue(0 < len(listed) <= 2, (where, i, listed))
            for name in listed:
                self.assertIn(name, names, (where, i))
            for name in names - {"HISTORY.IDX", "HISTORY.$$$", "HISTORY.$IX"}:
                self.assertRegex(name, r"^\d{8}\.HTM$", (where, i))
                with open(os.path.join(folder, name), "rb") as f:
                    self.assertEqual(f.read(), versions[i][int(name[:8]) - 1], (where, i, name))

    def test_killed_runs_leave_whole_copies(self):
        template = Drive()
        self.addCleanup(template.close)
        template.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\nHISTORY = 2\n" + "".join(
            "@P%02d\nURL = %s\nSAVE_FILE = P%02d.HTM\n"
            % (i, self.site.server.url("p%02d.htm" % i), i)
            for i in range(self.PAGES)))
        versions = [[] for _ in range(self.PAGES)]
        for version in (1, 2):
            self.serve(version)
            self.run_check(template)
            for i in range(self.PAGES):
                versions[i].append(template.read("PAGES\\P%02d.HTM" % i))
        # Versions 3 and 4 as an undisturbed run stores them.
        self.serve(3)
        probe = Drive(program_of=template)
        self.addCleanup(probe.close)
        shutil.copytree(template.host("PAGES"), probe.host("PAGES"), dirs_exist_ok=True)
        shutil.copy(template.host("NET\\ZEB.INI"), probe.host("NET\\ZEB.INI"))
        began = time.monotonic()
        self.run_check(probe)
        took = time.monotonic() - began
        for i in range(self.PAGES):
            versions[i].append(probe.read("PAGES\\P%02d.HTM" % i))
        self.assert_whole(probe, versions, "undisturbed")
        rng = random.Random(7)
        for trial in range(self.TRIALS):
            self.serve(3)
            drive = Drive(program_of=template)
            try:
                shutil.copytree(template.host("PAGES"), drive.host("PAGES"), dirs_exist_ok=True)
                shutil.copy(template.host("NET\\ZEB.INI"), drive.host("NET\\ZEB.INI"))
                proc = subprocess.Popen([drive.program, "/c"], cwd=drive.root,
                                        env=drive.env(PATH=BIN_DIR + ":/usr/bin:/bin"),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
                time.sleep(rng.uniform(0, took))
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                proc.wait()
                time.sleep(0.05)
                self.assert_whole(drive, versions, ("killed", trial))
                # The next runs finish what was begun and keep on: a
                # version 4 is kept whole after whatever the kill left.
                self.run_check(drive)
                self.assert_whole(drive, versions, ("after", trial))
                self.serve(4)
                self.run_check(drive)
                folder = drive.host("PAGES\\ZEB_HIST\\P00.HTM")
                with open(os.path.join(folder, "HISTORY.IDX"), "rb") as f:
                    last = f.read().splitlines()[-1].split(b"\t")[0].decode()
                with open(os.path.join(folder, last), "rb") as f:
                    self.assertEqual(f.read(), drive.read("PAGES\\P00.HTM"), trial)
                # Nothing the index no longer names is left behind.
                for i in range(self.PAGES):
                    folder = drive.host("PAGES\\ZEB_HIST\\P%02d.HTM" % i)
                    with open(os.path.join(folder, "HISTORY.IDX"), "rb") as f:
                        listed = {line.split(b"\t")[0].decode()
                                  for line in f.read().splitlines()}
                    copies = {n for n in os.listdir(folder) if n.endswith(".HTM")}
                    self.assertEqual(copies, listed, (trial, i))
            finally:
                drive.close()


if __name__ == "__main__":
    main()
