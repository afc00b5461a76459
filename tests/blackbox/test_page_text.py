"""What a page and its server say, as ZEB shows it: no control byte of
theirs reaches the console, the /r text or the lists, in every fetch
mode; every page shape a browser shows is read as its text; names with
a directory or a console's marks in them, in either text kind."""

import http.server
import os
import re
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import put_one_order_fetcher, BIN_DIR, Drive, LoopbackServer, expected, main  # noqa: E402

# The fetch modes: the default many orders, one fetcher per page, and
# one page at a time.
MODES = (("many orders", "", False), ("one fetcher a page", "", True),
         ("one at a time", "FETCH_AHEAD = 1\n", False))

# What a terminal obeys: clear the screen, the bell, a window title, a
# C1 CSI in UTF-8 and DEL.
HOSTILE = "\x1b[2J\x07\x1b]0;owned\x07\u009b31m\x7f"


def controls(data, encoding="cp932"):
    """The controls in data as a terminal would meet them: C0 but tab, CR
    and LF, DEL, C1 in UTF-8, and a byte 0x80-0x9F that begins no
    character of the encoding (Shift_JIS or UTF-8)."""
    found = []
    if encoding == "utf-8":
        text = data.decode("utf-8", "surrogateescape")
        for i, c in enumerate(text):
            o = ord(c)
            if (o < 0x20 and c not in "\t\r\n") or 0x7F <= o <= 0x9F or 0xDC80 <= o <= 0xDC9F:
                found.append((i, c))
        return found
    i = 0
    while i < len(data):
        b = data[i]
        nxt = data[i + 1] if i + 1 < len(data) else 0
        if (b < 0x20 and b not in (0x09, 0x0A, 0x0D)) or b == 0x7F:
            found.append((i, data[i:i + 1]))
        elif b == 0xC2 and 0x80 <= nxt <= 0x9F:
            found.append((i, data[i:i + 2]))
            i += 1
        elif 0x80 <= b <= 0x9F and (b == 0x80 or not (0x40 <= nxt <= 0xFC and nxt != 0x7F)):
            found.append((i, data[i:i + 1]))
        elif (0x81 <= b <= 0x9F or 0xE0 <= b <= 0xFC) and 0x40 <= nxt <= 0xFC:
            i += 1  # a Shift_JIS character
        i += 1
    return found


def page(body, head=""):
    return ("<HTML><HEAD>%s</HEAD><BODY>\n%s</BODY></HTML>\n" % (head, body)).encode("utf-8")


class Site:
    """A server of pages, each path answered with (status, headers, body)."""

    def __init__(self, test):
        pages = self.pages = {}

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                # A path as sent, or with its escapes undone as Latin-1.
                path = self.path if self.path in pages else urllib.parse.unquote(self.path, "latin-1")
                status, reason, headers, body = pages.get(path, (404, None, [], b""))
                self.send_response_only(status, reason)
                for key, value in headers:
                    # Raw bytes, as a hostile server sends them.
                    self._headers_buffer.append(key + b": " + value + b"\r\n")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = LoopbackServer(Handler)
        test.addCleanup(self.server.stop)

    def url(self, path):
        return self.server.url(path.lstrip("/"))


def make_drive(test, own_fetcher):
    drive = Drive()
    test.addCleanup(drive.close)
    if own_fetcher:
        put_one_order_fetcher(drive)
    return drive


def run_zeb(drive, option, **env):
    env.setdefault("PATH", BIN_DIR + ":/usr/bin:/bin")
    return drive.run(option, stdin=b"q", env=drive.env(**env))


