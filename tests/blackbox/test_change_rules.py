"""Check runs against pages of today's web, served by a real local server
to the real httpget.exe: pages without Last-modified, pages whose
Last-modified is always now, a visitor counter, a page that is gone, a
host that refuses, a server that stalls. Both rules of CHANGE and both
of ON_ERROR, run after run: the console, the exit status, the stored
copies and their .BAKs, the lists and the settings file."""

import email.utils
import http.server
import os
import shutil
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (BIN_DIR, FETCH_FAILED, PAGE_FETCH_FAILED, NOTHING_UPDATED,  # noqa: E402
                     Drive, active_last_modified, LoopbackServer, banner, closing_counts, expected, main,
                     now_checking, unused_port)

FIXED_DATE = "Mon, 01 Feb 1999 00:00:00 GMT"


class Site:
    """What the server answers; the tests change it between runs."""

    def __init__(self):
        self.lock = threading.Lock()
        self.counter = 0
        self.news = "first news"
        self.dates = []  # the Date of every answer to /counter.htm

    def handler(self):
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def send_page(self, body, last_modified=None):
                date = email.utils.formatdate(usegmt=True)
                self.send_response_only(200)
                self.send_header("Date", date)
                if last_modified:
                    self.send_header("Last-Modified", last_modified)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)
                return date

            def do_GET(self):
                if self.path == "/fixed.htm":
                    if self.headers.get("If-Modified-Since") == FIXED_DATE:
                        self.send_response_only(304)
                        self.end_headers()
                        return
                    self.send_page(b"<HTML>fixed</HTML>\n", FIXED_DATE)
                elif self.path == "/counter.htm":
                    with site.lock:
                        site.counter += 1
                        body = ("<HTML>\n<P>%s</P>\n<P>visitor %d</P>\n</HTML>\n"
                                % (site.news, site.counter)).encode()
                    site.dates.append(self.send_page(body))
                elif self.path == "/generated.htm":
                    with site.lock:
                        site.counter += 1
                        body = ("<HTML>request %d</HTML>\n" % site.counter).encode()
                    self.send_page(body)
                elif self.path == "/now.htm":
                    self.send_page(b"<HTML>always the same</HTML>\n",
                                   email.utils.formatdate(usegmt=True))
                elif self.path == "/stall.htm":
                    self.send_response_only(200)
                    self.send_header("Content-Length", "1000")
                    self.end_headers()
                    self.wfile.flush()
                    time.sleep(4)
                else:
                    self.send_error(404, "Not Found")

        return Handler


