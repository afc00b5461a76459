"""ON_UPDATE and ON_FAILURE: the user's commands run once after a check
run, against a real local server and the real httpget.exe, in every
fetch mode. A recording command keeps what it was given (its standard
input, its environment) and copies of the settings file and the reports
as they stood when it started."""

import http.server
import os
import re
import shutil
import signal
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import put_one_order_fetcher, BIN_DIR, SOURCE_DIR, Drive, LoopbackServer, expected, main  # noqa: E402

# (name, header line, a fetcher per page)
MODES = (("many orders", "", False), ("one fetcher a page", "", True),
         ("one at a time", "FETCH_AHEAD = 1\n", False))

# Each call gets a directory of its own under $REC: what it was told,
# and the files as they were when it began.
RECORDER = r"""#!/bin/sh
n=$(ls "$REC" | grep -c '^call')
d="$REC/call$n-$1"
mkdir "$d"
cat > "$d/stdin"
env > "$d/env"
reports=$(dirname "$ZEB_DIFF")
cp "$SETTINGS" "$d/settings"
for f in ZEB_DIFF.HTM ZEB_LINK.HTM ZEB_NEW.HTM; do
  [ -f "$reports/$f" ] && cp "$reports/$f" "$d/$f"
done
ls -a "$reports" "$(dirname "$SETTINGS")" > "$d/files"
exit 0
"""


class Pages:
    """Pages by path, each with a version; /gone is a 404."""

    def __init__(self):
        self.versions = {}
        self.lock = threading.Lock()

    def handler(self):
        pages = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                with pages.lock:
                    version = pages.versions.get(self.path)
                if version is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                body = ("<html><head><title>%s</title></head><body><p>Version %d of %s</p>"
                        "</body></html>\n" % (self.path, version, self.path)).encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=us-ascii")
                self.send_header("Last-Modified", "Fri, 01 Jan 2027 00:%02d:00 GMT" % version)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        return Handler


