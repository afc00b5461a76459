"""What a run may touch and what it must keep: the stale work directories
it cleans up are only its own, its locks cannot be slipped past by a
second name or a file in the way, a page is stored, listed and recorded
wholly or not at all, a fetcher that misbehaves never passes another
page's answer for this one's, and the outcome a run reports is the one
that happened."""

import fcntl
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (NOTHING_UPDATED, active_last_modified, banner,  # noqa: E402
                     closing_counts, crlf, drive_with_stand_ins, expected, main, now_checking)

HEADER = "SAVE_DIR = C:\\PAGES\n"
DATE_1 = "Mon, 01 Apr 2024 00:00:00 GMT"
DATE_2 = "Tue, 02 Apr 2024 00:00:00 GMT"
AN_HOUR_AGO = time.time() - 3600


def url(key):
    return "http://127.0.0.1/%s" % key


def block(name, key, save_file, *lines):
    return "@%s\nURL = %s\nSAVE_FILE = %s\n%s" % (name, url(key), save_file,
                                                  "".join(line + "\n" for line in lines))


def answer(date=DATE_1, content_type=None):
    text = "HTTP/1.1 200 OK\nLast-Modified: %s\n" % date
    if content_type:
        text += "Content-Type: %s\n" % content_type
    return text + "\n"


