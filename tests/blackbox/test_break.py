"""A break ends a check run at once in every fetch mode, whatever its
fetcher does (waiting on a server that holds the answer back, stopped,
killed), by Ctrl-C at a terminal and by each signal: the run ends as the
signal ends a program, no process of it is left, its work directory is
gone, and the next run finds the lock free and every file whole. At a
terminal, the page waited for is on the screen while it is waited for."""

import os
import pty
import select
import signal
import subprocess
import sys
import threading
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import BIN_DIR, Drive, banner, expected, main  # noqa: E402

DATE = "Mon, 01 Feb 1999 00:00:00 GMT"
# A page that stalls stands between pages that come at once.
PAGES = ["p1", "p2", "stall1", "p3", "stall2", "p4"]
# Once the stalled page is asked for, long enough for the run to be
# waiting on it; far shorter than the stall, which only the end of the
# test releases.
SETTLE = 0.5
# The longest a run may take to reach the stalled page.
START_LIMIT = 20
# A run that has not ended this long after its break never will.
END_LIMIT = 5.0


class StallServer:
    """Pages on 127.0.0.1 that come at once, but those named stall*,
    which are held back until release()."""

    def __init__(self):
        import http.server
        released = self.released = threading.Event()
        asked = self.asked = threading.Event()

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                if "stall" in self.path:
                    asked.set()
                    released.wait(120)
                body = ("<html><body><p>page %s</p></body></html>" % self.path).encode()
                try:
                    self.send_response(200)
                    self.send_header("Last-Modified", DATE)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:
                    pass  # the fetcher went away

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        self.base = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def stop(self):
        self.released.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def settings(header, base):
    blocks = "".join("@%s\nURL = %s%s\nSAVE_FILE = %s.HTM\n" % (p.upper(), base, p, p.upper())
                     for p in PAGES)
    return "SAVE_DIR = C:\\PAGES\n" + header + blocks


def user_lines(data):
    """The lines of a settings file that its user wrote."""
    return [line for line in data.replace(b"\r\n", b"\n").split(b"\n")
            if not line.startswith((b"!", b";!"))]


