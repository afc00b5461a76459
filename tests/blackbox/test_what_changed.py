"""What changed, against real servers: a page only touched, or answered
200 with the same bytes, is no update, its new validators recorded so
that the next request gets a 304; an edit whose file came back with an
older date is seen through its ETag; every updated page gets a section
in ZEB_DIFF.HTM with its text compared line by line, read in its own
charset; /r reports the same as text, and nothing when nothing changed;
a stored copy's relative links lead to the web."""

import email.utils
import hashlib
import http.server
import os
import re
import subprocess
import sys
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (put_one_order_fetcher, BIN_DIR, NOTHING_UPDATED, ApacheServer, Drive, LoopbackServer,  # noqa: E402
                     NginxServer,
                     active_last_modified, closing_counts, expected, main, settings_blocks, sjis)


def write_page(directory, name, data, mtime):
    path = os.path.join(directory, name)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (mtime, mtime))


def w3m_dump(path):
    """What w3m shows of an HTML file, as text in UTF-8, with the address
    of every link listed at the end."""
    done = subprocess.run(["w3m", "-dump", "-O", "UTF-8", "-o", "display_link_number=1", path],
                          capture_output=True, env=dict(os.environ, LANG="C.UTF-8"), timeout=30)
    return done.stdout.decode("utf-8")


def active(settings, key):
    """The values of the active lines with key (such as b"!ETAG")."""
    return [line.split(b"=", 1)[1].strip() for line in settings.split(b"\r\n")
            if line.upper().startswith(key + b" ") or line.upper().startswith(key + b"=")]


# The fetch modes: (its name, its FETCH_AHEAD line, whether each page gets
# a fetcher of its own).
FETCH_MODES = [("many orders", "", False), ("one fetcher a page", "FETCH_AHEAD = 4\n", True),
               ("one at a time", "FETCH_AHEAD = 1\n", False)]


class Site(unittest.TestCase):
    """A drive whose pages come from nginx serving a directory."""
    START = 1700000000

    def setUp(self):
        import tempfile
        self.site = tempfile.mkdtemp(prefix="zeb-site-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.site]))
        self.server = NginxServer(self.site)
        self.addCleanup(self.server.stop)
        self.drive = Drive()
        self.addCleanup(self.drive.close)

    def settings(self, header, names, url=None):
        url = url or self.server.url
        self.drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n" + header + "".join(
            "@%s\nURL = %s\nSAVE_FILE = %s\n" % (name, url(name.lower() + ".htm"), name.upper() + ".HTM")
            for name in names))

    def run_zeb(self, option="/c", **env):
        env.setdefault("PATH", BIN_DIR + ":/usr/bin:/bin")
        return self.drive.run(option, stdin=b"q", env=self.drive.env(**env))

    def block(self, name):
        _, blocks = settings_blocks(self.drive.read("NET\\ZEB.INI"))
        return next(b for b in blocks if b.startswith(b"@" + name.encode() + b"\r\n"))


