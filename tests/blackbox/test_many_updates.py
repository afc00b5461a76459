"""A run that updates more pages than a 16-bit count holds: every page is
stored, counted and listed, and the run ends as one with updates does."""

import http.server
import os
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (BIN_DIR, Drive, banner, closing_counts, drives_in_memory,  # noqa: E402
                     main)

PAGES = 32770
# Hosts enough that the run's one fetcher keeps FETCH_AHEAD transfers
# going, a few to each host.
HOSTS = 16


class PageHandler(http.server.BaseHTTPRequestHandler):
    """A small page at any path, over connections kept open."""
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = b"<HTML>" + self.path.encode() + b"</HTML>\r\n"
        self.send_response(200)
        self.send_header("Last-Modified", "Mon, 01 Apr 2024 00:00:00 GMT")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class ManyUpdatesTest(unittest.TestCase):
    def test_more_updates_than_a_16_bit_count(self):
        urls = []
        for host in range(HOSTS):
            server = http.server.ThreadingHTTPServer(("127.0.0.%d" % (host + 1), 0), PageHandler)
            server.daemon_threads = True
            threading.Thread(target=server.serve_forever, daemon=True).start()
            self.addCleanup(server.server_close)
            self.addCleanup(server.shutdown)
            urls.append("http://%s:%d" % server.server_address)
        drive = Drive()
        self.addCleanup(drive.close)
        # The real fetcher, taking the run's orders in one process: the
        # count is the run's, whichever way its pages come.
        drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\nFETCH_AHEAD = 64\n" + "".join(
            "@Page %d\nURL = %s/p%d.htm\nSAVE_FILE = P%d.HTM\n" % (i, urls[i % HOSTS], i, i)
            for i in range(PAGES)))
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin")
        status, out, err = drive.run("/c", env=env, timeout=1200)
        self.assertEqual((status, err), (0, banner()))
        self.assertTrue(out.endswith(closing_counts(PAGES)), out[-300:])
        self.assertEqual(len(os.listdir(drive.host("PAGES"))), PAGES + 4)  # and the four reports
        listed = drive.read("PAGES\\ZEB_NEW.HTM")
        self.assertEqual(listed.count(b"<A HREF=\"./P"), PAGES)
        self.assertTrue(listed.endswith(b"</BODY>\r\n</HTML>\r\n"), listed[-100:])


if __name__ == "__main__":
    drives_in_memory()
    main()