def marked_processes(mark):
    """(pid, command line) of every process whose environment holds the
    mark: the run and every program it started."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if mark.encode() not in f.read():
                    continue
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                found.append((int(pid), f.read().replace(b"\0", b" ").decode("latin-1")))
        except OSError:
            pass
    return found


class BreakTest(unittest.TestCase):
    # The fetch modes: the default one fetcher for the run, a fetcher for
    # each page (one that does not say it takes many orders), one page at
    # a time.
    MODES = [("one fetcher", ""), ("a fetcher a page", "programs"),
             ("one page at a time", "FETCH_AHEAD = 1\n")]

    def setUp(self):
        self.server = StallServer()
        self.addCleanup(self.server.stop)

    def new_drive(self, mode, extra=""):
        drive = Drive()
        self.addCleanup(drive.close)
        bin_dir = BIN_DIR
        header = mode
        if mode == "programs":
            bin_dir = os.path.join(drive.root, "BIN")
            os.makedirs(bin_dir)
            wrapper = os.path.join(bin_dir, "httpget.exe")
            with open(wrapper, "w") as f:
                f.write('#!/bin/sh\n[ "$1" = --version ] && { echo "httpget.exe"; exit 0; }\n'
                        'exec "%s/httpget.exe" "$@"\n' % BIN_DIR)
            os.chmod(wrapper, 0o755)
            header = ""
        self.header = header + extra
        drive.write("NET\\ZEB.INI", settings(self.header, self.server.base))
        self.mark = uuid.uuid4().hex
        env = drive.env(PATH=bin_dir + ":/usr/bin:/bin", ZEB_TEST_MARK=self.mark)
        return drive, env

    def fetchers(self):
        return [pid for pid, command in marked_processes(self.mark) if "httpget" in command]

    def disturb(self, fetcher_state):
        """Does to the run's fetchers what the case asks, once the run
        waits on the stalled page."""
        if fetcher_state == "stalled":
            return
        pids = self.fetchers()
        self.assertTrue(pids, "no fetcher runs while a page is waited for")
        disturbed = 0
        for pid in pids:
            # A fetcher for a page that came back at once may have ended
            # between the listing and the signal.
            try:
                os.kill(pid, signal.SIGSTOP if fetcher_state == "stopped" else signal.SIGKILL)
                disturbed += 1
            except ProcessLookupError:
                pass
        self.assertTrue(disturbed, "every fetcher had ended before it could be disturbed")
        # A stopped fetcher is left to the break; a killed one is a zombie
        # when the break comes, which may then find its page failed first.
        if fetcher_state == "stopped":
            time.sleep(0.3)

    def check_after_break(self, drive, env, proc, broke_at, number, failed_first=False):
        try:
            proc.wait(END_LIMIT)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            self.fail("the run went on %.0f s after the break" % END_LIMIT)
        ended_in = time.monotonic() - broke_at
        self.assertLess(ended_in, END_LIMIT)
        # A run that a failed page stopped before the break ends as such.
        self.assertIn(proc.returncode, (-number, 3) if failed_first else (-number,))
        time.sleep(0.2)
        self.assertEqual(marked_processes(self.mark), [], "processes of the run were left")
        self.assertEqual([n for n in os.listdir(drive.host("TEMP")) if n.startswith("ZEB")], [],
                         "the run's work directory was left")
        # The lock is free, the settings file is whole, and the pages the
        # run did not get to come now.
        self.server.released.set()
        status, out, err = drive.run("/c", env=env, timeout=60)
        self.assertEqual((status, err), (0, banner()), out)
        self.assertEqual(user_lines(drive.read("NET\\ZEB.INI")),
                         user_lines(settings(self.header, self.server.base).replace("\n", "\r\n")
                                    .encode()))
        for page in PAGES:
            self.assertIn(("page /%s" % page).encode(), drive.read("PAGES\\%s.HTM" % page.upper()))

    def signal_case(self, mode, fetcher_state, number, to_group):
        drive, env = self.new_drive(mode)
        proc = subprocess.Popen([drive.program, "/c"], cwd=drive.root, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(proc.wait)
        self.addCleanup(lambda: proc.poll() is None and proc.kill())
        self.assertTrue(self.server.asked.wait(START_LIMIT), "the stalled page was never asked for")
        time.sleep(SETTLE)
        self.disturb(fetcher_state)
        broke_at = time.monotonic()
        if to_group:
            os.killpg(proc.pid, number)
        else:
            os.kill(proc.pid, number)
        self.check_after_break(drive, env, proc, broke_at, number, fetcher_state == "killed")

    def ctrl_c_case(self, mode):
        import fcntl
        import termios
        waiting = expected("WAITING_FOR", "127.0.0.1:%d" % self.server.httpd.server_address[1],
                           2).decode("shift_jis").encode()
        drive, env = self.new_drive(mode)
        master, slave = pty.openpty()
        proc = subprocess.Popen(
            [drive.program, "/c"], cwd=drive.root, env=dict(env, LC_ALL="C.UTF-8"), stdin=slave, stdout=slave,
            stderr=slave, start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        shown = b""
        deadline = time.monotonic() + 20
        want = b"now checking <STALL1>"
        # The default modes show the waiting line too; one page at
        # a time waits inside the fetcher and shows its page only.
        if mode != "FETCH_AHEAD = 1\n":
            want = waiting
        while want not in shown and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                shown += os.read(master, 4096)
        self.assertIn(b"now checking <STALL1>", shown)
        self.assertIn(want, shown)
        self.assertNotIn(b"now checking <P3>", shown)
        os.write(master, b"\x03")
        broke_at = time.monotonic()
        try:
            self.check_after_break(drive, env, proc, broke_at, signal.SIGINT)
        finally:
            os.close(master)


def slug(text):
    return "".join(c if c.isalnum() else "_" for c in text.lower())


# Each case a test of its own, with a server of its own, so that the
# cases can run side by side. The signals go round the cases.
SIGNALS = [("SIGINT", signal.SIGINT, False), ("SIGINT to the group", signal.SIGINT, True),
           ("SIGTERM", signal.SIGTERM, False), ("SIGHUP", signal.SIGHUP, False)]
for turn, ((mode_name, mode), fetcher_state) in enumerate(
        (m, f) for m in BreakTest.MODES for f in ("stalled", "stopped", "killed")):
    name, number, to_group = SIGNALS[turn % len(SIGNALS)]
    setattr(BreakTest, "test_%s_ends_the_run_with_%s_%s" % (slug(name), slug(mode_name),
                                                            fetcher_state),
            lambda self, m=mode, f=fetcher_state, n=number, g=to_group: self.signal_case(m, f, n, g))
for mode_name, mode in BreakTest.MODES:
    setattr(BreakTest, "test_ctrl_c_at_a_terminal_ends_the_run_and_shows_the_wait_with_%s"
            % slug(mode_name), lambda self, m=mode: self.ctrl_c_case(m))


if __name__ == "__main__":
    main(jobs=16)
