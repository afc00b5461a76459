"""A run as a person at a terminal sees it, and as a pipe, a file or
cron takes it: colour only where it is shown, the prompt only where it
can be seen, Ctrl-D and Esc at the one-key prompt, and a hint for a
header key ZEB does not know."""

import os
import pty
import select
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import banner, drive_with_stand_ins, expected, main, now_checking  # noqa: E402

URL = "http://127.0.0.1/a.htm"
ANSWER = "HTTP/1.1 200 OK\nLast-Modified: Mon, 01 Feb 1999 00:00:00 GMT\n"


def read_all(fd, proc, until=None, timeout=20):
    """What the terminal at fd shows until proc ends (or until the bytes
    until appear), its own line ends made plain."""
    shown = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if until is not None and until in shown.replace(b"\r\n", b"\n"):
            break
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            shown += chunk
        elif proc.poll() is not None and until is None:
            break
    return shown.replace(b"\r\n", b"\n")


class TerminalTest(unittest.TestCase):
    def setUp(self):
        self.drive, self.fetcher, self.browser, self.env = drive_with_stand_ins(self)
        self.env.pop("CLICOLOR_FORCE")
        self.drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n@A\nURL = %s\nSAVE_FILE = A.HTM\n" % URL)

    def start(self, stdin, stdout, stderr=subprocess.DEVNULL, **env):
        run_env = dict(self.env, **env)
        for key in [k for k, v in run_env.items() if v is None]:
            del run_env[key]
        return subprocess.Popen([self.drive.program, "/c"], cwd=self.drive.root, env=run_env,
                                stdin=stdin, stdout=stdout, stderr=stderr)

    def test_colour_only_where_it_is_shown(self):
        self.fetcher.respond("a.htm", "HTTP/1.1 304 Not Modified\n", b"")
        plain = b"now checking <A>\n(%s)\n" % URL.encode()
        cases = [("a terminal", True, {"TERM": "xterm"}, True),
                 ("a dumb terminal", True, {"TERM": "dumb"}, False),
                 ("a terminal under NO_COLOR", True, {"TERM": "xterm", "NO_COLOR": "1"}, False),
                 ("a pipe", False, {}, False),
                 ("a pipe under CLICOLOR_FORCE", False, {"CLICOLOR_FORCE": "1"}, True)]
        for name, terminal, env, coloured in cases:
            with self.subTest(name):
                if terminal:
                    master, slave = pty.openpty()
                    proc = self.start(subprocess.DEVNULL, slave, **env)
                    os.close(slave)
                    shown = read_all(master, proc)
                    os.close(master)
                else:
                    proc = self.start(subprocess.DEVNULL, subprocess.PIPE, **env)
                    shown = proc.communicate(timeout=20)[0]
                proc.wait(timeout=20)
                self.assertTrue(shown.startswith(now_checking("A", URL) if coloured else plain), shown)

    def test_no_prompt_where_it_cannot_be_seen(self):
        # Typing at a terminal, the output going to a pipe: the run ends
        # after its count line instead of waiting for a key.
        self.fetcher.respond("a.htm", ANSWER, b"a\n")
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        proc = self.start(slave, subprocess.PIPE)
        os.close(slave)
        out = proc.communicate(timeout=20)[0]
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(out.endswith(expected("UPDATED_COUNT", 1)), out)
        self.assertIsNone(self.browser.arguments())

    def test_ctrl_d_and_esc_end_the_prompt_as_q_does(self):
        self.fetcher.respond("a.htm", ANSWER, b"a\n")
        for name, key in (("Ctrl-D", b"\x04"), ("Esc", b"\x1b")):
            with self.subTest(name):
                self.drive.write("NET\\ZEB.INI",
                                 "SAVE_DIR = C:\\PAGES\n@A\nURL = %s\nSAVE_FILE = A.HTM\n" % URL)
                if self.drive.exists("PAGES\\A.HTM"):
                    os.unlink(self.drive.host("PAGES\\A.HTM"))
                master, slave = pty.openpty()
                proc = self.start(slave, slave, TERM="xterm")
                os.close(slave)
                shown = read_all(master, proc, until=expected("PROMPT"))
                self.assertTrue(shown.endswith(expected("PROMPT")), shown)
                time.sleep(0.3)
                self.assertIsNone(proc.poll(), "the prompt did not wait")
                os.write(master, key)
                proc.wait(timeout=20)
                os.close(master)
                self.assertEqual(proc.returncode, 0)
                self.assertIsNone(self.browser.arguments())

    def test_the_key_typed_at_the_prompt_ends_its_line(self):
        # So that the shell's prompt after the run starts a line of its own.
        self.fetcher.respond("a.htm", ANSWER, b"a\n")
        master, slave = pty.openpty()
        proc = self.start(slave, slave, TERM="xterm")
        os.close(slave)
        shown = read_all(master, proc, until=expected("PROMPT"))
        self.assertIn(expected("VIEWER_CHOICE"), shown)
        os.write(master, b"q")
        rest = read_all(master, proc)
        proc.wait(timeout=20)
        os.close(master)
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(rest.endswith(b"\n"), rest)
        self.assertIsNone(self.browser.arguments())

    def test_a_header_key_zeb_does_not_know_gets_a_hint(self):
        self.fetcher.respond("a.htm", "HTTP/1.1 304 Not Modified\n", b"")
        self.drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n; a comment\nFECH_AHEAD = 4\n"
                         "ON_ERROR = CONTINUE\n@A\nURL = %s\nSAVE_FILE = A.HTM\n" % URL)
        hint = expected("UNKNOWN_HEADER_KEY", 3, "FECH_AHEAD")
        for name, hints, shown in (("ZEB_HINTS=1", "1", True), ("a pipe", None, False)):
            with self.subTest(name):
                proc = self.start(subprocess.DEVNULL, subprocess.PIPE, stderr=subprocess.PIPE,
                                  ZEB_HINTS=hints)
                out, err = proc.communicate(timeout=20)
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(err, banner() + (hint if shown else b""))
                self.assertTrue(out.endswith(expected("NOTHING_UPDATED") + expected("BYE")), out)


if __name__ == "__main__":
    main()
