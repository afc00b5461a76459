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
from zebtest import (BIN_DIR, Drive, NOTHING_UPDATED, QuickPageServer,  # noqa: E402
                     active_last_checks, active_last_modified, banner, install_quick_fetcher,
                     main, quick_body, settings_blocks)

PAGES = 50
TRIALS = 120
WORKERS = min(12, max(2, (os.cpu_count() or 2) - 2))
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
        drive = self.new_drive()
        for name in ("NET", "PAGES"):
            shutil.rmtree(os.path.join(drive.root, name), ignore_errors=True)
            shutil.copytree(os.path.join(self.template.root, name), os.path.join(drive.root, name))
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
        interrupted = proc.poll() is None
        try:
            os.killpg(proc.pid, signal.SIGKILL)  # the program and the fetcher it waits for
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


if __name__ == "__main__":
    main()
