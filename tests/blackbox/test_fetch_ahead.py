"""Pages fetched ahead (FETCH_AHEAD) against the same pages fetched one
at a time: the real httpget.exe and three web servers on loopback that
answer after random delays, so that the fetches end in any order. The
console output, the settings file, the stored pages and the lists must
be the same to the byte, with changed pages, 304s, failures and pages
not due among them; a stop, a break and a bad value behave as they do
one page at a time."""

import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (put_one_order_fetcher, BIN_DIR, Drive, banner, days_passed, drives_in_memory, expected,  # noqa: E402
                     main, drive_with_stand_ins, unused_port)

FIXED_DATE = "Wed, 01 May 2024 00:00:00 GMT"
DAY = 86400


class Site:
    """Pages on 127.0.0.1, 127.0.0.2 and 127.0.0.3, each an answer that
    comes after a random delay: path -> (status, Last-Modified, body).
    A request with the page's Last-Modified gets a 304."""

    def __init__(self, test):
        import http.server
        self.pages = {}
        self.requests = []
        lock = threading.Lock()
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def date_time_string(self, timestamp=None):
                return FIXED_DATE

            def do_GET(self):
                with lock:
                    site.requests.append(self.path)
                    delay = random.uniform(0, 0.04)
                time.sleep(delay)
                status, last_modified, body = site.pages.get(self.path, (404, None, b"gone"))
                if status == 302:
                    self.send_response(302)
                    self.send_header("Location", body.decode())
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if self.path == "/stall.htm":
                    self.send_response(200)
                    self.send_header("Content-Length", "100")
                    self.end_headers()
                    time.sleep(3)  # nothing more: the fetcher's stall limit ends it
                    return
                if status == 200 and self.headers.get("If-Modified-Since") == last_modified:
                    status, body = 304, b""
                self.send_response(status)
                if last_modified:
                    self.send_header("Last-Modified", last_modified)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    self.wfile.write(body)
                except (BrokenPipeError, ConnectionResetError):
                    pass  # a fetch the run stopped

        self.servers = []
        for address in ("127.0.0.1", "127.0.0.2", "127.0.0.3"):
            server = http.server.ThreadingHTTPServer((address, 0), Handler)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            test.addCleanup(server.server_close)
            test.addCleanup(server.shutdown)
            self.servers.append(server)

    def url(self, host, path):
        address, port = self.servers[host].server_address
        return "http://%s:%d%s" % (address, port, path)


# The settings file's !LAST_CHECK values: none before the first run.
def settings_text(fetch_ahead, blocks, on_error=None):
    text = "SAVE_DIR = C:\\PAGES\n"
    if on_error:
        text += "ON_ERROR = %s\n" % on_error
    if fetch_ahead is not None:
        text += "FETCH_AHEAD = %d\n" % fetch_ahead
    return text + blocks


def run_times_masked(data, runs, days):
    """data with what the runs of a drive wrote of their own time made
    one per run, counted back from the last (1): the !LAST_CHECK values
    (moved back as days passed since, days now), the lists' dates and
    the HTTP dates, the feed's times and ids. runs: (start, end, days then)
    of each run, seconds."""
    import email.utils
    for ago, (start, end, days_then) in enumerate(reversed(runs)):
        number = ago + 1
        moved = (days - days_then) * DAY
        values = {b"%x" % ((t - moved) & 0xFFFFFFFF) for t in range(start, end + 1)}
        data = re.sub(rb"(!LAST_CHECK = )([0-9a-f]+)",
                      lambda m: m.group(1) + (b"{run %d back}" % number if m.group(2) in values
                                              else m.group(2)), data)
        for t in range(start, end + 1):
            date = time.strftime("%Y/%m/%d %H:%M", time.gmtime(t)).encode()
            data = data.replace(date, b"{date of run %d back}" % number)
            http = email.utils.formatdate(t, usegmt=True).encode()
            data = data.replace(http, b"{HTTP date of run %d back}" % number)
            feed = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(t)).encode()
            data = data.replace(feed, b"{feed time of run %d back}" % number)
    # The feed's ids are made with the run's time to the second.
    return re.sub(rb"urn:uuid:[0-9a-f-]+", b"{feed id}", data)