class OnUpdateTest(unittest.TestCase):
    def setUp(self):
        self.pages = Pages()
        self.seen = 0
        self.server = LoopbackServer(self.pages.handler())
        self.addCleanup(self.server.stop)

    def make_drive(self, header, paths, own_fetcher=False):
        drive = Drive()
        self.addCleanup(drive.close)
        if own_fetcher:
            put_one_order_fetcher(drive)
        drive.rec = os.path.join(drive.root, "REC")
        os.makedirs(drive.rec)
        with open(os.path.join(drive.rec, "record.sh"), "w") as f:
            f.write(RECORDER)
        text = "SAVE_DIR = C:\\PAGES\n" + header
        for path in paths:
            self.pages.versions.setdefault("/" + path, 1)
            text += "@Page %s\nURL = %s\nSAVE_FILE = %s.HTM\n" % (
                path, self.server.url(path), path.upper())
        drive.write("NET\\ZEB.INI", text)
        return drive

    def run_zeb(self, drive, option, **extra):
        settings = dict(PATH=BIN_DIR + ":/usr/bin:/bin", TEMP="C:\\TEMP", REC=drive.rec,
                        SETTINGS=drive.host("NET\\ZEB.INI"))
        settings.update(extra)
        env = drive.env(**settings)
        return drive.run(option, env=env, stdin=b"q", timeout=60)

    def calls(self, drive):
        """The recorded calls, in order, as (kind, stdin, env, directory);
        forgets them."""
        found = []
        names = [n for n in os.listdir(drive.rec) if n.startswith("call")]
        for name in sorted(names, key=lambda n: (len(n), n)):
            d = os.path.join(drive.rec, name)
            with open(os.path.join(d, "stdin"), "rb") as f:
                stdin = f.read()
            with open(os.path.join(d, "env"), "rb") as f:
                env = dict(line.split("=", 1) for line in f.read().decode("latin-1").splitlines()
                           if "=" in line)
            kept = os.path.join(drive.rec, "seen%d-%s" % (self.seen, name))
            self.seen += 1
            os.rename(d, kept)
            found.append((name.split("-", 1)[1], stdin, env, kept))
        return found

    def assert_complete_when_started(self, drive, call_dir):
        """The settings file and the reports the command saw are the ones
        the run left, and no temporary or journal was there beside them."""
        with open(os.path.join(call_dir, "settings"), "rb") as f:
            self.assertEqual(f.read(), drive.read("NET\\ZEB.INI"))
        for name in ("ZEB_DIFF.HTM", "ZEB_LINK.HTM", "ZEB_NEW.HTM"):
            with open(os.path.join(call_dir, name), "rb") as f:
                seen = f.read()
            self.assertEqual(seen, drive.read("PAGES\\" + name), name)
            self.assertIn(b"</HTML>", seen.upper(), name)
        with open(os.path.join(call_dir, "files")) as f:
            files = f.read().split()
        for leftover in ("ZEB.$$$", "ZEB.$JN", "ZEB.$BK"):
            self.assertNotIn(leftover, files)
        self.assertFalse([n for n in files if n.endswith(".$$$")], files)

    def test_on_update_runs_once_a_run_with_updates_in_every_fetch_mode(self):
        for name, mode_header, own_fetcher in MODES:
            with self.subTest(mode=name):
                key = name.replace(" ", "")
                paths = [key + "a", key + "b"]
                drive = self.make_drive(
                    mode_header + 'ON_UPDATE = sh "$REC/record.sh" update\n'
                    'ON_FAILURE = sh "$REC/record.sh" failure\n', paths, own_fetcher)
                # The first run stores both pages.
                status, out, err = self.run_zeb(drive, "/c")
                self.assertEqual(status, 0, err)
                calls = self.calls(drive)
                self.assertEqual([c[0] for c in calls], ["update"], err)
                _, stdin, env, d = calls[0]
                self.assertEqual(env["ZEB_UPDATED"], "2")
                self.assertEqual(env["ZEB_FAILED"], "0")
                self.assertEqual(env["ZEB_DIFF"], drive.host("PAGES\\ZEB_DIFF.HTM"))
                self.assertEqual(env["ZEB_FEED"], drive.host("PAGES\\ZEB_FEED.XML"))
                for path in paths:
                    self.assertIn(b"Page " + path.encode() + b"\n(" +
                                  self.server.url(path).encode() + b")\n", stdin)
                self.assert_complete_when_started(drive, d)

                # Nothing changed: no command, under /r or /c.
                for option in ("/r", "/c"):
                    status, out, err = self.run_zeb(drive, option)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(self.calls(drive), [], option)

                # One page changed, under /r: its text is what /r wrote.
                self.pages.versions["/" + paths[1]] += 1
                status, out, err = self.run_zeb(drive, "/r")
                self.assertEqual(status, 0, err)
                calls = self.calls(drive)
                self.assertEqual([c[0] for c in calls], ["update"], err)
                _, stdin, env, d = calls[0]
                self.assertEqual(env["ZEB_UPDATED"], "1")
                self.assertIn(b"Version 2", stdin)
                self.assertNotIn(paths[0].encode(), stdin)
                self.assertEqual(out, stdin + expected("UPDATED_COUNT", 1))
                self.assert_complete_when_started(drive, d)

                # And under /c.
                self.pages.versions["/" + paths[0]] += 1
                status, out, err = self.run_zeb(drive, "/c")
                self.assertEqual(status, 0, err)
                calls = self.calls(drive)
                self.assertEqual([(c[0], c[2]["ZEB_UPDATED"]) for c in calls], [("update", "1")])
                self.assertIn(b"Page " + paths[0].encode(), calls[0][1])
                self.assert_complete_when_started(drive, calls[0][3])

    def test_on_failure_gets_the_failed_pages(self):
        drive = self.make_drive('ON_ERROR = CONTINUE\nON_UPDATE = sh "$REC/record.sh" update\n'
                                'ON_FAILURE = sh "$REC/record.sh" failure\n', ["good"])
        text = drive.read("NET\\ZEB.INI").decode("cp932").replace("\r\n", "\n")
        drive.write("NET\\ZEB.INI", text + "@Gone page\nURL = %s\nSAVE_FILE = GONE.HTM\n"
                    % self.server.url("gone"))
        for option in ("/c", "/r"):
            with self.subTest(option=option):
                status, out, err = self.run_zeb(drive, option)
                self.assertEqual(status, 2, err)
                calls = self.calls(drive)
                kinds = [c[0] for c in calls]
                # The good page is stored by the first run only.
                self.assertEqual(kinds, ["update", "failure"] if option == "/c" else ["failure"])
                _, stdin, env, _ = calls[-1]
                self.assertEqual(env["ZEB_FAILED"], "1")
                lines = expected("PAGES_NOT_FETCHED", 1) + expected(
                    "PAGE_NOT_FETCHED", "Gone page", self.server.url("gone"))
                self.assertEqual(stdin, lines)
                self.assertIn(lines, err)
                if option == "/c":
                    self.assertEqual(calls[0][2]["ZEB_FAILED"], "1")

    def test_on_failure_names_the_page_that_stopped_the_run(self):
        drive = self.make_drive('ON_FAILURE = sh "$REC/record.sh" failure\n', [])
        drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n"
                    'ON_FAILURE = sh "$REC/record.sh" failure\n'
                    "@Gone page\nURL = %s\nSAVE_FILE = GONE.HTM\n" % self.server.url("gone"))
        status, out, err = self.run_zeb(drive, "/c")
        self.assertEqual(status, 3, err)
        calls = self.calls(drive)
        self.assertEqual([c[0] for c in calls], ["failure"], err)
        self.assertEqual(calls[0][2]["ZEB_FAILED"], "1")
        self.assertIn(expected("PAGE_NOT_FETCHED", "Gone page", self.server.url("gone")),
                      calls[0][1])

    def test_a_failing_command_is_reported_and_fails_the_run(self):
        cases = (("echo oops-from-the-command >&2; exit 7",
                  expected("COMMAND_STATUS", "ON_UPDATE", 7)),
                 ("kill -USR1 $$", expected("COMMAND_SIGNAL", "ON_UPDATE", int(signal.SIGUSR1))))
        for command, message in cases:
            with self.subTest(command=command):
                drive = self.make_drive("ON_UPDATE = %s\n" % command, ["page"])
                for option in ("/c", "/r"):
                    self.pages.versions["/page"] += 1
                    status, out, err = self.run_zeb(drive, option)
                    self.assertEqual(status, 2, (option, err))
                    self.assertIn(message, err, option)
                    if "oops" in command:
                        self.assertIn(b"oops-from-the-command\n", err)
                    self.assertNotIn(b"oops", out)

    def test_a_hanging_command_is_ended(self):
        # The shell and what it started both ignore SIGTERM: only the kill
        # after the grace ends them.
        drive = self.make_drive(
            "ON_UPDATE = trap '' TERM; sleep 1000 & echo $! > \"$REC/pid\"; wait\n", ["page"])
        started = time.monotonic()
        status, out, err = self.run_zeb(drive, "/c", ZEB_COMMAND_TIMEOUT="1")
        self.assertLess(time.monotonic() - started, 20)
        self.assertEqual(status, 2, err)
        self.assertIn(expected("COMMAND_TIMED_OUT", "ON_UPDATE", 1), err)
        with open(os.path.join(drive.rec, "pid")) as f:
            pid = int(f.read())
        self.assertFalse(alive(pid), pid)

    def test_a_break_during_the_command_ends_it_and_the_run(self):
        drive = self.make_drive("ON_UPDATE = echo $$ > \"$REC/pid\"; sleep 1000\n", ["page"])
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", TEMP="C:\\TEMP", REC=drive.rec,
                        SETTINGS=drive.host("NET\\ZEB.INI"))
        import subprocess
        proc = subprocess.Popen([drive.program, "/c"], cwd=drive.root, env=env,
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        pid_file = os.path.join(drive.rec, "pid")
        deadline = time.monotonic() + 20
        while not (os.path.exists(pid_file) and os.path.getsize(pid_file) > 0):
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.05)
        with open(pid_file) as f:
            pid = int(f.read())
        proc.send_signal(signal.SIGINT)
        proc.communicate(timeout=20)
        self.assertEqual(proc.returncode, -signal.SIGINT)
        time.sleep(0.2)
        self.assertFalse(alive(pid), pid)
        # The run was complete before: its page is stored and listed.
        self.assertTrue(drive.exists("PAGES\\PAGE.HTM"))
        self.assertIn(b"</HTML>", drive.read("PAGES\\ZEB_DIFF.HTM").upper())

    def test_no_command_without_updates_or_failures(self):
        drive = self.make_drive('ON_UPDATE = sh "$REC/record.sh" update\n'
                                'ON_FAILURE = sh "$REC/record.sh" failure\n', ["page"])
        self.run_zeb(drive, "/c")
        self.calls(drive)
        for option in ("/c", "/c+", "/r"):
            status, out, err = self.run_zeb(drive, option)
            self.assertEqual(status, 0, err)
            self.assertEqual(self.calls(drive), [], option)

    def test_a_longer_key_is_no_command(self):
        # ON_UPDATES (a typo) is a key ZEB does not know, never ON_UPDATE
        # with "S = ..." for its command.
        drive = self.make_drive('ON_UPDATES = sh "$REC/record.sh" update\n'
                                'ON_UPDATE_ = sh "$REC/record.sh" update\n', ["page"])
        status, _, err = self.run_zeb(drive, "/c")
        self.assertEqual(status, 0, err)
        self.assertEqual(self.calls(drive), [])

    def test_the_changes_come_in_the_consoles_charset(self):
        # (the settings file's charset, the locale, the charset the console shows)
        cases = (("cp932", {}, "cp932"), ("utf-8", {"LC_ALL": None, "LANG": "C.UTF-8"}, "utf-8"),
                 ("cp932", {"LC_ALL": None, "LANG": "C.UTF-8"}, "utf-8"))
        for settings_charset, locale, shown in cases:
            with self.subTest(settings=settings_charset, locale=locale):
                drive = self.make_drive('ON_UPDATE = sh "$REC/record.sh" update\n', [])
                drive.write("NET\\ZEB.INI", (
                    'SAVE_DIR = C:\\PAGES\nON_UPDATE = sh "$REC/record.sh" update\n'
                    "@\u65b0\u7740\u60c5\u5831\nURL = %s\nSAVE_FILE = NEWS.HTM\n"
                    % self.server.url("news")).replace("\n", "\r\n").encode(settings_charset))
                self.pages.versions["/news"] = 1
                status, out, err = self.run_zeb(drive, "/r", **locale)
                self.assertEqual(status, 0, err)
                calls = self.calls(drive)
                self.assertEqual(len(calls), 1, err)
                self.assertIn("\n\u65b0\u7740\u60c5\u5831\n(".encode(shown), calls[0][1])
                self.assertEqual(out, calls[0][1] + expected("UPDATED_COUNT", 1).decode(
                    "cp932").encode(shown))

    def test_the_readme_examples_work_as_written(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            text = f.read()
        start = text.index("\n## Being told of changes\n")
        section = text[start:text.index("\n## ", start + 1)]
        examples = re.findall(r"(?m)^    (ON_(?:UPDATE|FAILURE) = .*)$", section)
        self.assertEqual(len(examples), 4, section)
        # Stand-ins for the programs the examples name: each keeps its
        # arguments, one a line, and its input.
        bin_dir = tempfile.mkdtemp(prefix="zeb-bin-")
        self.addCleanup(shutil.rmtree, bin_dir, True)
        for program in ("notify-send", "mail", "curl"):
            path = os.path.join(bin_dir, program)
            with open(path, "w") as f:
                f.write('#!/bin/sh\nfor a in "$@"; do echo "$a"; done > "$REC/%s.args"\n'
                        'cat > "$REC/%s.stdin"\n' % (program, program))
            os.chmod(path, 0o755)
        path = bin_dir + ":" + BIN_DIR + ":/usr/bin:/bin"
        for example, program, args in (
                (examples[0], "notify-send", "ZEB\n1 pages changed\n"),
                (examples[1], "mail", "-s\nZEB: 1 pages changed\nme@example.org\n")):
            drive = self.make_drive(example + "\n", ["one"])
            status, out, err = self.run_zeb(drive, "/c", PATH=path)
            self.assertEqual(status, 0, err)
            with open(os.path.join(drive.rec, program + ".args")) as f:
                self.assertEqual(f.read(), args)
            with open(os.path.join(drive.rec, program + ".stdin"), "rb") as f:
                self.assertIn(b"Page one", f.read())
        # The push, of the changes and then of the failures.
        drive = self.make_drive("ON_ERROR = CONTINUE\n" + examples[2] + "\n" + examples[3] + "\n",
                                ["two"])
        text = drive.read("NET\\ZEB.INI").decode("cp932").replace("\r\n", "\n")
        drive.write("NET\\ZEB.INI", text + "@Gone page\nURL = %s\nSAVE_FILE = GONE.HTM\n"
                    % self.server.url("gone"))
        status, out, err = self.run_zeb(drive, "/r", PATH=path)
        self.assertEqual(status, 2, err)
        with open(os.path.join(drive.rec, "curl.args")) as f:
            self.assertEqual(f.read(), "-s\n-H\nTitle: ZEB: 1 pages failed\n-d\n@-\n"
                             "https://ntfy.sh/mytopic\n")
        with open(os.path.join(drive.rec, "curl.stdin"), "rb") as f:
            self.assertIn(b"Gone page", f.read())

def alive(pid):
    """Whether pid is a process that has not ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


if __name__ == "__main__":
    main()