class VerdictTest(Site):
    def test_a_touched_file_is_no_update_and_its_next_request_gets_a_304(self):
        for rule in ("", "CHANGE = CONTENT\n"):
            with self.subTest(rule=rule or "default"):
                write_page(self.site, "a.htm", b"<HTML><BODY>same</BODY></HTML>\n", self.START)
                self.settings(rule, ["A"])
                for name in ("A.HTM", "A.BAK", "ZEB_LINK.HTM", "ZEB_DIFF.HTM"):
                    if self.drive.exists("PAGES\\" + name):
                        os.unlink(self.drive.host("PAGES\\" + name))
                status, out, _ = self.run_zeb()
                self.assertIn(expected("UPDATED_COUNT", 1), out)
                lists = self.drive.read("PAGES\\ZEB_LINK.HTM")
                first_etag = active(self.block("A"), b"!ETAG")
                self.assertEqual(len(first_etag), 1)

                os.utime(os.path.join(self.site, "a.htm"), (self.START + 60, self.START + 60))
                status, out, _ = self.run_zeb()
                self.assertEqual((status, out[-len(NOTHING_UPDATED):]), (0, NOTHING_UPDATED))
                block = self.block("A")
                self.assertEqual(active_last_modified(block),
                                 [email.utils.formatdate(self.START + 60, usegmt=True).encode()])
                self.assertNotEqual(active(block, b"!ETAG"), first_etag)
                self.assertFalse(self.drive.exists("PAGES\\A.BAK"))
                self.assertEqual(self.drive.read("PAGES\\ZEB_LINK.HTM"), lists)

                self.run_zeb()
                self.assertEqual(self.server.statuses()[-1], ("/a.htm", "304"))

    def test_a_page_that_begins_with_lines_like_zebs_is_compared_by_its_bytes(self):
        # A page's own first lines written as ZEB writes its own: the page
        # keeps them, and the same bytes touched or not are no update.
        base = b'<BASE HREF="http://example.org/"><!-- ZEB: the address of the page -->\n'
        charset = (b'<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=EUC-JP">'
                   b"<!-- ZEB: the charset of the server's header -->\n")
        rest = b"<HTML><BODY>a page of its own</BODY></HTML>\n"
        pages = {"base.htm": base + rest, "both.htm": charset + base + rest,
                 "charset.htm": charset + rest, "plain.txt": charset + base + rest}
        for rule in ("", "CHANGE = CONTENT\n", "FETCH_AHEAD = 1\n", "CHANGE = CONTENT\nFETCH_AHEAD = 1\n"):
            with self.subTest(rule=rule or "default"):
                for name in os.listdir(self.drive.host("PAGES")) if self.drive.exists("PAGES") else []:
                    os.unlink(os.path.join(self.drive.host("PAGES"), name))
                for name, data in pages.items():
                    write_page(self.site, name, data, self.START)
                self.drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n" + rule + "".join(
                    "@%s\nURL = %s\nSAVE_FILE = %s\n" % (name, self.server.url(name), name.upper())
                    for name in pages))
                status, out, _ = self.run_zeb()
                self.assertIn(expected("UPDATED_COUNT", len(pages)), out)
                stored = {name: self.drive.read("PAGES\\" + name.upper()) for name in pages}
                self.assertEqual(stored["plain.txt"], pages["plain.txt"].replace(b"\n", b"\r\n"))
                for name in pages:
                    self.assertTrue(stored[name].endswith(pages[name].replace(b"\n", b"\r\n")), name)
                for run in range(2):
                    for name in pages:  # touched: a new date on the same bytes
                        date = self.START + 60 * (run + 1)
                        os.utime(os.path.join(self.site, name), (date, date))
                    status, out, _ = self.run_zeb()
                    self.assertEqual((status, out[-len(NOTHING_UPDATED):]), (0, NOTHING_UPDATED), out)
                    for name in pages:
                        self.assertEqual(self.drive.read("PAGES\\" + name.upper()), stored[name], name)
                        self.assertFalse(self.drive.exists("PAGES\\" + name.upper()[:-4] + ".BAK"))

    def test_an_edit_restored_with_an_older_date_is_seen_through_its_etag(self):
        # A server that answers If-Modified-Since by "not newer", as Apache
        # does, and If-None-Match first.
        page = {"body": b"<HTML><BODY>version one</BODY></HTML>\n", "date": self.START + 100}

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                etag = '"%s"' % hashlib.md5(page["body"]).hexdigest()
                since = self.headers.get("If-Modified-Since")
                match = self.headers.get("If-None-Match")
                if match is not None:
                    fresh = match == etag
                else:
                    try:
                        fresh = email.utils.parsedate_to_datetime(since).timestamp() >= page["date"]
                    except (TypeError, ValueError):
                        fresh = False
                self.send_response(304 if fresh else 200)
                self.send_header("ETag", etag)
                self.send_header("Last-Modified", email.utils.formatdate(page["date"], usegmt=True))
                if fresh:
                    self.end_headers()
                    return
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(page["body"])))
                self.end_headers()
                self.wfile.write(page["body"])

        server = LoopbackServer(Handler)
        self.addCleanup(server.stop)
        self.settings("", ["A"], url=server.url)
        self.assertIn(expected("UPDATED_COUNT", 1), self.run_zeb()[1])
        page["body"] = b"<HTML><BODY>version two</BODY></HTML>\n"
        page["date"] = self.START  # the edit came back with an older date
        status, out, _ = self.run_zeb()
        self.assertIn(expected("UPDATED_COUNT", 1), out)
        self.assertIn(b"version two", self.drive.read("PAGES\\A.HTM"))
        self.assertIn(b"version one", self.drive.read("PAGES\\A.BAK"))
        self.assertEqual(active(self.block("A"), b"!ETAG"),
                         [b'"%s"' % hashlib.md5(page["body"]).hexdigest().encode()])

    def test_a_200_with_the_same_bytes_is_no_update_under_either_rule(self):
        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):  # a new date every time, never a 304
                body = b"<HTML><BODY>generated the same</BODY></HTML>\n"
                self.send_response(200)
                self.send_header("Last-Modified", email.utils.formatdate(usegmt=True))
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        server = LoopbackServer(Handler)
        self.addCleanup(server.stop)
        for rule in ("", "CHANGE = CONTENT\n"):
            with self.subTest(rule=rule or "default"):
                self.settings(rule, ["G"], url=server.url)
                if self.drive.exists("PAGES\\G.HTM"):
                    os.unlink(self.drive.host("PAGES\\G.HTM"))
                self.assertIn(expected("UPDATED_COUNT", 1), self.run_zeb()[1])
                time.sleep(1.1)
                before = active_last_modified(self.block("G"))
                status, out, _ = self.run_zeb()
                self.assertEqual((status, out[-len(NOTHING_UPDATED):]), (0, NOTHING_UPDATED))
                self.assertNotEqual(active_last_modified(self.block("G")), before)
                self.assertFalse(self.drive.exists("PAGES\\G.BAK"))