def tree(root):
    """Every file under root: relative path -> bytes."""
    files = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


def without_work_dir(text):
    """Console text with the run's private work directory's random name
    made one."""
    return re.sub(rb"ZEB[A-Za-z0-9]{6}", b"ZEBXXXXXX", text)


# The runs compared: (name, FETCH_AHEAD: a number, None for the ahead
# value of the test, "default" for no FETCH_AHEAD line; whether each page
# gets a fetcher of its own).
VARIANTS = (("one at a time", 1, False), ("many orders", None, False),
            ("one fetcher a page", None, True), ("the default", "default", False))


class FetchAheadTest(unittest.TestCase):
    def setUp(self):
        self.site = Site(self)
        self.drives = {}

    def drive(self, variant):
        drive = Drive()
        self.addCleanup(drive.close)
        self.drives[variant] = drive
        drive.days = 0  # since its first run
        drive.runs = []  # (start, end, days) of each run
        if dict((name, own) for name, _, own in VARIANTS).get(variant):
            put_one_order_fetcher(drive)
        return drive

    def run_check(self, drive, option="/c", days=0, stdin=b"q\n", temp="TEMP", extra_env=None,
                  open_files=None):
        """A check run; temp: the work directory on the drive; open_files:
        the most files the run and its fetchers may have open."""
        os.makedirs(drive.host(temp), exist_ok=True)
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", TEMP="C:\\" + temp,
                        HTTPGET_MAX_SIZE="100000", HTTPGET_STALL_TIMEOUT="1", **(extra_env or {}))
        # The dates a run writes, in a zone that the masks below know.
        env["TZ"] = "UTC0"
        # days after the drive's first run: its stored checks go back by
        # the days passed since its last.
        if days != drive.days:
            days_passed(drive.host("NET\\ZEB.INI"), days - drive.days)
            drive.days = days
        start = int(time.time())
        if open_files is None:
            result = drive.run(option, env=env, stdin=stdin, timeout=120)
        else:
            result = drive.run("-c", 'ulimit -n %d && exec "$0" "$@"' % open_files, drive.program,
                               option, program="/bin/sh", env=env, stdin=stdin, timeout=120)
        drive.runs.append((start, int(time.time()), days))
        return result

    def outcome(self, drive):
        """What a run left that a user sees: the settings file without
        its FETCH_AHEAD line, and the files under PAGES, the times of the
        drive's runs masked: runs on different drives do not start in the
        same second."""
        settings = re.sub(rb"FETCH_AHEAD = \d+\r?\n", b"", drive.read("NET\\ZEB.INI"))
        files = tree(drive.host("PAGES"))
        return (run_times_masked(settings, drive.runs, drive.days),
                {name: run_times_masked(data, drive.runs, drive.days) for name, data in files.items()})

    def compare_runs(self, blocks, ahead, option="/c", days=0, on_error=None, write=True,
                     shape=None, **run):
        """Runs the check on a drive with FETCH_AHEAD = 1 and on two with
        FETCH_AHEAD = ahead, one fetcher taking every order and a fetcher
        for each page; asserts that all said and left the same. shape:
        makes the settings file's bytes of its text; run: more for
        run_check. Returns the one-at-a-time run's (status, out, err)."""
        import concurrent.futures
        for variant, _, _ in VARIANTS:
            if variant not in self.drives:
                self.drive(variant)

        # The variants' drives are their own and the site only reads its
        # pages, so that the runs go side by side.
        def one_variant(variant, fixed):
            fetch_ahead = None if fixed == "default" else fixed or ahead
            drive = self.drives[variant]
            if write:
                drive.days = days  # a file of no checks yet
            if write and shape is not None:
                drive.write("NET\\ZEB.INI", shape(settings_text(fetch_ahead, blocks, on_error)))
            elif write:
                drive.write("NET\\ZEB.INI", settings_text(fetch_ahead, blocks, on_error))
            status, out, err = self.run_check(drive, option, days, **run)
            self.assertFalse(drive.exists("NET\\ZEB.$$$"))
            self.assertEqual(os.listdir(drive.host(run.get("temp", "TEMP"))), [])  # no work file left
            return variant, (status, without_work_dir(out), without_work_dir(err),
                             self.outcome(drive))

        with concurrent.futures.ThreadPoolExecutor(len(VARIANTS)) as pool:
            results = dict(pool.map(lambda v: one_variant(v[0], v[1]), VARIANTS))
        one = results[VARIANTS[0][0]]
        for variant, _, _ in VARIANTS[1:]:
            many = results[variant]
            for part, a, b in zip(("status", "stdout", "stderr"), one[:3], many[:3]):
                self.assertEqual(a, b, "%s: %s" % (variant, part))
            self.assertEqual(one[3][0], many[3][0], "%s: settings file" % variant)
            self.assertEqual(sorted(one[3][1]), sorted(many[3][1]), "%s: files" % variant)
            for name in one[3][1]:
                self.assertEqual(one[3][1][name], many[3][1][name], "%s: %s" % (variant, name))
        return one[:3]

    def test_same_output_and_files_as_one_page_at_a_time(self):
        pages = []
        blocks = ""
        for i in range(30):
            path = "/p%02d.htm" % i
            last_modified = "Mon, %02d Apr 2024 00:00:00 GMT" % (1 + i % 28)
            body = ("<HTML>page %d\r\n%s</HTML>\r\n" % (i, "text " * (i * 7))).encode()
            self.site.pages[path] = (200, last_modified, body)
            url = self.site.url(i % 3, path)
            pages.append(url)
            blocks += "@Page %02d\nURL = %s\nSAVE_FILE = P%02d.HTM\n" % (i, url, i)
            if i % 5 == 4:
                blocks += "INTERVAL = 3\n"  # not due on the second run
            if i % 7 == 6:
                blocks += "CHANGE = CONTENT\nIGNORE = text text\n"
        # A page that is gone, a server that is not there, a page that
        # moved, one over the size limit, one whose server stalls.
        blocks += "@Gone\nURL = %s\nSAVE_FILE = GONE.HTM\n" % self.site.url(1, "/gone.htm")
        self.site.pages["/moved.htm"] = (302, None, b"/p00.htm")
        blocks += "@Moved\nURL = %s\nSAVE_FILE = MOVED.HTM\n" % self.site.url(2, "/moved.htm")
        self.site.pages["/huge.htm"] = (200, "Mon, 01 Apr 2024 00:00:00 GMT", b"h" * 200000)
        blocks += "@Huge\nURL = %s\nSAVE_FILE = HUGE.HTM\n" % self.site.url(0, "/huge.htm")
        self.site.pages["/stall.htm"] = (200, "Mon, 01 Apr 2024 00:00:00 GMT", b"stall")
        blocks += "@Stall\nURL = %s\nSAVE_FILE = STALL.HTM\n" % self.site.url(1, "/stall.htm")
        blocks += "@Nobody\nURL = http://127.0.0.1:%d/x.htm\nSAVE_FILE = X.HTM\n" % unused_port()

        status, out, err = self.compare_runs(blocks, 16, on_error="CONTINUE")
        self.assertEqual(status, 2)
        self.assertIn(expected("UPDATED_COUNT", 31), out)
        self.assertIn(expected("PAGES_NOT_FETCHED", 4), err)
        self.assertIn(b"HTTP 404", err)  # the fetcher's own words, in their place

        # A day later: some pages changed, the rest answered 304, the
        # pages with an interval not due, the failures tried again.
        for i in range(0, 30, 4):
            path = "/p%02d.htm" % i
            self.site.pages[path] = (200, "Tue, 30 Apr 2024 00:00:00 GMT",
                                     ("<HTML>changed %d</HTML>\r\n" % i).encode())
        status, out, err = self.compare_runs(blocks, 16, days=1, on_error="CONTINUE", write=False)
        self.assertEqual(status, 2)
        self.assertIn(expected("UPDATED_COUNT", 7), out)  # Moved is p00 again  # 0, 8, 12, 16, 20, 28: 4 and 24 not due
        self.assertTrue(any(name.endswith(".BAK") for name in tree(self.drives["many orders"].host("PAGES"))))

    def test_every_shape_of_settings_file_gets_every_result(self):
        # Each shape of file, with pages fetched ahead, rewritten as one
        # page at a time rewrites it, and every page's block gets its
        # results: the first rewrite makes every later LF line a byte
        # longer, which must move no block.
        pages = 24
        for i in range(pages):
            self.site.pages["/f%02d.htm" % i] = (200, "Mon, %02d Apr 2024 00:00:00 GMT" % (1 + i),
                                                 b"<HTML>f%d</HTML>\r\n" % i)
        long_comment = ";" + "c" * 600
        def blocks(comments):
            text = ""
            for i in range(pages):
                text += "@Page %02d\nURL = %s\n" % (i, self.site.url(i % 3, "/f%02d.htm" % i))
                if comments and i % 4 == 1:
                    text += long_comment + "\n"  # inside a block, before its last line
                text += "SAVE_FILE = F%02d.HTM\n" % i
                if comments:
                    text += "; between blocks\n\n" + (long_comment + "\n" if i % 3 == 0 else "")
            return text
        def mixed(text):
            lines = text.split("\n")
            return "".join(line + ("\r\n" if n % 2 else "\n")
                           for n, line in enumerate(lines[:-1])).encode() + lines[-1].encode()
        shapes = [
            ("LF", False, lambda t: t.encode()),
            ("CR LF", False, lambda t: t.replace("\n", "\r\n").encode()),
            ("mixed", False, mixed),
            ("Ctrl-Z tail", False, lambda t: t.encode() + b"\x1a\nkept bytes\r\n@Not a block\n"),
            ("comments, long lines", True, lambda t: t.encode()),
            ("no last line end", False, lambda t: t.rstrip("\n").encode()),
            ("no last line end, CR LF", True,
             lambda t: t.rstrip("\n").replace("\n", "\r\n").encode()),
        ]
        for name, comments, shape in shapes:
            with self.subTest(name):
                for drive in self.drives.values():
                    shutil.rmtree(drive.host("PAGES"), ignore_errors=True)
                status, out, err = self.compare_runs(blocks(comments), 16, shape=shape)
                self.assertEqual(status, 0, err)
                self.assertIn(expected("UPDATED_COUNT", pages), out)
                settings = self.drives["many orders"].read("NET\\ZEB.INI")
                text = settings.split(b"\x1a")[0].replace(b"\r\n", b"\n")
                self.assertEqual(text.count(b"\n!LAST_CHECK = "), pages, settings)
                for i in range(pages):
                    self.assertIn(b"SAVE_FILE = F%02d.HTM\n!LAST_CHECK = " % i, text)
                    self.assertIn(b"!LAST_MODIFIED = Mon, %02d Apr 2024" % (1 + i), text)
                if name == "Ctrl-Z tail":
                    self.assertTrue(settings.endswith(b"\x1a\nkept bytes\r\n@Not a block\n"))

    def test_a_failure_stops_the_run_at_its_page(self):
        blocks = ""
        for i in range(12):
            path = "/s%02d.htm" % i
            self.site.pages[path] = (200, "Mon, 01 Apr 2024 00:00:00 GMT", b"<HTML>%d</HTML>\r\n" % i)
            blocks += "@Page %02d\nURL = %s\nSAVE_FILE = S%02d.HTM\n" % (
                i, self.site.url(i % 3, path if i != 4 else "/missing.htm"), i)
        status, out, err = self.compare_runs(blocks, 8)
        self.assertTrue(err.endswith(expected("FETCH_FAILED")), err)
        self.assertIn(expected("UPDATED_COUNT", 4), out)
        # Nothing of the pages after the failure was stored.
        self.assertEqual(sorted(tree(self.drives["many orders"].host("PAGES"))),
                         ["S00.HTM", "S01.HTM", "S02.HTM", "S03.HTM", "ZEB_DIFF.HTM", "ZEB_FEED.XML",
                          "ZEB_LINK.HTM", "ZEB_NEW.HTM"])

    def test_a_bad_block_read_ahead_fails_in_its_turn(self):
        # Read far ahead of its turn, the block says nothing until the
        # pages before it are done, then what one page at a time says:
        # one message on each stream, once.
        cases = [("a line that is no setting (standard output)", " COLOR = red\n", "UNKNOWN_ITEM"),
                 ("a SAVE_FILE with a drive (error stream)", "SAVE_FILE = C:\\ELSE.HTM\n", None)]
        for k, (name, bad_line, message) in enumerate(cases):
            with self.subTest(name):
                blocks = ""
                for i in range(12):
                    path = "/b%d%02d.htm" % (k, i)
                    self.site.pages[path] = (200, "Mon, 01 Apr 2024 00:00:00 GMT",
                                             b"<HTML>%d</HTML>\r\n" % i)
                    blocks += "@Page %02d\nURL = %s\nSAVE_FILE = B%d%02d.HTM\n%s" % (
                        i, self.site.url(i % 3, path), k, i, bad_line if i == 9 else "")
                status, out, err = self.compare_runs(blocks, 8)
                self.assertTrue(err.endswith(expected("SETTINGS_READ_FAILED")), err)
                self.assertIn(expected("UPDATED_COUNT", 9), out)
                shown = out if message else err
                self.assertEqual(shown.count(b"red" if message else b"ELSE"), 1, shown)

    def test_a_key_it_does_not_know_is_said_in_its_turn_and_passed_over(self):
        # A block read far ahead keeps its hint until its turn: said once,
        # on the error stream, and the run goes on as if the line were not
        # there, in every mode alike.
        blocks = ""
        for i in range(12):
            path = "/k%02d.htm" % i
            self.site.pages[path] = (200, "Mon, 01 Apr 2024 00:00:00 GMT", b"<HTML>%d</HTML>\r\n" % i)
            blocks += "@Page %02d\nURL = %s\nSAVE_FILE = K%02d.HTM\n%s" % (
                i, self.site.url(i % 3, path), i, "COLOUR = red\n" if i == 9 else "")
        status, out, err = self.compare_runs(blocks, 8)
        self.assertEqual(status, 0, err)
        self.assertIn(expected("UPDATED_COUNT", 12), out)
        self.assertEqual(err.count(expected("UNKNOWN_BLOCK_KEY", "COLOUR", "COLOUR = red")), 1, err)

    def pages(self, count, prefix):
        blocks = ""
        for i in range(count):
            path = "/%s%03d.htm" % (prefix, i)
            self.site.pages[path] = (200, "Mon, 01 Apr 2024 00:00:00 GMT", b"<HTML>%d</HTML>\r\n" % i)
            blocks += "@Page %03d\nURL = %s\nSAVE_FILE = %s%03d.HTM\n" % (
                i, self.site.url(i % 3, path), prefix.upper(), i)
        return blocks

    def test_what_the_fetcher_says_of_a_setting_it_refuses_is_said_for_each_page(self):
        status, out, err = self.compare_runs(self.pages(5, "t"), 4, on_error="CONTINUE",
                                             extra_env={"HTTPGET_TIMEOUT": "abc"})
        self.assertEqual(err.count(b"httpget: HTTPGET_TIMEOUT=abc: not a number of seconds"), 5, err)
        self.assertEqual(err.count(expected("FETCHER_FAILED_PAGE")), 5, err)
        self.assertEqual(self.site.requests, [])

    def test_a_work_directory_with_a_tab_in_its_path_works_one_with_a_line_end_is_refused(self):
        status, out, err = self.compare_runs(self.pages(12, "w"), 8, temp="WORK\tDIR")
        self.assertEqual((status, err), (0, banner()))
        self.assertIn(expected("UPDATED_COUNT", 12), out)
        # An order is a line: no run waits for one split in two.
        status, out, err = self.compare_runs(self.pages(4, "l"), 8, temp="WORK\nDIR")
        self.assertIn(expected("WORK_DIR_LINE_END", "C:\\WORK?DIR\\"), err)
        self.assertTrue(err.endswith(expected("FETCH_FAILED")), err)
        self.assertEqual([path for path in self.site.requests if path.startswith("/l")], [])

    def test_every_page_is_stored_with_few_open_files_allowed(self):
        # 64 at once would need far more than 40 files: the fetcher takes
        # as many at once as its files allow, and the rest in turn.
        status, out, err = self.compare_runs(self.pages(200, "n"), 64, open_files=40)
        self.assertEqual((status, err), (0, banner()))
        self.assertIn(expected("UPDATED_COUNT", 200), out)

    def test_fetch_ahead_must_be_a_number_from_1_to_64(self):
        drive = self.drive(1)
        for value in ("0", "65", "x", "", "8 pages"):
            line = "FETCH_AHEAD = %s" % value
            drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n%s\n@A\nURL = %s\nSAVE_FILE = A.HTM\n"
                        % (line, self.site.url(0, "/a.htm")))
            status, out, err = self.run_check(drive)
            self.assertIn(expected("BAD_FETCH_AHEAD", 64, line), err, value)
            self.assertEqual(self.site.requests, [], value)


