"""What a newcomer meets: --help and --version, the line of explanation
after a message about a drive whose directory is missing, a missing
settings file or a companion program that is nowhere, the warning about
a settings file written as UTF-8, and NO_COLOR. The explanations go to a terminal (shown
under a pseudo-terminal) or where ZEB_HINTS=1 asks for them; the
messages of the original system stay as they are."""

import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (usage, Drive, banner, drive_with_stand_ins, expected, main,  # noqa: E402
                     now_checking, sjis)



class NewcomerTest(unittest.TestCase):
    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.close)

    def run_zeb(self, *args, **env):
        return self.drive.run(*args, env=self.drive.env(**env))

    def test_help_and_version(self):
        more = (b"        /t fetches the page now and marks each line: '  ' compared, '~ ' compared\n"
                b"            with the matches of IGNORE = /pattern/ taken out, '- ' left out by IGNORE\n")
        self.assertEqual(self.run_zeb("--help"), (0, usage() + more, banner()))
        self.assertEqual(self.run_zeb("--version"), (0, b"zeb 1.01\n", b""))
        # Every other spelling keeps its meaning: "--x" is the option "-x".
        status, _, err = self.run_zeb("--x")
        self.assertEqual(status, 1)
        self.assertIn(expected("INVALID_OPTION", "-x"), err)

    def test_each_explanation_follows_its_message(self):
        unmapped = "SAVE_DIR = D:\\PAGES\n@A\nURL = http://127.0.0.1/a.htm\nSAVE_FILE = A.HTM\n"
        cases = [
            ("a drive whose directory is missing", unmapped, {"ZEB_DRIVE_D": "/nonexistent/zeb"},
             expected("MKDIR_FAILED", "D:\\PAGES"),
             expected("DRIVE_DIR_MISSING", "D", "/nonexistent/zeb", "D")),
            ("no settings file", None, {}, expected("SETTINGS_NOT_FOUND"),
             expected("SETTINGS_LOOKED_FOR", "ZEB.INI", "C:\\NET\\ZEB.INI")),
            ("no httpget.exe", unmapped.replace("D:", "C:"), {"PATH": "/nonexistent"},
             expected("HTTPGET_FAILED"), expected("PROGRAM_NOT_FOUND", "httpget.exe")),
        ]
        for what, settings, env, message, explanation in cases:
            with self.subTest(what):
                if settings is None:
                    os.unlink(self.drive.host("NET\\ZEB.INI"))
                else:
                    self.drive.write("NET\\ZEB.INI", settings)
                _, _, err = self.run_zeb("/c", ZEB_HINTS="1", **env)
                self.assertIn(message + explanation, err)
                # Without a terminal the original message stands alone.
                _, _, plain = self.run_zeb("/c", **env)
                self.assertEqual(plain, err.replace(explanation, b""))

    def test_no_browser_is_explained(self):
        self.drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n")
        self.drive.write("PAGES\\ZEB_LINK.HTM", "<HTML></HTML>\n")
        status, _, err = self.run_zeb("/w", PATH="/nonexistent", ZEB_HINTS="1")
        self.assertEqual(status, 1)
        self.assertTrue(err.endswith(expected("PROGRAM_NOT_FOUND", "ESEWWW.EXE")), err)

    def test_a_terminal_gets_the_explanation(self):
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        proc = subprocess.Popen([self.drive.program, "/c"], cwd=self.drive.root,
                                env=self.drive.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=slave)
        os.close(slave)
        proc.wait(timeout=30)
        err = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            err += chunk
        err = err.replace(b"\r\n", b"\n")  # the terminal's own line ends
        self.assertIn(expected("SETTINGS_NOT_FOUND")
                      + expected("SETTINGS_LOOKED_FOR", "ZEB.INI", "C:\\NET\\ZEB.INI"), err)

    def test_a_settings_file_in_utf8_as_it_is(self):
        """Read and rewritten as UTF-8, every byte that is not ZEB's own
        kept; names shown as they are on a UTF-8 console, in Shift_JIS
        (with '?' for what it cannot show) elsewhere and in the lists."""
        import http.server
        from zebtest import BIN_DIR, LoopbackServer, settings_blocks

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = b"<HTML><BODY>page</BODY></HTML>\n"
                self.send_response(200)
                self.send_header("Last-Modified", "Mon, 01 Feb 1999 00:00:00 GMT")
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        server = LoopbackServer(Handler)
        self.addCleanup(server.stop)
        names = ["日本語のページ", "Café de Flore"]
        text = ("SAVE_DIR = C:\\PAGES\r\n; ZEB の設定 — edited in UTF-8\r\n" + "".join(
            "@%s\r\nURL = %s\r\nSAVE_FILE = P%d.HTM\r\n" % (name, server.url("p%d.htm" % i), i)
            for i, name in enumerate(names)))
        # As editors write it: with or without a byte order mark, with
        # CR LF or, as a Linux editor does, LF line ends.
        for bom, line_end in ((b"", b"\r\n"), (b"\xef\xbb\xbf", b"\r\n"), (b"", b"\n")):
            with self.subTest(bom=bool(bom), line_end=line_end):
                original = bom + text.encode("utf-8").replace(b"\r\n", line_end)
                with open(self.drive.host("NET\\ZEB.INI"), "wb") as f:
                    f.write(original)
                for name in ("P0.HTM", "P1.HTM"):
                    if self.drive.exists("PAGES\\" + name):
                        os.unlink(self.drive.host("PAGES\\" + name))
                env = dict(PATH=BIN_DIR + ":/usr/bin:/bin", LC_ALL=None, LANG="C.UTF-8",
                           CLICOLOR_FORCE=None)
                status, out, err = self.run_zeb("/c", **env)
                self.assertEqual(status, 0, err)
                shown = out.decode("utf-8")
                for i, name in enumerate(names):
                    self.assertIn("now checking <%s>\n(%s)\n" % (name, server.url("p%d.htm" % i)), shown)
                # The file: the same bytes, ZEB's lines added to each block.
                after = self.drive.read("NET\\ZEB.INI")
                self.assertTrue(after.startswith(bom + b"SAVE_DIR"), after[:20])
                header, blocks = settings_blocks(after[len(bom):])
                old_header, old_blocks = settings_blocks(original[len(bom):])
                self.assertEqual(header, old_header)
                for old, new in zip(old_blocks, blocks):
                    kept = b"".join(line for line in new.splitlines(keepends=True)
                                    if not line.startswith(b"!"))
                    self.assertEqual(kept, old)
                    # ZEB's own lines end as the file's do.
                    for line in new.splitlines(keepends=True):
                        bare = line.rstrip(b"\r\n")
                        self.assertEqual(line[len(bare):], line_end, line)
                # The lists are Shift_JIS: what it has no form for is '?'.
                link = self.drive.read("PAGES\\ZEB_LINK.HTM")
                self.assertIn("日本語のページ".encode("cp932"), link)
                self.assertIn(b">Caf? de Flore<", link)
                dump = subprocess.run(["w3m", "-dump", "-O", "UTF-8", self.drive.host("PAGES\\ZEB_LINK.HTM")],
                                      capture_output=True, env=dict(os.environ, LANG="C.UTF-8")).stdout
                self.assertIn("日本語のページ", dump.decode("utf-8"))
                # A Shift_JIS console gets Shift_JIS.
                with open(self.drive.host("NET\\ZEB.INI"), "wb") as f:
                    f.write(original)
                status, out, _ = self.run_zeb("/c+", PATH=BIN_DIR + ":/usr/bin:/bin", CLICOLOR_FORCE=None)
                self.assertIn(b"now checking <" + "日本語のページ".encode("cp932") + b">", out)
                self.assertIn(b"now checking <Caf? de Flore>", out)

    def test_no_color(self):
        drive, fetcher, _, env = drive_with_stand_ins(self)
        fetcher.respond("a.htm", header="HTTP/1.1 304 Not Modified\n\n", body=b"")
        drive.write("NET\\ZEB.INI",
                    "SAVE_DIR = C:\\PAGES\n@A\nURL = http://127.0.0.1/a.htm\nSAVE_FILE = A.HTM\n")
        plain = sjis("now checking <A>\n(http://127.0.0.1/a.htm)\n")
        for value, shown in (("1", plain), ("", now_checking("A", "http://127.0.0.1/a.htm")),
                             (None, now_checking("A", "http://127.0.0.1/a.htm"))):
            with self.subTest(NO_COLOR=value):
                _, out, _ = drive.run("/c", env=dict(env, **({} if value is None
                                                              else {"NO_COLOR": value})))
                self.assertTrue(out.startswith(shown), out)


