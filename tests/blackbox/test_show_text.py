"""zeb /t NAME: the text a page is compared by, fetched whole now from a
real server, each line marked with what IGNORE did to it, found by its
block name or its SAVE_FILE; nothing on the drive changes, whatever
the outcome."""

import hashlib
import http.server
import os
import signal
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (BIN_DIR, Drive, LoopbackServer, banner, expected, main,  # noqa: E402
                     now_checking, sjis)

PAGE = """<HTML><HEAD><TITLE>Shop</TITLE></HEAD><BODY>
<DIV ID="nav">Home | Shop | Contact</DIV>
<DIV ID="main">
<H1>Prices \u65e5\u672c</H1>
<P>Apple 120 yen</P>
<P>Visitors today: 4711</P>
<P>Pear 80 yen (as of 12:34)</P>
<P>09:15</P>
</DIV>
<DIV ID="foot">Visitors are welcome</DIV>
</BODY></HTML>
""".encode("utf-8")

# What /t shows of PAGE under SELECT = #main, IGNORE = Visitors and
# IGNORE = /[0-9]+:[0-9]+/, the page's text in UTF-8.
SHOWN_LINES = ("  Prices \u65e5\u672c\n"
               "  Apple 120 yen\n"
               "- Visitors today: 4711\n"
               "~ Pear 80 yen (as of )\n"
               "- 09:15\n")

BLOCK = """@{name}
URL = {url}
SAVE_FILE = {save_file}
CHANGE = CONTENT
SELECT = #main
IGNORE = Visitors
IGNORE = /[0-9]+:[0-9]+/
!LAST_MODIFIED = Mon, 01 Feb 1999 00:00:00 GMT
!ETAG = "v1"
!LAST_CHECK = 36b4e780
"""


class Site:
    """Pages by path, each (status, body); records each request's
    conditional headers."""

    def __init__(self, test):
        pages = self.pages = {}
        requests = self.requests = []
        stalled = self.stalled = threading.Event()
        release = self.release = threading.Event()
        test.addCleanup(release.set)

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                requests.append((self.path, self.headers.get("If-Modified-Since"),
                                 self.headers.get("If-None-Match")))
                if self.path == "/stall.htm":
                    stalled.set()
                    release.wait(60)
                status, body = pages.get(self.path, (404, b"no such page"))
                self.send_response(status)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Last-Modified", "Tue, 02 Feb 1999 00:00:00 GMT")
                self.send_header("ETag", '"v2"')
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    self.wfile.write(body)
                except OSError:
                    pass  # a fetch that was ended early

        self.server = LoopbackServer(Handler)
        test.addCleanup(self.server.stop)

    def url(self, path):
        return self.server.url(path.lstrip("/"))


def tree(root):
    """Every file and directory under root: its path and its bytes' digest."""
    found = {}
    for directory, dirs, files in os.walk(root):
        for name in dirs:
            found[os.path.relpath(os.path.join(directory, name), root)] = "dir"
        for name in files:
            path = os.path.join(directory, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, root)] = hashlib.sha256(f.read()).hexdigest()
    return found


def console(text, encoding):
    """text as the console shows it: Shift_JIS, or UTF-8 under a UTF-8 locale."""
    return text.encode(encoding)


UTF8_LOCALE = {"LC_ALL": None, "LANG": "C.UTF-8"}