class FetchAheadBreakTest(unittest.TestCase):
    def test_a_break_ends_every_fetch_in_flight(self):
        drive, fetcher, _, env = drive_with_stand_ins(self)
        # Ten pages on each of two hosts, then twenty hosts of a page each.
        blocks = ""
        for i in range(40):
            host = "a.example" if i < 10 else "b.example" if i < 20 else "h%d.example" % i
            fetcher.respond("p%02d.htm" % i, header="HTTP/1.1 200 OK\nLast-Modified: %s\n\n"
                            % FIXED_DATE, body=b"<HTML>page</HTML>\r\n", sleep=30)
            blocks += "@Page %02d\nURL = http://%s/p%02d.htm\nSAVE_FILE = P%02d.HTM\n" % (
                i, host, i, i)
        drive.write("NET\\ZEB.INI", settings_text(10, blocks))
        before = drive.read("NET\\ZEB.INI")
        proc = subprocess.Popen([drive.program, "/c"], cwd=drive.root, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        def started():
            directory = os.path.join(fetcher.control, "started")
            return sorted(os.listdir(directory)) if os.path.isdir(directory) else []

        deadline = time.monotonic() + 10
        while len(started()) < 10 and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.5)  # time for more than there should be
        # Ten fetches in flight, at most four of them to one host: pages 0
        # to 9 are a.example's, 10 to 19 b.example's.
        keys = started()
        self.assertEqual(len(keys), 10, keys)
        self.assertEqual(sum(key < "p10" for key in keys), 4, keys)
        self.assertEqual(sum("p10" <= key < "p20" for key in keys), 4, keys)
        start = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=20)
        self.assertLess(time.monotonic() - start, 10)  # the fetchers did not run out their pause
        self.assertEqual(proc.returncode, -signal.SIGTERM)
        self.assertEqual(drive.read("NET\\ZEB.INI"), before)
        self.assertFalse(drive.exists("PAGES\\P00.HTM"))
        self.assertEqual(os.listdir(drive.host("TEMP")), [])
        # Only the first page's turn had come.
        self.assertEqual(out.count(b"now checking"), 1)