class ControlBytesTest(unittest.TestCase):
    def serve(self, site, version):
        """The hostile pages, in their version (0 or 1)."""
        date = b"Mon, 0%d Feb 1999 00:00:00 GMT" % (version + 1)
        words = ["before", "after"][version]
        utf8 = page("<P>%s %s text</P>\n<P>kept%s line</P>" % (words, HOSTILE, HOSTILE),
                    "<TITLE>title%s</TITLE>" % HOSTILE)
        # Only a link's address changes: the report lists the addresses.
        link = page('<P><A HREF="/x%s%d.htm">link</A></P>' % (HOSTILE, version))
        # Latin-1: its raw 0x9B is a C1 CSI, 0x85 a C1 NEL.
        latin1 = ("<HTML><HEAD><META charset=\"ISO-8859-1\"></HEAD><BODY><P>%s \x9b2J\x85 caf\xe9</P>"
                  "</BODY></HTML>\n" % words).encode("latin-1")
        html = [(b"Content-Type", b"text/html")]
        site.pages["/utf8.htm"] = (200, None, html + [
            (b"Last-Modified", date + b"\x1b[2J\xc2\x9b\x9b"), (b"ETag", b'"e\x1b]0;t\x07%d"' % version)],
            utf8)
        site.pages["/link.htm"] = (200, None, html + [(b"Last-Modified", date)], link)
        site.pages["/latin1.htm"] = (200, None, html + [(b"Last-Modified", date)], latin1)
        # A page moved for good to an address with C1 controls in it (one
        # with C0 controls the fetcher refuses), and a server whose reason
        # phrase has controls.
        moved = "/new\xc2\x9b\x9b%d.htm" % version
        site.pages["/moved.htm"] = (301, None, [(b"Location", site.url(moved).encode("latin-1"))], b"")
        site.pages[moved] = (200, None, html, b"<P>moved</P>")
        site.pages["/error.htm"] = (500, "Broken \x1b[2J\x07\x9b\xc2\x9b%d" % version, html, b"")

    def settings(self, site, header):
        names = ["Utf8", "Link", "Latin1", "Moved", "Error"]
        return ("SAVE_DIR = C:\\PAGES\nON_ERROR = CONTINUE\n" + header + "".join(
            "@%s\nURL = %s\nSAVE_FILE = %s.HTM\n" % (n, site.url("/" + n.lower() + ".htm"), n.upper())
            for n in names))

    def assert_clean(self, what, data, encoding="cp932"):
        self.assertEqual(controls(data, encoding), [], "%s: %r" % (what, data[:2000]))

    def test_no_control_byte_of_a_page_or_server_is_shown_raw(self):
        for mode, header, own_fetcher in MODES:
            for locale, encoding in (({"LC_ALL": "C"}, "cp932"),
                                     ({"LC_ALL": None, "LANG": "C.UTF-8"}, "utf-8")):
                with self.subTest(mode=mode, encoding=encoding):
                    self.check_run(header, own_fetcher, locale, encoding)

    def check_run(self, header, own_fetcher, locale, encoding):
        site = Site(self)
        drive = make_drive(self, own_fetcher)
        drive.write("NET\\ZEB.INI", self.settings(site, header))
        self.serve(site, 0)
        status, out, err = run_zeb(drive, "/c", **locale)
        # The run's own colour codes aside.
        self.assert_clean("/c stdout", out.replace(b"\x1b[36m", b"").replace(b"\x1b[0m", b""), encoding)
        self.assert_clean("/c stderr", err, encoding)
        self.assertTrue(drive.exists("PAGES\\UTF8.HTM"), err)
        self.serve(site, 1)
        status, out, err = run_zeb(drive, "/r", **locale)
        self.assert_clean("/r stdout", out, encoding)
        self.assert_clean("/r stderr", err, encoding)
        text = out.decode(encoding, "replace")
        # The changes are there, without the controls.
        self.assertIn("+ after [2J]0;owned31m text", text)
        self.assertIn("  title[2J]0;owned31m", text)
        self.assertIn("+ after 2J caf", text)
        self.assertIn("+ link /x[2J]0;owned31m1.htm", text)
        # (The fetcher sends the moved-to address with its bytes escaped.)
        self.assertIn(expected("PAGE_MOVED", "Moved", site.url("/new")).decode("cp932").rstrip("\n"), text)
        self.assertIn("HTTP 500 Broken \\x1b[2J\\x07", err.decode(encoding, "replace"))
        self.assert_clean("ZEB_DIFF.HTM", drive.read("PAGES\\ZEB_DIFF.HTM"), "utf-8")
        for name in ("ZEB_LINK.HTM", "ZEB_NEW.HTM"):
            self.assert_clean(name, drive.read("PAGES\\" + name))
        self.assertIn(b"\\x1b[2J\\xc2\\x9b\\x9b", drive.read("PAGES\\ZEB_LINK.HTM"))
        run_zeb(drive, "/a", **locale)
        self.assert_clean("ZEB_ALL.HTM", drive.read("PAGES\\ZEB_ALL.HTM"))
        # The settings file keeps the server's words shown, not obeyed.
        self.assert_clean("ZEB.INI", drive.read("NET\\ZEB.INI"))


# Page shapes a browser shows, each as (name, markup before the words,
# markup after them): the text lies between.
SHAPES = [
    ("Full", "<!DOCTYPE html><html><head><title>T</title></head><body><p>", "</p></body></html>"),
    ("Omitted", "<!DOCTYPE html><title>T</title><p>first<p>", ""),
    ("HeadBody", "<head><title>T</title></head><body><p>", "</p></body>"),
    ("Comment", "<!-- a comment first --><p>", "</p><p>more</p>"),
    ("Fragment", "<p>first</p><p>", "</p><p>last</p>"),
    ("TextFirst", "", "<p>then a paragraph</p>"),
    ("AfterHtml", "<html><body><p>in body</p></body></html>", ""),
    ("Inline", "<b>bold</b> and ", " <i>italic</i>"),
]