LONG_TEXT = "".join("<P>Paragraph %d of a long page, with words in it.</P>\n" % i for i in range(300))
JAPANESE_BEFORE = "<P>今日は晴れです。</P><P>明日は雨が降るでしょう。</P>"
JAPANESE_AFTER = "<P>今日は晴れです。</P><P>明日は雪が降るでしょう。</P>"


def html(body, head=""):
    return "<HTML><HEAD>%s</HEAD><BODY>\n%s</BODY></HTML>\n" % (head, body)


# Each page: its name, its bytes before and after the edit, and the lines
# w3m shows of its section in ZEB_DIFF.HTM, in order.
EDITS = [
    ("Deep", html(LONG_TEXT).encode(),
     html(LONG_TEXT.replace("Paragraph 200 of a long page, with words",
                            "Paragraph 200 of a long page, with other words")).encode(),
     ["... 198 lines left out ...", "Paragraph 198 of a long page, with words in it.",
      "[DEL:- Paragraph 200 of a long page, with words in it.:DEL]",
      "[INS:+ Paragraph 200 of a long page, with other words in it.:INS]",
      "... 97 lines left out ..."]),
    ("Link", html('<P>See <A HREF="old/x.htm">the notes</A>.</P>').encode(),
     html('<P>See <A HREF="new/x.htm">the notes</A>.</P>').encode(),
     ["The text is the same; the markup changed.", "[DEL:- link old/x.htm:DEL]",
      "[INS:+ link new/x.htm:INS]"]),
    ("Sjis", html(JAPANESE_BEFORE, '<META charset="Shift_JIS">').encode("cp932"),
     html(JAPANESE_AFTER, '<META charset="Shift_JIS">').encode("cp932"),
     ["今日は晴れです。", "[DEL:- 明日は雨が降るでしょう。:DEL]", "[INS:+ 明日は雪が降るでしょう。:INS]"]),
    ("Euc", html(JAPANESE_BEFORE, '<META http-equiv="Content-Type" content="text/html; '
                 'charset=EUC-JP">').encode("euc-jp"),
     html(JAPANESE_AFTER, '<META http-equiv="Content-Type" content="text/html; '
          'charset=EUC-JP">').encode("euc-jp"),
     ["今日は晴れです。", "[DEL:- 明日は雨が降るでしょう。:DEL]", "[INS:+ 明日は雪が降るでしょう。:INS]"]),
    # No declaration: the charset is guessed.
    ("Utf8", html(JAPANESE_BEFORE).encode("utf-8"), html(JAPANESE_AFTER).encode("utf-8"),
     ["今日は晴れです。", "[DEL:- 明日は雨が降るでしょう。:DEL]", "[INS:+ 明日は雪が降るでしょう。:INS]"]),
    # Cells, links side by side and a line break in Japanese text, as read.
    ("Table", html("<TABLE><TR><TD>12\u670824\u65e5</TD><TD>\u4f11\u307f</TD></TR></TABLE>"
                   '<P><A HREF="/a">Acme</A><A HREF="/p">Pricing</A></P><P>\u591a\u304f\u306e\n'
                   "\u6a5f\u80fd</P>").encode(),
     html("<TABLE><TR><TD>12\u670825\u65e5</TD><TD>\u4f11\u307f</TD></TR></TABLE>"
          '<P><A HREF="/a">Acme</A><A HREF="/p">Prices</A></P><P>\u591a\u304f\u306e\n'
          "\u6a5f\u80fd\u3092</P>").encode(),
     ["[DEL:- 12\u670824\u65e5 | \u4f11\u307f:DEL]", "[DEL:- Acme Pricing:DEL]",
      "[DEL:- \u591a\u304f\u306e\u6a5f\u80fd:DEL]", "[INS:+ 12\u670825\u65e5 | \u4f11\u307f:INS]",
      "[INS:+ Acme Prices:INS]", "[INS:+ \u591a\u304f\u306e\u6a5f\u80fd\u3092:INS]"]),
    ("Escaped", html("<P>a &lt;b&gt; &amp; c</P><SCRIPT>var old = 1;</SCRIPT>").encode(),
     html("<P>a &lt;i&gt; &amp; c</P><SCRIPT>var new = 2;</SCRIPT>").encode(),
     ["[DEL:- a <b> & c:DEL]", "[INS:+ a <i> & c:INS]"]),
    ("Large", html("<P>%s</P>\n" % ("x" * 100 + " ") * 11000).encode(),
     html("<P>%s</P>\n" % ("y" * 100 + " ") * 11000).encode(), ["too large to compare"]),
    # Many short lines, many of them changed: bounded, not compared.
    ("Lines", html("".join("<BR>%d\n" % (i % 10) for i in range(300000))).encode(),
     html("".join("<BR>%d\n" % (i % 10 if i % 300 else 7) for i in range(300000))).encode(),
     ["too large to compare"]),
    ("New", None, html("".join("<P>line %d</P>" % i for i in range(30))).encode(),
     ["new page", "[INS:+ line 0:INS]", "[INS:+ line 19:INS]", "... 10 lines left out ..."]),
]