class FarAheadTest(unittest.TestCase):
    def test_slow_pages_far_apart_are_waited_for_at_once(self):
        # 300 pages, 4 of them slow and spread through the list: each slow
        # answer waits until all four are asked for (or 20 s). Fetched
        # only a short way ahead they would come one after the other.
        import http.server
        lock = threading.Lock()
        state = {"in_flight": 0, "most": 0}
        all_asked = threading.Event()

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if self.path.startswith("/slow"):
                    with lock:
                        state["in_flight"] += 1
                        state["most"] = max(state["most"], state["in_flight"])
                        if state["in_flight"] == 4:
                            all_asked.set()
                    all_asked.wait(20)
                    with lock:
                        state["in_flight"] -= 1
                body = b"<HTML>" + self.path.encode() + b"</HTML>\r\n"
                self.send_response(200)
                self.send_header("Last-Modified", FIXED_DATE)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
        servers = []
        for address in ("127.0.0.1", "127.0.0.2"):
            server = http.server.ThreadingHTTPServer((address, 0), Handler)
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.addCleanup(server.server_close)
            self.addCleanup(server.shutdown)
            servers.append(server)

        def url(i):
            if i % 75 == 37:
                return "http://127.0.0.2:%d/slow%d.htm" % (servers[1].server_address[1], i)
            return "http://127.0.0.1:%d/p%d.htm" % (servers[0].server_address[1], i)
        drive = Drive()
        self.addCleanup(drive.close)
        drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n" + "".join(
            "@P%d\nURL = %s\nSAVE_FILE = P%d.HTM\n" % (i, url(i), i) for i in range(300)))
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", TEMP="C:\\TEMP")
        status, out, err = drive.run("/c", env=env, timeout=120)
        self.assertEqual((status, err), (0, banner()))
        self.assertIn(expected("UPDATED_COUNT", 300), out)
        self.assertEqual(state["most"], 4)
        self.assertEqual(len(os.listdir(drive.host("PAGES"))), 304)  # the pages and four reports

    def test_a_run_that_nothing_holds_up_keeps_to_a_few_work_slots(self):
        # 300 pages from one quick server, 4 fetches at once: the queue
        # grows only while a page is waited for, so that the same few
        # slots' files are written over instead of 300 pages' made anew.
        import http.server

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = b"<HTML>" + self.path.encode() + b"</HTML>\r\n"
                self.send_response(200)
                self.send_header("Last-Modified", FIXED_DATE)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        drive = Drive()
        self.addCleanup(drive.close)
        # The real fetcher, its orders copied on their way to it.
        orders = os.path.join(drive.root, "orders.seen")
        path = os.path.join(drive.net, "httpget.exe")
        with open(path, "w") as f:
            f.write('#!/bin/sh\n[ "$1" = --orders ] && { tee "%s" | "%s" "$@"; exit; }\nexec "%s" "$@"\n'
                    % (orders, os.path.join(BIN_DIR, "httpget.exe"), os.path.join(BIN_DIR, "httpget.exe")))
        os.chmod(path, 0o755)
        drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\nFETCH_AHEAD = 4\n" + "".join(
            "@P%d\nURL = http://127.0.0.1:%d/p%d.htm\nSAVE_FILE = P%d.HTM\n"
            % (i, server.server_address[1], i, i) for i in range(300)))
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", TEMP="C:\\TEMP")
        status, out, err = drive.run("/c", env=env, timeout=120)
        self.assertEqual((status, err), (0, banner()))
        self.assertIn(expected("UPDATED_COUNT", 300), out)
        with open(orders, "rb") as f:
            slots = [int(n) for n in re.findall(rb"_ORD(\d+)", f.read())]
        self.assertEqual(len(slots), 300)
        # Sixteen pages read ahead, four of them fetched: some room for a
        # page that came late, none for a queue of the whole list.
        self.assertLessEqual(max(slots), 64, sorted(set(slots)))