class PageShapeTest(unittest.TestCase):
    def test_every_shape_is_read_as_its_text(self):
        site = Site(self)
        drive = make_drive(self, False)
        blocks = ""
        for name, before, after in SHAPES:
            for kind in ("Text", "Markup"):
                blocks += "@%s%s\nURL = %s\nSAVE_FILE = %s%s.HTM\n" % (
                    name, kind, site.url("/%s%s.htm" % (name, kind)), name.upper(), kind.upper())
        drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n" + blocks)

        def serve(version):
            date = b"Mon, 0%d Feb 1999 00:00:00 GMT" % (version + 1)
            for name, before, after in SHAPES:
                words = ["some old words here", "some new words here"][version]
                text = (before + words + after).encode()
                # Only the markup changes: an attribute, a tag's case.
                markup = (before + '<span class="v%d">same words here</span>' % version + after).encode()
                for kind, body in (("Text", text), ("Markup", markup)):
                    site.pages["/%s%s.htm" % (name, kind)] = (
                        200, None, [(b"Content-Type", b"text/html"), (b"Last-Modified", date)], body)

        serve(0)
        status, out, err = run_zeb(drive, "/c")
        self.assertEqual(status, 0, err)
        serve(1)
        status, out, err = run_zeb(drive, "/r", LC_ALL=None, LANG="C.UTF-8")
        self.assertEqual(status, 0, err)
        count = expected("UPDATED_COUNT", 2 * len(SHAPES)).decode("cp932").encode("utf-8")
        self.assertTrue(out.endswith(count), out)
        sections = {}
        for part in out[:-len(count)].decode("utf-8").split("\n\n"):
            lines = part.strip("\n").split("\n")
            sections[lines[0]] = lines[2:]
        for name, _, _ in SHAPES:
            with self.subTest(shape=name):
                changed = sections.get(name + "Text")
                self.assertIsNotNone(changed, out)
                self.assertTrue(any(line.startswith("- ") and "some old words here" in line
                                    for line in changed), changed)
                self.assertTrue(any(line.startswith("+ ") and "some new words here" in line
                                    for line in changed), changed)
                self.assertEqual([line.strip() for line in sections.get(name + "Markup", [])],
                                 ["The text is the same; the markup changed."], out)


class NameTest(unittest.TestCase):
    def setUp(self):
        self.site = Site(self)
        self.site.pages["/a.htm"] = (200, None, [(b"Content-Type", b"text/html"),
                                                 (b"Last-Modified", b"Mon, 01 Feb 1999 00:00:00 GMT")],
                                     b"<P>a page</P>")
        self.drive = make_drive(self, False)

    def write_settings(self, text, encoding):
        with open(self.drive.host("NET\\ZEB.INI"), "wb") as f:
            f.write(text.replace("\n", "\r\n").encode(encoding))

    def test_a_save_file_in_a_subdirectory_in_either_text_kind(self):
        # 記 ends in 0x98 in UTF-8: read as Shift_JIS, the backslash after
        # it would be its second byte.
        for encoding in ("utf-8", "cp932"):
            with self.subTest(encoding=encoding):
                self.write_settings("SAVE_DIR = C:\\PAGES\n; 日記\n@日記\nURL = %s\nSAVE_FILE = 日記\\A.HTM\n"
                                    % self.site.url("/a.htm"), encoding)
                status, out, err = run_zeb(self.drive, "/c")
                self.assertEqual(status, 0, err)
                directory = os.path.join(self.drive.host("PAGES"), "日記".encode(encoding).decode(
                    "utf-8", "surrogateescape"))
                self.assertTrue(os.path.isdir(directory), os.listdir(self.drive.host("PAGES")))
                self.assertTrue(os.path.isfile(os.path.join(directory, "A.HTM")))
                self.assertIn(b'HREF="./' + "日記/A.HTM".encode(encoding), self.drive.read("PAGES\\ZEB_NEW.HTM"))

    def test_so_and_si_in_a_name_are_shown_as_question_marks(self):
        for encoding, locale in (("utf-8", {"LC_ALL": None, "LANG": "C.UTF-8"}), ("utf-8", {}),
                                 ("cp932", {"LC_ALL": None, "LANG": "C.UTF-8"}), ("cp932", {})):
            with self.subTest(encoding=encoding, locale=locale):
                self.write_settings("SAVE_DIR = C:\\PAGES\n; 日本\n@a\x0eb\x0fc\nURL = %s\nSAVE_FILE = A.HTM\n"
                                    "@日本\nURL = %s\nSAVE_FILE = B.HTM\n"
                                    % (self.site.url("/a.htm"), self.site.url("/a.htm")), encoding)
                status, out, err = run_zeb(self.drive, "/c", CLICOLOR_FORCE=None, **locale)
                self.assertEqual(status, 0, err)
                self.assertNotIn(b"\x0e", out + err)
                self.assertNotIn(b"\x0f", out + err)
                shown = "utf-8" if locale else "cp932"
                self.assertIn(b"now checking <a?b?c>", out)
                self.assertIn(("now checking <日本>").encode(shown), out)


if __name__ == "__main__":
    main()