class PromptTest(unittest.TestCase):
    """The W/Q prompt at a terminal: one key press, no Enter; the
    terminal's mode given back however the program ends."""

    def run_to_prompt(self):
        import pty
        drive, fetcher, self.browser, env = drive_with_stand_ins(self)
        fetcher.respond("a.htm", header="HTTP/1.1 200 OK\nLast-Modified: %s\n\n"
                        % "Mon, 01 Apr 2024 00:00:00 GMT", body=b"<HTML>a</HTML>\r\n")
        drive.write("NET\\ZEB.INI",
                    "SAVE_DIR = C:\\PAGES\n@A\nURL = http://127.0.0.1/a.htm\nSAVE_FILE = A.HTM\n")
        pid, master = pty.fork()
        if pid == 0:
            os.chdir(drive.root)
            os.execve(drive.program, [drive.program, "/c"], env)
        self.addCleanup(os.close, master)
        seen = b""
        deadline = time.monotonic() + 20
        while b"ZEB >" not in seen and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.5)
            if ready:
                seen += os.read(master, 4096)
        self.assertIn(b"ZEB >", seen)
        return pid, master

    def finish(self, pid, master):
        """The program's end status; it must end within 10 s."""
        deadline = time.monotonic() + 10
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done or time.monotonic() > deadline:
                break
            time.sleep(0.05)
        if not done:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            self.fail("still waiting after the key")
        try:
            while os.read(master, 4096):
                pass
        except OSError:
            pass
        return status

    def test_one_key_without_enter(self):
        pid, master = self.run_to_prompt()
        os.write(master, b"w")  # no Enter
        self.finish(pid, master)
        self.assertIsNotNone(self.browser.arguments())
        self.assertTrue(termios.tcgetattr(master)[3] & termios.ICANON)

    def test_a_break_at_the_prompt_gives_the_terminal_back(self):
        pid, master = self.run_to_prompt()
        os.write(master, b"\x03")  # Ctrl-C
        status = self.finish(pid, master)
        self.assertTrue(os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGINT, status)
        self.assertIsNone(self.browser.arguments())
        self.assertTrue(termios.tcgetattr(master)[3] & termios.ICANON)