class DiffPageTest(Site):
    def section(self, dump, name, following):
        start = dump.index("\n%s\n" % name)
        end = dump.index("\n%s\n" % following, start) if following else len(dump)
        return dump[start:end]

    def test_every_updated_page_has_its_change_in_file_order(self):
        names = [name for name, _, _, _ in EDITS]
        for name, before, _, _ in EDITS:
            if before is not None:
                write_page(self.site, name.lower() + ".htm", before, self.START)
        self.settings("", names)
        self.run_zeb()
        for name, _, after, _ in EDITS:
            write_page(self.site, name.lower() + ".htm", after, self.START + 60)
        status, out, err = self.run_zeb()
        self.assertEqual(status, 0, err)
        self.assertIn(expected("UPDATED_COUNT", len(EDITS)), out)

        page = self.drive.read("PAGES\\ZEB_DIFF.HTM")
        self.assertTrue(page.endswith(b"</BODY>\r\n</HTML>\r\n"))
        self.assertNotIn(b"var new", page)  # scripts are no text
        dump = w3m_dump(self.drive.host("PAGES\\ZEB_DIFF.HTM"))
        for i, (name, _, _, shown) in enumerate(EDITS):
            with self.subTest(name):
                section = self.section(dump, name, names[i + 1] if i + 1 < len(names) else None)
                self.assertIn(self.server.url(name.lower() + ".htm"), section)
                self.assertIn("Last-modified: " + email.utils.formatdate(self.START + 60, usegmt=True),
                              section)
                lines = [line.strip() for line in section.split("\n")]
                at = 0
                for line in shown:
                    self.assertIn(line, lines[at:], section)
                    at = lines.index(line, at) + 1
        # In UTF-8, ZEB's own words too; the changed words marked within their lines.
        self.assertTrue(page.startswith(
            b'<HTML>\r\n<HEAD>\r\n<META http-equiv="Content-type" content="text/html; charset=UTF-8">'
            b"\r\n<TITLE>" + "\u66f4\u65b0\u5185\u5bb9 by ZEB </TITLE>\r\n</HEAD>\r\n<BODY>\r\n"
            "\u6700\u7d42\u66f4\u65b0\u30c1\u30a7\u30c3\u30af\u65e5\u6642: ".encode("utf-8")),
            page[:300])
        self.assertIn("<DEL>- \u660e\u65e5\u306f<STRONG>\u96e8</STRONG>".encode("utf-8"), page)
        self.assertIn(b"with <STRONG>other </STRONG>words", page)

        # The next run with one change makes the page anew.
        write_page(self.site, "link.htm", html('<P>See <A HREF="new/x.htm">notes</A>.</P>').encode(),
                   self.START + 120)
        self.run_zeb()
        dump = w3m_dump(self.drive.host("PAGES\\ZEB_DIFF.HTM"))
        self.assertIn("[DEL:- See the notes.:DEL]", dump)
        self.assertNotIn("Deep", dump)

    def test_every_character_of_a_page_comes_out_as_it_is(self):
        # Characters Shift_JIS has no form for, in a page and in its name
        # and file from a UTF-8 settings file; a Japanese name from a
        # Shift_JIS one. In every fetch mode.
        before = "<P>Price: 10\u00a0\u20ac \u2014 caf\u00e9</P><P>\u65e5\u672c</P>"
        after = "<P>Price: 12\u00a0\u20ac \u2014 caf\u00e9</P><P>\u65e5\u672c</P>"
        kinds = [("utf-8", "Caf\u00e9 \u20ac", "CAF\u00c9.HTM"),
                 ("cp932", "\u5024\u6bb5", "\u5024\u6bb5.HTM")]
        for mode, line, own in FETCH_MODES:
            for encoding, name, save_file in kinds:
                with self.subTest(mode=mode, settings=encoding):
                    drive = Drive()
                    self.addCleanup(drive.close)
                    if own:
                        put_one_order_fetcher(drive)
                    write_page(self.site, "p.htm", html(before).encode("utf-8"), self.START)
                    settings = ("SAVE_DIR = C:\\PAGES\r\n%s@%s\r\nURL = %s\r\nSAVE_FILE = %s\r\n"
                                % (line.replace("\n", "\r\n"), name, self.server.url("p.htm"),
                                   save_file))
                    drive.write("NET\\ZEB.INI", settings.encode(encoding))
                    env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin")
                    drive.run("/c", stdin=b"q", env=env)
                    write_page(self.site, "p.htm", html(after).encode("utf-8"), self.START + 60)
                    status, out, err = drive.run("/c", stdin=b"q", env=env)
                    self.assertIn(expected("UPDATED_COUNT", 1), out, err)
                    diff = drive.host("PAGES\\ZEB_DIFF.HTM")
                    with open(diff, "rb") as f:
                        page = f.read()
                    page.decode("utf-8")  # the whole page is UTF-8
                    self.assertIn("<INS>+ Price: <STRONG>12</STRONG>\u00a0\u20ac \u2014 caf\u00e9"
                                  .encode("utf-8"), page)
                    dump = w3m_dump(diff)
                    self.assertIn("\n%s\n" % name, dump)
                    self.assertIn("- Price: 10\u00a0\u20ac \u2014 caf\u00e9", dump)
                    self.assertIn("+ Price: 12\u00a0\u20ac \u2014 caf\u00e9", dump)
                    self.assertIn("]%s [" % save_file, dump)
                    # The link to the copy leads to the file on the disk.
                    copy = re.search(r"\[2\] file://(\S+)", dump).group(1)
                    self.assertTrue(copy.endswith(
                        urllib.parse.quote(save_file.encode(encoding), safe="/.")), copy)
                    with open(urllib.parse.unquote_to_bytes(copy), "rb") as f:
                        self.assertIn(b"Price: 12", f.read())

    def test_a_stored_copy_links_to_the_web(self):
        write_page(self.site, "a.htm", html('<P><A HREF="sub/next.htm">next</A></P>').encode(), self.START)
        self.settings("", ["A"])
        self.run_zeb()
        dump = w3m_dump(self.drive.host("PAGES\\A.HTM"))
        self.assertIn(self.server.url("sub/next.htm"), dump)