class ShowTextTest(unittest.TestCase):
    def setUp(self):
        self.site = Site(self)
        self.site.pages["/shop.htm"] = (200, PAGE)
        self.site.pages["/nothing.htm"] = (200, b"<HTML><BODY><P>no main here</P></BODY></HTML>")
        self.drive = Drive()
        self.addCleanup(self.drive.close)
        # A page stored by an earlier run, which /t leaves as it is.
        self.drive.write("PAGES\\SHOP.HTM", b"<HTML>stored</HTML>\r\n")
        self.drive.write("PAGES\\SHOP.BAK", b"<HTML>older</HTML>\r\n")

    def settings(self, blocks, encoding="cp932"):
        text = "SAVE_DIR = C:\\PAGES\n" + "".join(BLOCK.format(**b) for b in blocks)
        self.drive.write("NET\\ZEB.INI", text.replace("\n", "\r\n").encode(encoding))

    def shop(self, name="Shop", save_file="SHOP.HTM", path="/shop.htm"):
        return {"name": name, "url": self.site.url(path), "save_file": save_file}

    def run_zeb(self, *args, **env):
        env.setdefault("PATH", BIN_DIR + ":/usr/bin:/bin")
        env = self.drive.env(**env)
        before = tree(self.drive.root)
        result = self.drive.run("/t", *args, env=env)
        self.assertEqual(tree(self.drive.root), before, "the drive changed")
        return result

    def test_shows_the_compared_lines_marked_by_name_and_by_save_file(self):
        self.settings([self.shop(name="Other", save_file="OTHER.HTM", path="/other.htm"),
                       self.shop()])
        shown = (now_checking("Shop", self.site.url("/shop.htm")) + sjis(SHOWN_LINES)
                 + expected("SHOW_TEXT_COUNT", 3, 2))
        for given in ("Shop", "@Shop", "SHOP.HTM", "shop.htm", "Shop.Htm"):
            with self.subTest(given=given):
                del self.site.requests[:]
                status, out, err = self.run_zeb(given)
                self.assertEqual((status, out, err), (0, shown, banner()))
                # A full fetch: the block's date and tag are not sent.
                self.assertEqual(self.site.requests, [("/shop.htm", None, None)])

    def test_a_page_that_cannot_be_shown_exits_3_with_the_check_runs_message(self):
        cases = (
            ("a 404", "/gone.htm", [expected("FETCHER_FAILED_PAGE"), b"HTTP 404"]),
            ("a selector matching nothing", "/nothing.htm",
             [expected("SELECT_MATCHED_NOTHING", "#main")]),
        )
        for label, path, said in cases:
            with self.subTest(label):
                self.settings([self.shop(path=path)])
                status, out, err = self.run_zeb("Shop")
                self.assertEqual(status, 3, err)
                self.assertEqual(out, now_checking("Shop", self.site.url(path)))
                for words in said:
                    self.assertIn(words, err)
                self.assertTrue(err.endswith(expected("FETCH_FAILED")), err)

    def test_usage_errors_exit_1_naming_what_is_missing(self):
        self.settings([self.shop()])
        for args, message in ((("Nobody",), expected("SHOW_TEXT_NO_PAGE", "Nobody")),
                              (("shop",), expected("SHOW_TEXT_NO_PAGE", "shop")),
                              ((), expected("SHOW_TEXT_NO_NAME"))):
            with self.subTest(args=args):
                status, out, err = self.run_zeb(*args)
                self.assertEqual((status, out, err), (1, b"", banner() + message))
        self.assertEqual(self.site.requests, [])

    def test_a_japanese_page_name_in_either_settings_kind_and_console(self):
        name = "\u5546\u54c1\u4e00\u89a7"  # 商品一覧
        for settings_kind in ("cp932", "utf-8"):
            self.settings([self.shop(name=name)], settings_kind)
            for label, locale, encoding in (("Shift_JIS console", {"LC_ALL": "C"}, "cp932"),
                                            ("UTF-8 console", UTF8_LOCALE, "utf-8")):
                with self.subTest(settings=settings_kind, console=label):
                    # Typed at the console in its own charset.
                    status, out, err = self.run_zeb(name.encode(encoding), **locale)
                    self.assertEqual(status, 0, err)
                    heading = "\x1b[36mnow checking <%s>\n(%s)\x1b[0m\n" % (
                        name, self.site.url("/shop.htm"))
                    count = expected("SHOW_TEXT_COUNT", 3, 2).decode("cp932")
                    self.assertEqual(out, console(heading + SHOWN_LINES + count, encoding))
                    status, _, err = self.run_zeb((name + "X").encode(encoding), **locale)
                    self.assertEqual(status, 1)
                    self.assertIn(expected("SHOW_TEXT_NO_PAGE", name + "X").decode("cp932")
                                  .encode(encoding), err)

    def test_a_break_while_the_page_is_waited_for_ends_it_leaving_no_work_files(self):
        self.settings([self.shop(path="/stall.htm")])
        env = self.drive.env(PATH=BIN_DIR + ":/usr/bin:/bin")
        before = tree(self.drive.root)
        proc = subprocess.Popen([self.drive.program, "/t", "Shop"], cwd=self.drive.root, env=env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(proc.kill)
        self.assertTrue(self.site.stalled.wait(30), "the page was never asked for")
        time.sleep(0.3)
        sent = time.monotonic()
        proc.send_signal(signal.SIGINT)
        out, _ = proc.communicate(timeout=10)
        self.assertLess(time.monotonic() - sent, 5)
        # Ended as the break ends a program, the text never shown.
        self.assertEqual(proc.returncode, -signal.SIGINT)
        self.assertNotIn(expected("SHOW_TEXT_COUNT", 3, 2), out)
        self.assertEqual(tree(self.drive.root), before, "the drive changed")


if __name__ == "__main__":
    main()