class StoredCharsetTest(unittest.TestCase):
    """A page whose charset the server names only in its header is
    stored with a line naming it, so that a browser reads the copy right
    offline; the page's own bytes follow as sent, and the line is no part
    of the page when the next run compares."""

    def test_the_header_charset_goes_into_the_copy_only_where_needed(self):
        import http.server
        from zebtest import BIN_DIR, LoopbackServer, base_line, guessed_charset_line
        japanese = "<HTML><BODY>日本語のページ</BODY></HTML>\n".encode("cp932")
        own = b'<HTML><HEAD><META charset="Shift_JIS"></HEAD>' + japanese[6:]
        # The word alone, in the text or a script, is no declaration.
        word = (b'<HTML><HEAD><SCRIPT>var charset = "x";</SCRIPT></HEAD>'
                + "<BODY>charset の話</BODY></HTML>\n".encode("cp932"))
        # A page with a BASE of its own gets no address line.
        based = b'<HTML><HEAD><BASE HREF="http://example.org/"></HEAD>' + japanese[6:]
        pages = {"/header.htm": ("text/html; charset=Shift_JIS", japanese),
                 "/own.htm": ("text/html; charset=Shift_JIS", own),
                 "/none.htm": ("text/html", japanese),
                 "/word.htm": ("text/html; charset=Shift_JIS", word),
                 "/based.htm": ("text/html; charset=Shift_JIS", based)}

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                content_type, body = pages[self.path]
                self.send_response(200)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        server = LoopbackServer(Handler)
        self.addCleanup(server.stop)
        drive = Drive()
        self.addCleanup(drive.close)
        drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\nCHANGE = CONTENT\n" + "".join(
            "@%s\nURL = %s\nSAVE_FILE = %s\n" % (name, server.url(name.lower() + ".htm"), name + ".HTM")
            for name in ("HEADER", "OWN", "NONE", "WORD", "BASED")))
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", TEMP="C:\\TEMP")
        status, out, _ = drive.run("/c", env=env)
        self.assertIn(expected("UPDATED_COUNT", 5), out)
        line = (b'<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=Shift_JIS">'
                b"<!-- ZEB: the charset of the server's header -->\r\n")
        crlf = lambda data: data.replace(b"\n", b"\r\n")
        base = lambda name: base_line(server.url(name))
        self.assertEqual(drive.read("PAGES\\HEADER.HTM"), line + base("header.htm") + crlf(japanese))
        self.assertEqual(drive.read("PAGES\\OWN.HTM"), base("own.htm") + crlf(own))
        self.assertEqual(drive.read("PAGES\\NONE.HTM"),
                         guessed_charset_line("Shift_JIS") + base("none.htm") + crlf(japanese))
        self.assertEqual(drive.read("PAGES\\WORD.HTM"), line + base("word.htm") + crlf(word))
        self.assertEqual(drive.read("PAGES\\BASED.HTM"), line + crlf(based))
        # A text browser shows the copy right.
        shown = subprocess.run(["w3m", "-dump", "-O", "UTF-8", drive.host("PAGES\\HEADER.HTM")],
                               capture_output=True, env=dict(os.environ, LANG="C.UTF-8"))
        self.assertIn("日本語のページ", shown.stdout.decode("utf-8", "replace"))
        # The next run sees no change, and keeps the copies as they are.
        status, out, _ = drive.run("/c", env=env)
        self.assertIn(expected("NOTHING_UPDATED"), out)
        self.assertFalse(drive.exists("PAGES\\HEADER.BAK"))