class FetchAheadKillTest(unittest.TestCase):
    def test_the_fetcher_of_the_run_ends_with_it(self):
        # One fetcher takes the run's orders; when the run is killed and
        # can end nothing, the fetcher ends all the same.
        import http.server
        class Slow(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                time.sleep(30)
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Slow)
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.server_close)
        self.addCleanup(server.shutdown)
        drive = Drive()
        self.addCleanup(drive.close)
        drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n" + "".join(
            "@P%d\nURL = http://127.0.0.1:%d/p%d\nSAVE_FILE = P%d.HTM\n"
            % (i, server.server_address[1], i, i) for i in range(3)))
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", TEMP="C:\\TEMP")
        run = subprocess.Popen([drive.program, "/c"], cwd=drive.root, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)

        def fetchers():
            found = []
            for pid in os.listdir("/proc"):
                try:
                    with open("/proc/%s/cmdline" % pid, "rb") as f:
                        command = f.read().split(b"\0")
                    with open("/proc/%s/stat" % pid) as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if command[:2] == [b"httpget.exe", b"--orders"] and fields[0] != "Z":
                    found.append((int(pid), int(fields[1])))
            return found
        deadline = time.monotonic() + 10
        while not [p for p, parent in fetchers() if parent == run.pid] and \
                time.monotonic() < deadline:
            time.sleep(0.05)
        mine = [p for p, parent in fetchers() if parent == run.pid]
        self.assertEqual(len(mine), 1, "one fetcher for the run")
        run.kill()
        run.wait()
        deadline = time.monotonic() + 10
        while any(p in mine for p, _ in fetchers()) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual([p for p, _ in fetchers() if p in mine], [])