class ReportTest(Site):
    """zeb /r: for cron, only what changed and what failed."""

    def test_nothing_at_all_when_nothing_changed(self):
        write_page(self.site, "a.htm", html("<P>one</P>").encode(), self.START)
        self.settings("", ["A"])
        self.run_zeb()
        for locale in ({"LC_ALL": "C"}, {"LC_ALL": None, "LANG": "C.UTF-8"}):
            with self.subTest(locale=locale):
                self.assertEqual(self.run_zeb("/r", **locale), (0, b"", b""))

    def test_the_changes_and_the_count(self):
        write_page(self.site, "a.htm", html("<P>一つ目</P><P>keep</P>").encode("cp932"), self.START)
        self.settings("ON_ERROR = STOP\n", ["A"])
        self.run_zeb()
        state = {name: self.drive.read(name) for name in ("NET\\ZEB.INI", "PAGES\\A.HTM")}
        write_page(self.site, "a.htm", html("<P>二つ目</P><P>keep</P>").encode("cp932"), self.START + 60)
        text = "\nA\n(%s)\n- 一つ目\n+ 二つ目\n  keep\n" % self.server.url("a.htm")
        count = expected("UPDATED_COUNT", 1)
        for locale, shown in (({"LC_ALL": "C"}, sjis(text) + count),
                              ({"LC_ALL": None, "LANG": "C.UTF-8"},
                               (text.encode("utf-8") + count.decode("cp932").encode("utf-8")))):
            with self.subTest(locale=locale):
                for name, data in state.items():
                    self.drive.write(name, data)
                self.assertEqual(self.run_zeb("/r", **locale), (0, shown, b""))

    def test_failures_go_to_the_error_stream_with_their_status(self):
        write_page(self.site, "a.htm", html("<P>one</P>").encode(), self.START)
        self.settings("", ["A", "Gone"])
        status, out, err = self.run_zeb("/r")
        self.assertEqual(status, 2, err)
        self.assertTrue(out.startswith(b"\nA\n("), out)
        self.assertTrue(out.endswith(expected("UPDATED_COUNT", 1)), out)
        self.assertIn(b"HTTP 404", err)
        self.assertTrue(err.endswith(expected("PAGES_NOT_FETCHED", 1)
                                     + expected("PAGE_NOT_FETCHED", "Gone", self.server.url("gone.htm"))))
        # A run that stops: the lists cannot be written.
        write_page(self.site, "a.htm", html("<P>two</P>").encode(), self.START + 60)
        os.unlink(self.drive.host("PAGES\\ZEB_LINK.HTM"))
        os.makedirs(self.drive.host("PAGES\\ZEB_LINK.HTM"))
        status, out, err = self.run_zeb("/r")
        self.assertEqual(status, 3, err)
        self.assertIn(expected("LINK_LIST_FAILED"), err)

    def test_a_page_moved_for_good_is_named_with_its_new_address(self):
        write_page(self.site, "new.htm", html("<P>here now</P>").encode(), self.START)

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(inner):
                inner.send_response(301)
                inner.send_header("Location", self.server.url("new.htm"))
                inner.send_header("Content-Length", "0")
                inner.end_headers()

        old = LoopbackServer(Handler)
        self.addCleanup(old.stop)
        self.drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n@Old\nURL = %s\nSAVE_FILE = OLD.HTM\n"
                         % old.url("old.htm"))
        status, out, err = self.run_zeb("/r")
        self.assertEqual((status, err), (0, b""))
        self.assertIn(expected("PAGE_MOVED", "Old", self.server.url("new.htm")), out)
        # The stored copy's base is where the page was found.
        self.assertIn(b'<BASE HREF="%s">' % self.server.url("new.htm").encode(),
                      self.drive.read("PAGES\\OLD.HTM"))



