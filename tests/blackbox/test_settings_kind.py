"""The settings file's kind is the user's: ETags of Shift_JIS, Latin-1 and
UTF-8 bytes, recorded into a UTF-8 file with LF line ends and a Shift_JIS
file with CR LF ones, before any line of the user's beyond ASCII. Run
after run the names are shown right on the console and in the lists, the
file keeps its line ends and every line of the user's byte for byte, and
a value that cannot live in the file is not recorded, so not sent."""

import http.server
import os
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (BIN_DIR, Drive, LoopbackServer, expected, main,  # noqa: E402
                     settings_blocks)

ETAGS = {"sjis": '"\u65e5\u8a18"'.encode("cp932"), "latin1": '"caf\u00e9"'.encode("latin-1"),
         "utf8": '"\u65e5\u8a18"'.encode("utf-8")}
NAMES = ["\u65e5\u8a18\u306e\u30da\u30fc\u30b8", "\u5929\u6c17\u4e88\u5831"]  # 日記のページ, 天気予報


class Server:
    """Every page a new version on every run (the test says when), each
    ETag page with its raw bytes and the run's number; records the
    If-None-Match bytes each request carried."""

    def __init__(self):
        self.run = 0
        self.lock = threading.Lock()
        self.sent_back = []
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                name = self.path.strip("/").split(".")[0]
                with server.lock:
                    match = self.headers.get("If-None-Match")
                    if match is not None:
                        server.sent_back.append(match.encode("latin-1"))
                body = b"<HTML><BODY>%s version %d</BODY></HTML>\n" % (name.encode(), server.run)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Last-Modified", "Mon, 0%d Feb 1999 00:00:00 GMT" % server.run)
                if name in ETAGS:
                    etag = ETAGS[name][:-1] + b"%d\"" % server.run
                    self.send_header("ETag", etag.decode("latin-1"))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.http = LoopbackServer(Handler)

    def url(self, name):
        return self.http.url(name + ".htm")


class SettingsKindTest(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.addCleanup(self.server.http.stop)

    def settings(self, encoding, line_end, header):
        # The ETag pages first, in blocks of ASCII alone, an ETag of the
        # other kind first: the first line beyond ASCII a rewrite writes
        # is an ETag not of the file's kind.
        order = ["utf8", "latin1", "sjis"] if encoding == "cp932" else ["sjis", "latin1", "utf8"]
        blocks = ["@Page %s\nURL = %s\nSAVE_FILE = %s.HTM\n" % (name, self.server.url(name), name.upper())
                  for name in order]
        blocks += ["@%s\nURL = %s\nSAVE_FILE = N%d.HTM\n" % (name, self.server.url("n%d" % i), i)
                   for i, name in enumerate(NAMES)]
        text = "SAVE_DIR = C:\\PAGES\nCHANGE = CONTENT\n" + header + "".join(blocks)
        return text.encode(encoding).replace(b"\n", line_end)

    def test_etags_from_servers_leave_the_kind_of_the_file_alone(self):
        # Many pages through one fetcher, and one fetcher for each page.
        modes = [(encoding, line_end, header) for encoding, line_end in (("utf-8", b"\n"), ("cp932", b"\r\n"))
                 for header in ("", "FETCH_AHEAD = 1\n")]
        for encoding, line_end, header in modes:
            with self.subTest(encoding=encoding, header=header):
                self.server.sent_back.clear()
                drive = Drive()
                self.addCleanup(drive.close)
                original = self.settings(encoding, line_end, header)
                drive.write("NET\\ZEB.INI", original)
                # The console as the file's kind suits: UTF-8 for UTF-8.
                env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", CLICOLOR_FORCE=None)
                if encoding == "utf-8":
                    env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", CLICOLOR_FORCE=None,
                                    LC_ALL=None, LANG="C.UTF-8")
                for run in range(1, 5):
                    self.server.run = run
                    status, out, err = drive.run("/c", stdin=b"q", env=env)
                    self.assertEqual(status, 0, err)
                    count = expected("UPDATED_COUNT", len(ETAGS) + len(NAMES))
                    self.assertIn(count.decode("cp932").encode(encoding), out)
                    for i, name in enumerate(NAMES):
                        self.assertIn(b"now checking <%s>\n(%s)\n" % (name.encode(encoding),
                                                                     self.server.url("n%d" % i).encode()),
                                      out, "run %d" % run)
                    # The lists are Shift_JIS whatever the file is.
                    link = drive.read("PAGES\\ZEB_LINK.HTM")
                    for name in NAMES:
                        self.assertIn(b">" + name.encode("cp932") + b"<", link, "run %d" % run)

                    after = drive.read("NET\\ZEB.INI")
                    header, blocks = settings_blocks(after)
                    old_header, old_blocks = settings_blocks(original)
                    self.assertEqual(header, old_header)
                    for old, new in zip(old_blocks, blocks):
                        lines = new.splitlines(keepends=True)
                        self.assertEqual(b"".join(line for line in lines if not line.startswith((b"!", b";!"))),
                                         old)
                        for line in lines:  # every line ends as the file's do
                            self.assertEqual(line[len(line.rstrip(b"\r\n")):], line_end, line)
                    # An ETag that is characters of the file's kind is
                    # recorded as it came; one that is not, not at all.
                    for kind, etag in ETAGS.items():
                        fits = kind == "utf8" if encoding == "utf-8" else kind == "sjis"
                        block = next(b for b in blocks if b.startswith(b"@Page " + kind.encode()))
                        recorded = [line for line in block.split(line_end) if line.startswith(b"!ETAG")]
                        wanted = [b"!ETAG = " + etag[:-1] + b"%d\"" % run] if fits else []
                        self.assertEqual(recorded, wanted, (kind, run))
                # What was recorded was sent back as it came, and only that.
                fitting = ETAGS["utf8" if encoding == "utf-8" else "sjis"]
                self.assertEqual(sorted(self.server.sent_back),
                                 sorted(fitting[:-1] + b"%d\"" % run for run in range(1, 4)))


if __name__ == "__main__":
    main()