class ChangeRulesTest(unittest.TestCase):
    def setUp(self):
        self.site = Site()
        self.server = LoopbackServer(self.site.handler())
        self.addCleanup(self.server.stop)
        self.drive = Drive()
        self.addCleanup(self.drive.close)
        self.env = self.drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", TEMP="C:\\TEMP",
                                  HTTPGET_STALL_TIMEOUT="1")
        self.refused = "http://127.0.0.1:%d/refused.htm" % unused_port()

    def url(self, path):
        return self.server.url(path)

    def settings(self, header, pages):
        text = "SAVE_DIR = C:\\PAGES\n" + header
        for name, url, lines in pages:
            text += "@%s\nURL = %s\nSAVE_FILE = %s.HTM\n%s" % (name, url, name.upper(),
                                                             "".join(l + "\n" for l in lines))
        self.drive.write("NET\\ZEB.INI", text)

    def run_zeb(self):
        return self.drive.run("/c", env=self.env, stdin=b"q", timeout=60)

    def stored(self, name):
        path = "PAGES\\%s.HTM" % name.upper()
        return self.drive.read(path) if self.drive.exists(path) else None

    def backup(self, name):
        path = "PAGES\\%s.BAK" % name.upper()
        return self.drive.read(path) if self.drive.exists(path) else None

    def block(self, name):
        settings = self.drive.read("NET\\ZEB.INI")
        start = settings.index(b"@" + name.encode() + b"\r\n")
        end = settings.find(b"\r\n@", start + 1)
        return settings[start:] if end < 0 else settings[start:end + 2]

    def listed(self):
        if not self.drive.exists("PAGES\\ZEB_LINK.HTM"):
            return []
        text = self.drive.read("PAGES\\ZEB_LINK.HTM")
        return [name for name in ("Fixed", "Counter", "Now", "Generated")
                if (">%s</A>" % name).encode() in text]

    def test_content_rule_and_continue(self):
        pages = [("Fixed", self.url("fixed.htm"), []),
                 ("Counter", self.url("counter.htm"), ["IGNORE = visitor"]),
                 ("Gone", self.url("gone.htm"), []),
                 ("Now", self.url("now.htm"), []),
                 ("Refused", self.refused, []),
                 ("Stalled", self.url("stall.htm"), [])]
        self.settings("CHANGE = CONTENT\nON_ERROR = CONTINUE\n", pages)
        failed = (expected("PAGES_NOT_FETCHED", 3)
                  + expected("PAGE_NOT_FETCHED", "Gone", self.url("gone.htm"))
                  + expected("PAGE_NOT_FETCHED", "Refused", self.refused)
                  + expected("PAGE_NOT_FETCHED", "Stalled", self.url("stall.htm")))
        checking = b"".join(now_checking(name, url) for name, url, _ in pages)

        # First run: every page that answered is new; the others are
        # named at the end, their blocks untouched.
        before = int(time.time())
        status, out, err = self.run_zeb()
        self.assertEqual(status, 2, err)
        self.assertEqual(out, checking + closing_counts(3))
        self.assertTrue(err.startswith(banner()), err)
        self.assertTrue(err.endswith(failed), err)
        self.assertEqual(err.count(PAGE_FETCH_FAILED), 3, err)
        for name, words in (("gone.htm", b"HTTP 404"), ("refused.htm", b"connection refused"),
                            ("stall.htm", b"stalled")):
            self.assertIn(words, err)
        self.assertEqual(self.listed(), ["Fixed", "Counter", "Now"])
        for name in ("Gone", "Refused", "Stalled"):
            self.assertNotIn(b"!LAST_CHECK", self.block(name))
            self.assertIsNone(self.stored(name))
        self.assertIn(b"!LAST_MODIFIED = " + FIXED_DATE.encode(), self.block("Fixed"))
        # Without Last-modified the server's Date is recorded.
        self.assertIn(b"!LAST_MODIFIED = " + self.site.dates[-1].encode(), self.block("Counter"))
        first_counter = self.stored("Counter")
        self.assertIn(b"visitor 1", first_counter)

        # Second run: the counter moved, Now has a new Last-modified, Fixed
        # answers 304: none of them changed.
        time.sleep(1.1)
        blocks = {name: self.block(name) for name in ("Fixed", "Counter", "Now")}
        status, out, err = self.run_zeb()
        self.assertEqual(status, 2, err)
        self.assertEqual(out, checking + NOTHING_UPDATED)
        self.assertTrue(err.endswith(failed), err)
        for name in ("Fixed", "Counter"):
            # Only the check time is new.
            self.assertEqual(blocks[name].split(b"!LAST_MODIFIED")[1:],
                             self.block(name).split(b"!LAST_MODIFIED")[1:], name)
        # An unchanged page records the server's new date, so that its
        # next request can be answered with a 304.
        self.assertNotEqual(active_last_modified(blocks["Now"]), active_last_modified(self.block("Now")))
        self.assertEqual(len(active_last_modified(self.block("Now"))), 1)
        self.assertEqual(self.stored("Counter"), first_counter)
        self.assertIsNone(self.backup("Counter"))

        # Third run: the news changed; only the counter page is reported,
        # its previous copy kept as .BAK.
        self.site.news = "second news"
        status, out, err = self.run_zeb()
        self.assertEqual(status, 2, err)
        self.assertEqual(out, checking + closing_counts(1))
        self.assertEqual(self.listed(), ["Counter"])
        self.assertIn(b"second news", self.stored("Counter"))
        self.assertEqual(self.backup("Counter"), first_counter)

        # With the failing pages gone from the list the run exits 0.
        self.settings("CHANGE = CONTENT\nON_ERROR = CONTINUE\n", pages[:2])
        status, out, err = self.run_zeb()
        self.assertEqual((status, err), (0, banner()))

    def test_last_modified_rule_and_stop(self):
        # The rule of old: a page without Last-modified is never reported;
        # one stamped with now is reported when its bytes changed, its new
        # date recorded either way; a page that is gone stops the run,
        # which exits 3. A block's own CHANGE overrides the header.
        pages = [("Generated", self.url("generated.htm"), []),
                 ("Now", self.url("now.htm"), []),
                 ("Counter", self.url("counter.htm"), ["CHANGE = CONTENT", "IGNORE = visitor"]),
                 ("Gone", self.url("gone.htm"), []),
                 ("Fixed", self.url("fixed.htm"), [])]
        self.settings("", pages)
        reach = b"".join(now_checking(name, url) for name, url, _ in pages[:4])
        for run in range(2):
            with self.subTest(run=run):
                now_before = active_last_modified(self.block("Now"))
                status, out, err = self.run_zeb()
                self.assertEqual(status, 3)
                self.assertEqual(out, reach + (closing_counts(2) if run == 0 else expected("BYE")))
                self.assertTrue(err.endswith(PAGE_FETCH_FAILED + FETCH_FAILED), err)
                # The second run's lists are the first's: nothing changed.
                self.assertEqual(self.listed(), ["Counter", "Now"])
                self.assertNotEqual(active_last_modified(self.block("Now")), now_before)
                self.assertIsNone(self.stored("Generated"))
                self.assertNotIn(b"!LAST_CHECK", self.block("Gone"))
                self.assertNotIn(b"!LAST_CHECK", self.block("Fixed"))
                time.sleep(1.1)

    def test_a_run_stopped_under_continue_exits_3(self):
        self.settings("ON_ERROR = CONTINUE\n", [("Fixed", self.url("fixed.htm"), [])])
        os.makedirs(self.drive.host("PAGES\\ZEB_LINK.HTM"))
        status, out, err = self.run_zeb()
        self.assertEqual(status, 3, err)
        self.assertTrue(err.endswith(expected("LINK_LIST_FAILED")), err)


if __name__ == "__main__":
    main()