class MovedPageTest(Site):
    """A page that moved for good is named by the run that first sees the
    move, and its block records where to: a daily /r is silent after it
    until the page moves on, or back after it stopped moving."""

    LAST_MODIFIED = email.utils.formatdate(1700000000, usegmt=True)

    def setUp(self):
        super().setUp()
        write_page(self.site, "new.htm", html("<P>here now</P>").encode(), self.START)
        write_page(self.site, "newer.htm", html("<P>here since</P>").encode(), self.START)
        write_page(self.site, "stay.htm", html("<P>stays</P>").encode(), self.START)
        # Where the old address leads: (status, new address), or None for
        # the page itself, answered there.
        self.target = None
        test = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(inner):
                if test.target is not None:
                    inner.send_response(test.target[0])
                    inner.send_header("Location", test.target[1])
                    inner.send_header("Content-Length", "0")
                    inner.end_headers()
                    return
                if inner.headers.get("If-Modified-Since") == test.LAST_MODIFIED:
                    inner.send_response(304)
                    inner.end_headers()
                    return
                body = html("<P>back home</P>").encode()
                inner.send_response(200)
                inner.send_header("Content-Type", "text/html")
                inner.send_header("Last-Modified", test.LAST_MODIFIED)
                inner.send_header("Content-Length", str(len(body)))
                inner.end_headers()
                inner.wfile.write(body)

        self.old = LoopbackServer(Handler)
        self.addCleanup(self.old.stop)

    def use_drive(self, own_fetcher):
        self.drive = Drive()
        self.addCleanup(self.drive.close)
        if own_fetcher:
            put_one_order_fetcher(self.drive)

    def moved_lines(self, name):
        return [line for line in self.block(name).split(b"\r\n")
                if line.upper().lstrip(b";").startswith(b"!MOVED")]

    def test_a_move_is_named_once_and_again_only_when_it_changes(self):
        new, newer = self.server.url("new.htm"), self.server.url("newer.htm")
        for mode, line, own in FETCH_MODES:
            with self.subTest(mode):
                self.use_drive(own)
                self.drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n" + line
                                 + "@Old\nURL = %s\nSAVE_FILE = OLD.HTM\n" % self.old.url("old.htm")
                                 + "@Stay\nURL = %s\nSAVE_FILE = STAY.HTM\n" % self.server.url("stay.htm"))
                steps = [
                    # (where the old address leads, the move named, whether the page changed)
                    ((301, new), new, True),
                    ((301, new), None, False),
                    ((308, newer), newer, True),
                    ((308, newer), None, False),
                    (None, None, True),
                    (None, None, False),
                    ((301, new), new, True),  # moved back: named again
                    ((301, new), None, False),
                ]
                for i, (target, named, changed) in enumerate(steps):
                    self.target = target
                    status, out, err = self.run_zeb("/r")
                    self.assertEqual((i, status, err), (i, 0, b""))
                    marker = expected("PAGE_MOVED", "Old", "").rstrip(b"\n")
                    moves = [expected("PAGE_MOVED", "Old", named).rstrip(b"\n")] if named else []
                    self.assertEqual([l for l in out.split(b"\n") if marker in l], moves, (i, out))
                    if not changed and not named:
                        self.assertEqual(out, b"", i)
                    recorded = [b"!MOVED = " + target[1].encode()] if target else []
                    self.assertEqual(self.moved_lines("Old"), recorded, i)
                    self.assertEqual(self.moved_lines("Stay"), [], i)

    def test_a_check_at_a_terminal_names_it_once_too(self):
        self.use_drive(False)
        self.target = (301, self.server.url("new.htm"))
        self.drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n@Old\nURL = %s\nSAVE_FILE = OLD.HTM\n"
                         % self.old.url("old.htm"))
        hint = expected("PAGE_MOVED", "Old", self.server.url("new.htm"))
        _, _, err = self.run_zeb("/c", ZEB_HINTS="1")
        self.assertIn(hint, err)
        _, out, err = self.run_zeb("/c", ZEB_HINTS="1")
        self.assertNotIn(hint, err + out)
        self.assertEqual(self.moved_lines("Old"), [b"!MOVED = " + self.server.url("new.htm").encode()])

    def test_a_shift_jis_file_keeps_its_bytes_around_the_line(self):
        self.use_drive(False)
        self.target = (301, self.server.url("new.htm"))
        name = "移転した頁"
        before = sjis("; 日本語の注釈\r\nSAVE_DIR = C:\\PAGES\r\n"
                      "@%s\r\nURL = %s\r\nSAVE_FILE = OLD.HTM\r\n; 後の注釈\r\n"
                      % (name, self.old.url("old.htm")))
        self.drive.write("NET\\ZEB.INI", before)
        status, out, err = self.run_zeb("/r")
        self.assertEqual((status, err), (0, b""))
        self.assertIn(expected("PAGE_MOVED", name, self.server.url("new.htm")), out)
        after = self.drive.read("NET\\ZEB.INI")
        kept = [l for l in after.split(b"\r\n") if not l.startswith(b"!")]
        self.assertEqual(kept, [l for l in before.split(b"\r\n")])
        self.assertIn(b"\r\n!MOVED = %s\r\n" % self.server.url("new.htm").encode(), after)
        self.assertEqual(self.run_zeb("/r"), (0, b"", b""))

