"""A check run killed with SIGKILL at a random instant, many times: the
settings file is always there and whole, the state before the run with
the blocks of a prefix of the pages rewritten; a stored page is always
one complete copy, never missing; and the next run completes normally."""

import concurrent.futures
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (BIN_DIR, Drive, NOTHING_UPDATED, QuickPageServer, drives_in_memory,  # noqa: E402
                     active_last_checks, active_last_modified, banner, install_quick_fetcher,
                     main, quick_body, settings_blocks)

PAGES = 50
TRIALS = 120
# The cores this process may use, which a CI machine's may limit.
CORES = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count() or 2
WORKERS = min(12, max(2, CORES - 2))
OLD_DATE = "Mon, 01 Feb 1999 00:00:00 GMT"
NEW_DATE = "Tue, 02 Feb 1999 00:00:00 GMT"
# Large enough that storing a page takes a moment of its own.
FILLER = "".join("line %03d of a page that changed: %s\r\n" % (i, "x" * 40) for i in range(150))


def url(i, base="http://127.0.0.1"):
    return "%s/p%02d.htm" % (base, i)


def page_file(i):
    return "PAGES\\P%02d.HTM" % i


def backup_file(i):
    return "PAGES\\P%02d.BAK" % i


def settings_of(header, base):
    return "SAVE_DIR = C:\\PAGES\n" + header + "".join(
        "@Page %02d\nURL = %s\nSAVE_FILE = P%02d.HTM\n" % (i, url(i, base), i) for i in range(PAGES))


def crlf_lines(data):
    return data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")


def copy_state(template, drive):
    """Copies the settings and the pages of template onto drive, which
    has its program already."""
    for name in ("NET", "PAGES"):
        shutil.copytree(os.path.join(template.root, name), os.path.join(drive.root, name),
                        ignore=lambda _, names: [n for n in names if n == "ZEB.EXE"],
                        dirs_exist_ok=True)


def kill_group(proc):
    """Kills the run started in a session of its own, and the fetcher it
    waits for; returns whether it was still running."""
    interrupted = proc.poll() is None
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()
    # A program it was starting may still be on its way out, holding
    # a copy of the run's lock until it is gone; the next run comes
    # once nothing of the killed one is left, as a later one would.
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            os.killpg(proc.pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.01)
    return interrupted