class TimeZoneTest(unittest.TestCase):
    """TZ of the rule form as it always worked, of the zoneinfo form when
    the machine has the zone, without TZ the machine's own zone, else
    Japan time: seen in the date that the list of all pages gives a
    stored copy."""

    def test_the_date_of_a_stored_copy_in_each_zone(self):
        drive = Drive()
        self.addCleanup(drive.close)
        drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n@A\nURL = http://127.0.0.1/a.htm\n"
                    "SAVE_FILE = A.HTM\n")
        drive.write("PAGES\\A.HTM", "<HTML>a</HTML>\n")
        summer_noon = 1719835200  # 2024-07-01 12:00 UTC
        os.utime(drive.host("PAGES\\A.HTM"), (summer_noon, summer_noon))
        # Without TZ: the machine's own zone, as date shows it.
        machine = subprocess.run(["date", "-d", "@%d" % summer_noon, "+%Y/%m/%d %H:%M"],
                                 capture_output=True, text=True,
                                 env={"PATH": "/usr/bin:/bin"}).stdout.strip()
        cases = [(None, machine), ("JST-9", "2024/07/01 21:00"),
                 ("EST5EDT", "2024/07/01 08:00"), ("Nowhere/Else", "2024/07/01 21:00")]
        zones = [("Europe/Berlin", "2024/07/01 14:00"), (":Asia/Tokyo", "2024/07/01 21:00"),
                 ("UTC", "2024/07/01 12:00"), ("America/New_York", "2024/07/01 08:00")]
        for zone, shown in zones:
            if os.path.exists(os.path.join("/usr/share/zoneinfo", zone.lstrip(":"))):
                cases.append((zone, shown))
        self.assertGreater(len(cases), 4, "tzdata is part of the test set-up")
        for zone, shown in cases:
            with self.subTest(TZ=zone):
                env = drive.env(PATH="/nonexistent", TZ=zone)
                drive.run("/a", env=env)
                self.assertIn(b"(A.HTM %s)" % shown.encode(), drive.read("PAGES\\ZEB_ALL.HTM"))


if __name__ == "__main__":
    main()