# A fetcher that takes one order a process, though it could take many:
# put beside the program, it makes a run start one fetcher per page.

class CompressingServerTest(unittest.TestCase):
    """Apache compressing pages on the fly gives the ETag of what it sent
    a mark ("...-gzip"), and matches only the page's own tag when it
    comes back: an unchanged page must still get a 304."""

    def test_an_unchanged_page_gets_a_304_on_the_next_run(self):
        import tempfile
        site = tempfile.mkdtemp(prefix="zeb-site-")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", site]))
        for name in ("a.htm", "b.htm"):
            write_page(site, name, b"<HTML><BODY>" + b"the same page " * 200 + b"</BODY></HTML>\n",
                       1700000000)
        server = ApacheServer(site)
        self.addCleanup(server.stop)
        for mode, line, own in FETCH_MODES:
            with self.subTest(mode):
                drive = Drive()
                self.addCleanup(drive.close)
                if own:
                    put_one_order_fetcher(drive)
                drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n" + line + "".join(
                    "@%s\nURL = %s\nSAVE_FILE = %s\n" % (name, server.url(name.lower() + ".htm"),
                                                      name + ".HTM") for name in ("A", "B")))
                env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin")
                status, out, err = drive.run("/c", stdin=b"q", env=env)
                self.assertIn(expected("UPDATED_COUNT", 2), out, err)
                etags = active(drive.read("NET\\ZEB.INI"), b"!ETAG")
                self.assertEqual(len(etags), 2)
                self.assertTrue(all(etag.endswith(b'-gzip"') for etag in etags), etags)
                status, out, err = drive.run("/c", stdin=b"q", env=env)
                self.assertEqual((status, out[-len(NOTHING_UPDATED):]), (0, NOTHING_UPDATED), err)
                self.assertEqual(sorted(server.statuses()[-2:]), [("/a.htm", "304"), ("/b.htm", "304")])

if __name__ == "__main__":
    main()