class KillTest(unittest.TestCase):
    HEADER = "FETCH_AHEAD = 1\n"
    # The settings file as a Linux editor writes it, with LF line ends.
    LF = False
    # The real fetcher, taking every order of a run, against a real server.
    REAL_FETCHER = False

    def setUp(self):
        self.bin_dir = os.path.join(self.make_dir(), "BIN")
        self.base = "http://127.0.0.1"
        self.server = None
        if self.REAL_FETCHER:
            self.server = QuickPageServer(FILLER, OLD_DATE, pause=0.003, not_modified=True)
            self.addCleanup(self.server.stop)
            self.base = self.server.base
            self.bin_dir = BIN_DIR
        else:
            install_quick_fetcher(self.bin_dir)
        self.SETTINGS = settings_of(self.HEADER, self.base)
        # The state before the killed runs: every page stored once.
        self.template = self.new_drive()
        self.template.write("NET\\ZEB.INI", self.SETTINGS)
        status, out, err = self.check(self.template, OLD_DATE)
        self.assertEqual((status, err), (0, banner()), out)
        if self.server is not None:
            self.server.date = NEW_DATE
        if self.LF:
            self.template.write("NET\\ZEB.INI",
                                self.template.read("NET\\ZEB.INI").replace(b"\r\n", b"\n"))
        self.before = self.template.read("NET\\ZEB.INI")

        # What an undisturbed run makes of it, and how long it takes when
        # as many runs go on side by side as in the trials.
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            runs = list(pool.map(lambda _: self.undisturbed_run(), range(WORKERS)))
        self.after = runs[0][0]
        self.duration = sorted(duration for _, duration in runs)[WORKERS // 2]

    def undisturbed_run(self):
        drive = self.copy_of_template()
        start = time.monotonic()
        status, out, err = self.check(drive, NEW_DATE)
        duration = time.monotonic() - start
        self.assertEqual((status, err), (0, banner()), out)
        return drive.read("NET\\ZEB.INI"), duration

    def make_dir(self):
        import tempfile
        path = tempfile.mkdtemp(prefix="zeb-kill-")
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def new_drive(self):
        drive = Drive()
        self.addCleanup(drive.close)
        return drive

    def copy_of_template(self):
        drive = Drive(program_of=self.template)
        self.addCleanup(drive.close)
        copy_state(self.template, drive)
        return drive

    def env(self, drive, date):
        return drive.env(PATH=self.bin_dir + ":/usr/bin:/bin", FETCH_LAST_MODIFIED=date,
                         FETCH_BODY=FILLER, FETCH_PAUSE="0.003")

    def check(self, drive, date):
        return drive.run("/c", env=self.env(drive, date), timeout=120)

    def expected_states(self, run_time):
        """The settings file after each prefix of the run's rewrites, the
        run stamping its pages with run_time: the blocks of the
        undisturbed run with that time, then the blocks as before."""
        header, before = settings_blocks(crlf_lines(self.before))
        after_header, after = settings_blocks(self.after)
        self.assertEqual(after_header, header)
        stamp = b"!LAST_CHECK = %x\r\n" % run_time
        after = [b"".join(stamp if line.startswith(b"!LAST_CHECK") else line
                          for line in block.splitlines(keepends=True)) for block in after]
        return [header + b"".join(after[:k] + before[k:]) for k in range(len(before) + 1)]

    def rewritten_prefix(self, settings):
        """How many blocks of the settings file the killed run rewrote, or
        None when the file is no state the run passes through."""
        if settings == self.before:
            return 0
        # A rewrite writes every line with CR LF.
        for run_time in set(active_last_checks(crlf_lines(settings))):
            for k, state in enumerate(self.expected_states(run_time)):
                if settings == state:
                    return k
        return None

    def kill_run(self, drive, delay):
        """Starts a check on drive and kills it with SIGKILL after delay
        seconds; returns whether the run was still going at the kill."""
        proc = subprocess.Popen([drive.program, "/c"], cwd=drive.root, env=self.env(drive, NEW_DATE),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(delay)
        return kill_group(proc)

    def trial(self, delay):
        """Runs a check on a copy of the state before, kills it with
        SIGKILL after delay seconds, and checks what it left; then runs
        the check again. Returns the number of blocks rewritten before
        the kill, a list of what was wrong, and whether the kill came
        before the run had ended."""
        wrong = []
        # A run that ended before its kill shows nothing; under a load
        # that makes runs faster or slower than the undisturbed one, such
        # a trial is tried again with the kill sooner.
        for attempt in range(4):
            drive = self.copy_of_template()
            interrupted = self.kill_run(drive, delay)
            if interrupted or attempt == 3:
                break
            drive.close()
            delay /= 2
        if not drive.exists("NET\\ZEB.INI"):
            return None, ["no settings file after a kill at %.3f s" % delay], interrupted
        settings = drive.read("NET\\ZEB.INI")
        k = self.rewritten_prefix(settings)
        if k is None:
            wrong.append("settings file after a kill at %.3f s is no state of the run:\n%r"
                         % (delay, settings))
            k = 0
        for i in range(PAGES):
            old = quick_body(url(i, self.base), OLD_DATE, FILLER)
            new = quick_body(url(i, self.base), NEW_DATE, FILLER)
            page = drive.read(page_file(i)) if drive.exists(page_file(i)) else None
            backup = drive.read(backup_file(i)) if drive.exists(backup_file(i)) else None
            # A page is never missing, and one whose block has the new
            # date must be stored: no later run would fetch it again.
            if page not in (old, new) or (i < k and page != new):
                wrong.append("page %d after a kill at %.3f s with %d blocks rewritten: %s, .BAK %s"
                             % (i, delay, k, page and page[:40], backup and backup[:40]))

        status, out, err = self.check(drive, NEW_DATE)
        if status != 0 or err != banner() or not (out.endswith(b"ZEB >") or out.endswith(NOTHING_UPDATED)):
            wrong.append("the run after a kill at %.3f s: %d %r %r" % (delay, status, out[-200:], err))
        settings = crlf_lines(drive.read("NET\\ZEB.INI"))
        if active_last_modified(settings) != [NEW_DATE.encode()] * PAGES:
            wrong.append("after the next run not every page has the new date:\n%r" % settings)
        if drive.exists("NET\\ZEB.$$$"):
            wrong.append("the next run left the settings temporary")
        for i in range(PAGES):
            if not drive.exists(page_file(i)) or \
                    drive.read(page_file(i)) != quick_body(url(i, self.base), NEW_DATE, FILLER):
                wrong.append("page %d not stored by the next run" % i)
        drive.close()
        return k, wrong, interrupted

    def test_killed_runs_leave_whole_files(self):
        seed = int(os.environ.get("ZEB_KILL_SEED", time.time_ns()))  # to repeat a failure
        rng = random.Random(seed)
        # Every kill falls within the first three fifths of an undisturbed
        # run's length, so that nearly all of them come while the run goes
        # on, however the load of the trials (a sanitized build's among
        # them) makes their runs vary.
        delays = [rng.uniform(0, self.duration * 0.6) for _ in range(TRIALS)]
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(self.trial, delays))
        problems = [p for _, wrong, _ in results for p in wrong]
        self.assertEqual(problems[:5], [], "%d problems in %d trials, ZEB_KILL_SEED=%d"
                         % (len(problems), TRIALS, seed))
        prefixes = sorted(k for k, _, _ in results)
        interrupted = sum(1 for _, _, i in results if i)
        # The kills fell all over the run, not only before or after it,
        # and most of them interrupted a run that was still going.
        self.assertGreater(len(set(prefixes)), 10, prefixes)
        self.assertGreater(interrupted, TRIALS // 2, "runs interrupted: %d" % interrupted)
        print("%d trials, %d of them interrupting, run of %.2f s, blocks rewritten at the kill: %s"
              % (TRIALS, interrupted, self.duration, prefixes))


class KillWhileFetchingAheadTest(KillTest):
    """The same with pages fetched ahead: kills come while several
    fetchers run and while results wait for a grouped rewrite."""
    HEADER = "FETCH_AHEAD = 16\n"


class KillWithAnLfFileTest(KillTest):
    """The same with pages fetched ahead from a settings file with LF line
    ends, whose every line the first rewrite makes longer."""
    HEADER = "FETCH_AHEAD = 16\n"
    LF = True


class KillWithOneFetcherTest(KillTest):
    """The same with the settings as a user leaves them: many pages at
    once through the one real fetcher of the run, against a real server;
    kills come while it holds transfers for pages far ahead."""
    HEADER = ""
    REAL_FETCHER = True


class VaryingPageServer:
    """Pages whose every answer differs, as a page with a counter or the
    time in it: the request's number in the body, and the Last-Modified
    value of the version the test sets; a 304 to an If-Modified-Since of
    that value."""

    def __init__(self):
        import http.server
        import threading
        server = self
        self.version = 1
        self.requests = 0
        self.lock = threading.Lock()

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                time.sleep(0.003)
                with server.lock:
                    server.requests += 1
                    request, version = server.requests, server.version
                date = version_date(version)
                if self.headers.get("If-Modified-Since") == date:
                    self.send_response(304)
                    self.end_headers()
                    return
                page = varying_body(self.path, version, request)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Last-Modified", date)
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                try:
                    self.wfile.write(page)
                except OSError:
                    pass  # a fetch that was ended early

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.base = "http://127.0.0.1:%d" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def version_date(version):
    return "Tue, %02d Feb 1999 00:00:00 GMT" % version


def varying_body(path, version, request):
    return ("<HTML><BODY>\n%s version %d, request %d\n%s</BODY></HTML>\n"
            % (path, version, request, FILLER)).encode("latin-1")


def version_of(copy):
    """The version of a stored copy, from the line the server wrote."""
    import re
    found = re.search(rb" version (\d+), request \d+", copy or b"")
    return int(found.group(1)) if found else None


class KillVaryingPageTest(unittest.TestCase):
    """Runs killed at random instants against pages that differ on every
    request, their change told by Last-modified: after each kill and the
    next run, every page's copy is the server's new version and its .BAK
    the copy it had before, never a second copy of the new version; the
    settings file keeps its kind and line ends. In the default mode, the
    run's one fetcher taking many orders at once."""
    HEADER = ""
    ENCODING = "utf-8"
    LINE_END = b"\n"
    PAGES = 30
    TRIALS = 48

    def setUp(self):
        self.server = VaryingPageServer()
        self.addCleanup(self.server.stop)
        names = ["\u30da\u30fc\u30b8 %02d" % i for i in range(self.PAGES)]  # ページ nn
        # A long list's file, whose rewrite takes a while: the results of
        # several pages wait for one, the pages stored already.
        text = "SAVE_DIR = C:\\PAGES\n" + self.HEADER + "".join(
            "@%s\nURL = %s/p%02d.htm\nSAVE_FILE = P%02d.HTM\n" % (name, self.server.base, i, i)
            for i, name in enumerate(names)) + "".join(
                "; \u30e1\u30e2 %05d: %s\n" % (i, "x" * 60) for i in range(20000))
        self.template = Drive()
        self.addCleanup(self.template.close)
        self.template.write("NET\\ZEB.INI", text.encode(self.ENCODING).replace(b"\n", self.LINE_END))
        # Two versions stored: each page has a copy and a .BAK.
        for version in (1, 2):
            self.server.version = version
            status, out, err = self.check(self.template)
            self.assertEqual((status, err), (0, banner()), out)
        self.server.version = 3
        self.before = {i: self.template.read(page_file(i)) for i in range(self.PAGES)}
        self.user_lines = self.user_lines_of(self.template.read("NET\\ZEB.INI"))
        start = time.monotonic()
        drive = self.copy_of_template()
        status, out, err = self.check(drive)
        self.assertEqual((status, err), (0, banner()), out)
        self.duration = time.monotonic() - start
        drive.close()

    def user_lines_of(self, settings):
        return [line for line in settings.splitlines(keepends=True)
                if not line.startswith((b"!", b";!"))]

    def copy_of_template(self):
        drive = Drive(program_of=self.template)
        copy_state(self.template, drive)
        return drive

    def env(self, drive):
        return drive.env(PATH=BIN_DIR + ":/usr/bin:/bin")

    def check(self, drive):
        return drive.run("/c", env=self.env(drive), timeout=120)

    def trial(self, delay):
        drive = self.copy_of_template()
        proc = subprocess.Popen([drive.program, "/c"], cwd=drive.root, env=self.env(drive),
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        time.sleep(delay)
        interrupted = kill_group(proc)
        wrong = []
        status, out, err = self.check(drive)
        if status != 0 or err != banner():
            wrong.append("the run after a kill at %.3f s: %d %r" % (delay, status, err))
        for i in range(self.PAGES):
            page = drive.read(page_file(i)) if drive.exists(page_file(i)) else None
            backup = drive.read(backup_file(i)) if drive.exists(backup_file(i)) else None
            if version_of(page) != 3 or backup != self.before[i]:
                wrong.append("page %d after a kill at %.3f s: the copy of version %s, the .BAK %s"
                             % (i, delay, version_of(page),
                                "the copy before" if backup == self.before[i] else
                                "of version %s" % version_of(backup)))
        if drive.exists("NET\\ZEB.$JN"):
            wrong.append("the run after a kill at %.3f s left the journal of its stores" % delay)
        settings = drive.read("NET\\ZEB.INI")
        if self.user_lines_of(settings) != self.user_lines:
            wrong.append("the user's lines changed after a kill at %.3f s" % delay)
        if any(not line.endswith(self.LINE_END) or (self.LINE_END == b"\n" and line.endswith(b"\r\n"))
               for line in settings.splitlines(keepends=True)):
            wrong.append("line ends changed after a kill at %.3f s" % delay)
        drive.close()
        return wrong, interrupted

    def test_no_version_is_lost_to_a_kill(self):
        seed = int(os.environ.get("ZEB_KILL_SEED", time.time_ns()))
        rng = random.Random(seed)
        delays = [rng.uniform(0, self.duration * 0.9) for _ in range(self.TRIALS)]
        with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
            results = list(pool.map(self.trial, delays))
        problems = [p for wrong, _ in results for p in wrong]
        self.assertEqual(problems[:5], [], "%d problems in %d trials, ZEB_KILL_SEED=%d"
                         % (len(problems), self.TRIALS, seed))
        interrupted = sum(1 for _, i in results if i)
        self.assertGreater(interrupted, self.TRIALS // 2, "runs interrupted: %d" % interrupted)


class KillVaryingPageShiftJisTest(KillVaryingPageTest):
    """The same with a Shift_JIS settings file with CR LF line ends."""
    ENCODING = "cp932"
    LINE_END = b"\r\n"


class KillVaryingPageOneAtATimeTest(KillVaryingPageTest):
    """The same with one page fetched at a time."""
    HEADER = "FETCH_AHEAD = 1\n"


class KillVaryingPageOneAtATimeShiftJisTest(KillVaryingPageTest):
    HEADER = "FETCH_AHEAD = 1\n"
    ENCODING = "cp932"
    LINE_END = b"\r\n"


if __name__ == "__main__":
    drives_in_memory()
    main(jobs=8)