class NothingLostTest(unittest.TestCase):
    def setUp(self):
        self.drive, self.fetcher, self.browser, self.env = drive_with_stand_ins(self)

    def settings(self, text):
        self.drive.write("NET\\ZEB.INI", text)

    def check(self, env=None, stdin=b"q", program=None):
        return self.drive.run("/c", env=env or self.env, stdin=stdin, program=program)

    def read(self, dos_path):
        return self.drive.read(dos_path) if self.drive.exists(dos_path) else None

    def start(self, program=None, env=None):
        return subprocess.Popen([program or self.drive.program, "/c"], cwd=self.drive.root,
                                env=env or self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def wait_started(self, key, timeout=10):
        deadline = time.monotonic() + timeout
        while key not in self.fetcher.started_pids() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertIn(key, self.fetcher.started_pids())

    # ---- The cleanup of stale work directories ------------------------------

    def make_old_dir(self, path, files):
        os.makedirs(path, mode=0o700)
        for name, data in files.items():
            with open(os.path.join(path, name), "wb") as f:
                f.write(data)
        os.utime(path, (AN_HOUR_AGO, AN_HOUR_AGO))

    def test_the_cleanup_takes_only_what_a_run_left(self):
        temp = self.drive.host("TEMP")
        marker = {"_ZEBRUN_.$$$": b"", "_ORDER_.$$$": b"URI: x\r\n", "_RSB003.$$$": b"body"}
        # (directory, its files, what must be left of it: None for nothing)
        cases = [
            ("ZEBRA_notes", {"thesis.txt": b"years of work"}, ["thesis.txt"]),
            ("ZEB_SAVE", {"PAGE.HTM": b"a stored page"}, ["PAGE.HTM"]),
            ("ZEBabc123", {"_ORDER_.$$$": b"no marker: no run made it"}, ["_ORDER_.$$$"]),
            ("ZEBlonger12", dict(marker), sorted(marker)),
            ("ZEBxyz789", dict(marker, **{"notes.txt": b"mine"}), ["_ZEBRUN_.$$$", "notes.txt"]),
            ("ZEBstale9", dict(marker), None),
        ]
        for name, files, _ in cases:
            self.make_old_dir(os.path.join(temp, name), files)
        self.settings(HEADER + block("A", "a.htm", "A.HTM"))
        self.fetcher.respond("a.htm", "HTTP/1.1 304 Not Modified\n\n", b"")
        status, out, err = self.check()
        self.assertEqual((status, err), (0, banner()), out)
        for name, _, left in cases:
            path = os.path.join(temp, name)
            self.assertEqual(sorted(os.listdir(path)) if os.path.isdir(path) else None, left, name)
        self.assertEqual(self.read("TEMP\\ZEBRA_notes\\thesis.txt"), b"years of work")

    def test_no_temp_and_a_save_dir_beside_the_program(self):
        # With neither TEMP nor TMP the work directory is the host's own,
        # never the program's, where SAVE_DIR = C:\NET\ZEB_SAVE may lie.
        self.settings("SAVE_DIR = C:\\NET\\ZEB_SAVE\n" + block("A", "a.htm", "A.HTM"))
        self.fetcher.respond("a.htm", answer(DATE_1), b"<HTML>a</HTML>\n")
        env = dict(self.env)
        for name in ("TEMP", "TMP", "TMPDIR"):
            env.pop(name, None)
        status, out, err = self.check(env=env)
        self.assertEqual((status, err), (0, banner()), out)
        save_dir = self.drive.host("NET\\ZEB_SAVE")
        os.chmod(save_dir, 0o700)  # as a umask of 077 makes it
        os.utime(save_dir, (AN_HOUR_AGO, AN_HOUR_AGO))
        self.fetcher.respond("a.htm", answer(DATE_2), b"<HTML>a, changed</HTML>\n")
        status, out, err = self.check(env=env)
        self.assertEqual((status, err), (0, banner()), out)
        self.assertEqual(out, now_checking("A", url("a.htm")) + closing_counts(1))
        self.assertEqual(self.read("NET\\ZEB_SAVE\\A.HTM"), b"<HTML>a, changed</HTML>\r\n")
        self.assertEqual(self.read("NET\\ZEB_SAVE\\A.BAK"), b"<HTML>a</HTML>\r\n")
        self.assertIn("/tmp\\ZEB", self.order_seen())

    def order_seen(self):
        with open(os.path.join(self.fetcher.control, "order.seen"), "rb") as f:
            return f.read().decode("latin-1")

    def test_an_empty_temp_names_no_directory(self):
        tmpdir = tempfile.mkdtemp(prefix="zeb-tmpdir-")
        self.addCleanup(shutil.rmtree, tmpdir, True)
        self.settings(HEADER + block("A", "a.htm", "A.HTM"))
        self.fetcher.respond("a.htm", "HTTP/1.1 304 Not Modified\n\n", b"")
        cases = [({"TEMP": "", "TMP": None}, tmpdir), ({"TEMP": "", "TMP": ""}, tmpdir),
                 ({"TEMP": None, "TMP": ""}, tmpdir),
                 ({"TEMP": "", "TMP": "C:\\TEMP"}, "C:\\TEMP")]
        for variables, parent in cases:
            with self.subTest(**{k: repr(v) for k, v in variables.items()}):
                env = dict(self.env, TMPDIR=tmpdir)
                for name, value in variables.items():
                    if value is None:
                        env.pop(name, None)
                    else:
                        env[name] = value
                status, out, err = self.check(env=env)
                self.assertEqual((status, err), (0, banner()), out)
                self.assertIn("Request-Header: " + parent + "\\ZEB", self.order_seen())
                self.assertEqual(os.listdir(tmpdir), [])

    # ---- Locks ------------------------------------------------------------

    def test_a_lock_that_cannot_be_taken_stops_the_run(self):
        self.settings(HEADER + block("A", "a.htm", "A.HTM"))
        before = self.drive.read("NET\\ZEB.INI")
        self.fetcher.respond("a.htm", answer(), b"<HTML>a</HTML>\n")
        lock = self.drive.host("NET\\ZEB.LCK")
        cases = [("a directory", lambda: os.mkdir(lock)),
                 ("a dangling link", lambda: os.symlink("/nonexistent/zeb.lck", lock)),
                 ("a link to a file", lambda: os.symlink(self.drive.host("NET\\ZEB.INI"), lock))]
        for name, make in cases:
            with self.subTest(name):
                make()
                try:
                    status, out, err = self.check()
                finally:
                    os.rmdir(lock) if os.path.isdir(lock) and not os.path.islink(lock) \
                        else os.unlink(lock)
                self.assertEqual((status, out, err),
                                 (1, b"", banner() + expected("LOCK_FAILED", "C:\\NET\\ZEB.LCK")))
                self.assertEqual(self.drive.read("NET\\ZEB.INI"), before)
                self.assertEqual(self.fetcher.calls(), [])

    @unittest.skipUnless(os.geteuid() == 0, "needs a second user")
    def test_a_lock_file_of_another_user_stops_the_run(self):
        # What "sudo zeb /c" leaves behind: a lock file that a user's own
        # run cannot open. Every run of the user's stops, none goes on
        # without the lock; four at once leave the settings file whole.
        self.settings(HEADER + block("A", "a.htm", "A.HTM"))
        before = self.drive.read("NET\\ZEB.INI")
        self.fetcher.respond("a.htm", answer(), b"<HTML>a</HTML>\n")
        lock = self.drive.host("NET\\ZEB.LCK")
        with open(lock, "wb"):
            pass
        os.chmod(lock, 0o600)
        for directory, _, files in os.walk(self.drive.root):
            os.chown(directory, 65534, 65534)
            for name in files:
                if os.path.join(directory, name) != lock:
                    os.chown(os.path.join(directory, name), 65534, 65534)
        runs = [subprocess.Popen(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                  self.drive.program, "/c"], cwd=self.drive.root, env=self.env,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE) for _ in range(4)]
        for run in runs:
            out, err = run.communicate(timeout=60)
            self.assertEqual((run.returncode, out, err),
                             (1, b"", banner() + expected("LOCK_FAILED", "C:\\NET\\ZEB.LCK")))
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), before)
        self.assertFalse(self.drive.exists("NET\\ZEB.$$$"))

    def hold_lock(self, path):
        holder = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
        self.addCleanup(os.close, holder)
        fcntl.flock(holder, fcntl.LOCK_EX)
        return holder

    def test_one_settings_file_by_a_symbolic_link_has_one_lock(self):
        text = HEADER + block("A", "a.htm", "A.HTM")
        self.drive.write("REAL\\ZEB.INI", text)
        os.symlink("../REAL/ZEB.INI", self.drive.host("NET\\ZEB.INI"))
        self.fetcher.respond("a.htm", answer(), b"<HTML>a</HTML>\n")
        # A run that reaches the file by its own name holds the lock.
        holder = self.hold_lock(self.drive.host("REAL\\ZEB.LCK"))
        status, out, err = self.check()
        self.assertEqual((status, out, err),
                         (1, b"", banner() + expected("CHECK_RUNNING", "C:\\REAL\\ZEB.INI")))
        self.assertEqual(self.fetcher.calls(), [])
        fcntl.flock(holder, fcntl.LOCK_UN)
        # Once free, the run rewrites the file and leaves the link a link.
        status, out, err = self.check()
        self.assertEqual((status, err), (0, banner()), out)
        self.assertTrue(os.path.islink(self.drive.host("NET\\ZEB.INI")))
        self.assertEqual(active_last_modified(self.drive.read("REAL\\ZEB.INI")), [DATE_1.encode()])
        self.assertTrue(self.drive.exists("REAL\\ZEB.BAK"))
        self.assertFalse(self.drive.exists("NET\\ZEB.LCK"))

    def test_a_settings_file_with_a_second_name_is_refused(self):
        self.settings(HEADER + block("A", "a.htm", "A.HTM"))
        before = self.drive.read("NET\\ZEB.INI")
        os.makedirs(self.drive.host("OTHER"))
        os.link(self.drive.host("NET\\ZEB.INI"), self.drive.host("OTHER\\ZEB.INI"))
        status, out, err = self.check()
        self.assertEqual((status, out, err), (1, b"", banner() + expected(
            "SETTINGS_HARD_LINKED", "C:\\NET\\ZEB.INI")))
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), before)
        self.assertEqual(self.fetcher.calls(), [])

    def test_two_settings_files_on_one_save_dir_take_turns(self):
        self.settings(HEADER + block("A", "a.htm", "A.HTM"))
        self.drive.write("OTHER\\ZEB.INI", HEADER + block("B", "b.htm", "B.HTM"))
        other = self.drive.host("OTHER\\ZEB.EXE")
        shutil.copy(self.drive.program, other)
        self.fetcher.respond("a.htm", answer(), b"<HTML>a</HTML>\n", sleep=3)
        self.fetcher.respond("b.htm", answer(), b"<HTML>b</HTML>\n")
        first = self.start()
        self.addCleanup(first.kill)
        self.wait_started("a.htm")
        status, out, err = self.check(program=other)
        self.assertEqual((status, out, err),
                         (1, b"", banner("ZEB.EXE") + expected("SAVE_DIR_CHECK_RUNNING",
                                                               "C:\\PAGES\\")))
        self.assertNotIn("b.htm", self.fetcher.started_pids())
        out, err = first.communicate(timeout=30)
        self.assertEqual((first.returncode, err), (0, banner()))
        self.assertIn(b'<A HREF="./A.HTM">', self.drive.read("PAGES\\ZEB_NEW.HTM"))
        # After it the other list's run goes as usual.
        status, out, err = self.check(program=other)
        self.assertEqual((status, err), (0, banner()), out)
        self.assertTrue(self.drive.exists("PAGES\\B.HTM"))

    def test_a_run_at_its_prompt_holds_no_lock(self):
        self.settings(HEADER + block("A", "a.htm", "A.HTM"))
        self.fetcher.respond("a.htm", answer(), b"<HTML>a</HTML>\n")
        first = subprocess.Popen([self.drive.program, "/c"], cwd=self.drive.root, env=self.env,
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
        self.addCleanup(first.kill)
        shown = b""
        deadline = time.monotonic() + 20
        while not shown.endswith(expected("PROMPT")) and time.monotonic() < deadline:
            ready, _, _ = select.select([first.stdout], [], [], 0.5)
            if ready:
                shown += os.read(first.stdout.fileno(), 4096)
        self.assertTrue(shown.endswith(expected("PROMPT")), shown)
        # A cron run meanwhile goes on as usual.
        self.fetcher.respond("a.htm", "HTTP/1.1 304 Not Modified\n\n", b"")
        status, out, err = self.check(env=dict(self.env), stdin=b"")
        self.assertEqual((status, err), (0, banner()), out)
        first.communicate(b"q", timeout=20)
        self.assertEqual(first.returncode, 0)

    # ---- A page stored, listed and recorded wholly ------------------------

    def test_a_page_whose_list_entry_fails_is_put_back(self):
        # Under CHANGE = CONTENT the next run compares the page with its
        # stored copy: that must be the copy before, or the change is lost.
        text = HEADER + "CHANGE = CONTENT\n" + block("A", "a.htm", "A.HTM")
        self.settings(text)
        self.drive.write("PAGES\\A.HTM", b"old page\r\n")
        self.drive.write("PAGES\\A.BAK", b"older page\r\n")
        self.fetcher.respond("a.htm", answer(), b"new page\n")
        os.makedirs(self.drive.host("PAGES\\ZEB_NEW.HTM"))
        status, out, err = self.check()
        os.rmdir(self.drive.host("PAGES\\ZEB_NEW.HTM"))
        self.assertEqual(status, 3)
        self.assertTrue(err.endswith(expected("LINK_LIST_FAILED")), err)
        self.assertEqual(self.read("PAGES\\A.HTM"), b"old page\r\n")
        self.assertEqual(self.read("PAGES\\A.BAK"), b"older page\r\n")
        self.assertEqual(self.drive.read("NET\\ZEB.INI"), crlf(text))
        status, out, err = self.check()
        self.assertEqual((status, err), (0, banner()), out)
        self.assertEqual(out, now_checking("A", url("a.htm")) + closing_counts(1))
        self.assertEqual(self.read("PAGES\\A.HTM"), b"new page\r\n")
        self.assertEqual(self.read("PAGES\\A.BAK"), b"old page\r\n")
        self.assertEqual(os.listdir(self.drive.host("PAGES")).count("A.$OB"), 0)

    def test_a_page_that_is_no_text_is_kept_as_its_bytes(self):
        png = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR" + b"\x00" * 8 + b"first"
        cases = [("image/png", png, png[:-5] + b"later"),
                 (None, b"text\n\x00\x1a with a NUL, then\n first",
                  b"text\n\x00\x1a with a NUL, then\n later")]
        for content_type, first, second in cases:
            with self.subTest(content_type):
                self.settings(HEADER + "CHANGE = CONTENT\n" + block("A", "a.htm", "A.PNG"))
                self.fetcher.respond("a.htm", answer(content_type=content_type), first)
                status, out, err = self.check()
                self.assertEqual((status, err), (0, banner()), out)
                self.assertEqual(self.read("PAGES\\A.PNG"), first)
                # The same bytes again are no change; a change after the
                # 0x1A byte is one.
                status, out, err = self.check()
                self.assertEqual(out, now_checking("A", url("a.htm")) + NOTHING_UPDATED)
                self.fetcher.respond("a.htm", answer(content_type=content_type), second)
                status, out, err = self.check()
                self.assertEqual(out, now_checking("A", url("a.htm")) + closing_counts(1))
                self.assertEqual(self.read("PAGES\\A.PNG"), second)
                self.assertEqual(self.read("PAGES\\A.BAK"), first)
                shutil.rmtree(self.drive.host("PAGES"))

    def test_a_fetcher_that_misbehaves_passes_no_answer_for_another(self):
        # The first page's answer is long, its Last-Modified last; the
        # second page's fetcher ends well but writes nothing, only the
        # body, or a shorter answer without a date over the files without
        # cutting them. The second page gets nothing of the first's.
        long_header = "HTTP/1.1 200 OK\nX-Padding: %s\nLast-Modified: %s\n\n" % ("p" * 300, DATE_1)
        long_body = b"<HTML>first page " + b"x" * 500 + b"</HTML>\n"
        short = "HTTP/1.1 200 OK\nContent-Type: text/html\n\n"
        # (case, header, body, written without a cut, a failed page)
        cases = [("nothing", None, None, False, True),
                 ("only the body", None, b"<HTML>second</HTML>\n", False, True),
                 ("a shorter answer, not cut", short, b"<HTML>2</HTML>\n", True, False)]
        for fetch_ahead in (1, 16):
            for name, header, body, no_cut, failed in cases:
                with self.subTest(name, fetch_ahead=fetch_ahead):
                    shutil.rmtree(self.drive.host("PAGES"), ignore_errors=True)
                    self.settings(HEADER + "ON_ERROR = CONTINUE\nFETCH_AHEAD = %d\n" % fetch_ahead
                                  + block("First", "first.htm", "FIRST.HTM")
                                  + block("Second", "second.htm", "SECOND.HTM"))
                    self.fetcher.respond("first.htm", long_header, long_body)
                    self.fetcher.respond("second.htm", header, body, no_cut=no_cut)
                    status, out, err = self.check()
                    settings = self.drive.read("NET\\ZEB.INI")
                    second = settings[settings.index(b"@Second"):]
                    self.assertIsNone(self.read("PAGES\\SECOND.HTM"), err)
                    self.assertNotIn(b"!LAST_MODIFIED", second)
                    self.assertEqual(out, now_checking("First", url("first.htm"))
                                     + now_checking("Second", url("second.htm"))
                                     + closing_counts(1))
                    if failed:
                        self.assertEqual(status, 2, err)
                        self.assertTrue(err.endswith(expected("PAGE_NOT_FETCHED", "Second",
                                                              url("second.htm"))), err)
                    else:
                        self.assertEqual((status, err), (0, banner()))

    def test_a_page_that_cannot_be_stored_is_a_failed_page(self):
        text = (HEADER + "ON_ERROR = CONTINUE\n" + block("A", "a.htm", "SUB\\A.HTM")
                + block("B", "b.htm", "news/index.html"))
        self.settings(text)
        self.drive.write("PAGES\\SUB", b"a file where the directory should be")
        self.fetcher.respond("a.htm", answer(), b"<HTML>a</HTML>\n")
        self.fetcher.respond("b.htm", answer(), b"<HTML>b</HTML>\n")
        status, out, err = self.check()
        self.assertEqual(status, 2, err)
        self.assertEqual(out, now_checking("A", url("a.htm")) + now_checking("B", url("b.htm"))
                         + closing_counts(1))
        self.assertTrue(err.endswith(expected("PAGES_NOT_FETCHED", 1)
                                     + expected("PAGE_NOT_FETCHED", "A", url("a.htm"))), err)
        # A '/' in SAVE_FILE makes a directory as '\' does.
        self.assertEqual(self.read("PAGES\\news\\index.html"), b"<HTML>b</HTML>\r\n")
        listed = self.drive.read("PAGES\\ZEB_NEW.HTM")
        self.assertIn(b"./news/index.html", listed)
        self.assertNotIn(b"SUB/A.HTM", listed)
        # A's block has only its new check time, so the next run stores it.
        settings = self.drive.read("NET\\ZEB.INI")
        self.assertEqual(active_last_modified(settings), [DATE_1.encode()])
        self.assertEqual(settings.count(b"!LAST_CHECK"), 2)
        os.unlink(self.drive.host("PAGES\\SUB"))
        status, out, err = self.check(env=dict(self.env))
        self.assertEqual(self.read("PAGES\\SUB\\A.HTM"), b"<HTML>a</HTML>\r\n")

    # ---- The outcome ---------------------------------------------------------

    def test_the_status_does_not_depend_on_the_order_of_the_header(self):
        for header in ("ON_ERROR = CONTINUE\nSAVE_DIR = PAGES\n",
                       "SAVE_DIR = PAGES\nON_ERROR = CONTINUE\n"):
            with self.subTest(header):
                self.settings(header + block("A", "a.htm", "A.HTM"))
                status, out, err = self.check()
                self.assertEqual(status, 3, err)
                self.assertEqual(err, banner() + expected("SAVE_DIR_NOT_FULL", "PAGES")
                                 + expected("SETTINGS_READ_FAILED"))

    def test_a_break_names_the_pages_that_failed_so_far(self):
        self.settings(HEADER + "ON_ERROR = CONTINUE\n" + block("A", "a.htm", "A.HTM")
                      + block("B", "b.htm", "B.HTM") + block("C", "c.htm", "C.HTM"))
        self.fetcher.respond("a.htm", answer(), b"", status=1)
        self.fetcher.respond("b.htm", "HTTP/1.1 304 Not Modified\n\n", b"", break_after=True)
        status, out, err = self.check()
        self.assertEqual(status, -signal.SIGINT)
        # B's fetcher may be ended by the break before its own end.
        listed = [expected("PAGES_NOT_FETCHED", 1) + expected("PAGE_NOT_FETCHED", "A", url("a.htm")),
                  expected("PAGES_NOT_FETCHED", 2) + expected("PAGE_NOT_FETCHED", "A", url("a.htm"))
                  + expected("PAGE_NOT_FETCHED", "B", url("b.htm"))]
        self.assertTrue(any(err.endswith(text) for text in listed), err)
        self.assertNotIn(b"c.htm", err)

    def test_fetchers_end_with_a_killed_run(self):
        blocks = "".join(block("P%d" % i, "p%d.htm" % i, "P%d.HTM" % i) for i in range(3))
        self.settings(HEADER + "FETCH_AHEAD = 4\n" + blocks)
        for i in range(3):
            self.fetcher.respond("p%d.htm" % i, answer(), b"<HTML>p</HTML>\n", sleep=60)
        run = self.start()
        for i in range(3):
            self.wait_started("p%d.htm" % i)
        pids = list(self.fetcher.started_pids().values())
        run.kill()
        run.communicate()

        def alive(pid):
            try:
                with open("/proc/%d/stat" % pid) as f:
                    return f.read().rsplit(")", 1)[1].split()[0] != "Z"
            except FileNotFoundError:
                return False
        deadline = time.monotonic() + 10
        while any(alive(pid) for pid in pids) and time.monotonic() < deadline:
            time.sleep(0.05)
        self.assertEqual([pid for pid in pids if alive(pid)], [])

    def test_a_settings_file_too_large_is_refused_unread(self):
        path = self.drive.host("NET\\ZEB.INI")
        with open(path, "wb") as f:
            f.write(b"SAVE_DIR = C:\\PAGES\r\n")
            f.truncate(2 ** 31)
        trace = os.path.join(self.drive.root, "trace")
        # The leak checker of a sanitized build cannot run under a tracer.
        env = dict(self.env, ASAN_OPTIONS=self.env.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        proc = subprocess.run(["strace", "-f", "-e", "trace=read", "-o", trace,
                               self.drive.program, "/c"], cwd=self.drive.root, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual((proc.returncode, proc.stderr), (1, banner() + expected(
            "SETTINGS_TOO_LARGE", 0x7FFFFFFF, "C:\\NET\\ZEB.INI")))
        with open(trace) as f:
            read = sum(int(line.rsplit("=", 1)[1]) for line in f
                       if " read(" in line and line.rsplit("=", 1)[1].strip().isdigit())
        self.assertLess(read, 1 << 20)


if __name__ == "__main__":
    main()