class FetchAheadRewriteTest(unittest.TestCase):
    def test_results_are_written_while_a_slow_page_is_waited_for(self):
        drive, fetcher, _, env = drive_with_stand_ins(self)
        stamps = {"fast%d" % i: "Mon, %02d Apr 2024 00:00:00 GMT" % (1 + i) for i in range(10)}
        stamps["slow"] = "Tue, 30 Apr 2024 00:00:00 GMT"
        blocks = ""
        for key, stamp in stamps.items():
            fetcher.respond(key + ".htm", header="HTTP/1.1 200 OK\nLast-Modified: %s\n\n" % stamp,
                            body=b"<HTML>page</HTML>\r\n", sleep=4 if key == "slow" else 0)
            blocks += "@%s\nURL = http://%s.example/%s.htm\nSAVE_FILE = %s.HTM\n" % (
                key, key, key, key.upper())
        # Pages not due make each rewrite long, so that the fast pages'
        # results come faster than rewrites are due by themselves.
        now = "%x" % int(time.time())
        for i in range(3000):
            blocks += "@Later %d\nURL = http://later.example/%d.htm\nSAVE_FILE = L%d.HTM\n" \
                      "INTERVAL = 30\n!LAST_CHECK = %s\n" % (i, i, i, now)
        drive.write("NET\\ZEB.INI", settings_text(16, blocks))
        proc = subprocess.Popen([drive.program, "/c"], cwd=drive.root, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(proc.kill)
        fast = [b"!LAST_MODIFIED = " + stamp.encode() for key, stamp in stamps.items()
                if key != "slow"]
        # The fast pages' results do not wait for the slow page.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            recorded = drive.read("NET\\ZEB.INI")
            if all(line in recorded for line in fast):
                break
            time.sleep(0.05)
        self.assertIsNone(proc.poll(), "the slow page is still being fetched")
        self.assertEqual([line for line in fast if line not in recorded], [])
        self.assertNotIn(stamps["slow"].encode(), recorded)
        out, err = proc.communicate(timeout=30)
        self.assertEqual(proc.returncode, 0, err)
        self.assertIn(b"!LAST_MODIFIED = " + stamps["slow"].encode(), drive.read("NET\\ZEB.INI"))

if __name__ == "__main__":
    drives_in_memory()
    main(jobs=16)
