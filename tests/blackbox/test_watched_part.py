"""The part of a page that matters, run after run: pages modelled on what
people watch, each with noise that moves on every request and a watched
part (SELECT, IGNORE, ORDER = ANY) that changes only in known rounds,
served by a real local server (one through nginx) to the real
httpget.exe, in every fetch mode. Each round must report exactly the
pages whose watched part changed, and the page of what changed and the
/r text must show the new words and none of the noise."""

import html as html_module
import http.server
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (put_one_order_fetcher, BIN_DIR, SOURCE_DIR, Drive, LoopbackServer, NginxServer, NOTHING_UPDATED,  # noqa: E402
                     expected, expected_start, main)

# The fetch modes: (name, header line, a fetcher per page, the settings
# file in UTF-8). The default mode is run with the settings file in
# either charset, so that IGNORE in Japanese is met both ways.
MODES = (("many orders", "", False, False), ("many orders, UTF-8 settings", "", False, True),
         ("one fetcher a page", "", True, False), ("one at a time", "FETCH_AHEAD = 1\n", False, False))


def html(body, head="", charset=None):
    meta = ('<meta http-equiv="Content-Type" content="text/html; charset=%s">' % charset
            if charset else "")
    return ("<!DOCTYPE html>\n<html><head>%s<title>t</title>%s</head><body>\n%s\n</body></html>\n"
            % (meta, head, body))


class Site:
    """The pages, made anew for every request from the round they are in
    and fresh noise; every piece of noise served is kept in self.noise."""

    def __init__(self):
        self.lock = threading.Lock()
        self.noise = set()

    def token(self, kind="digits"):
        with self.lock:
            if kind == "digits":
                value = str(random.randrange(1000000, 99999999))
            else:
                value = "".join(random.choice("abcdefghkmnpqrstuvwxyz23456789") for _ in range(12))
            self.noise.add(value)
            return value

    def timestamp(self):
        return "2027-01-01T%02d:%02d:%02d.%sZ" % (random.randrange(24), random.randrange(60),
                                                  random.randrange(60), self.token())

    # The pages: each a function of the round giving (content type, bytes).

    def news(self, round_):
        headlines = ["Council approves new library", "Rail strike called off"]
        if round_ >= 2:
            headlines.insert(0, "Harbour bridge reopens with \u20ac5 toll")
        most_read = random.sample(["Celebrity chef opens bistro", "Ten tips for spring gardens",
                                   "Local team wins derby", "Weather: a mild week"], 3)
        body = ('<header><p>Updated %s minutes ago</p></header>\n'
                '<ul id="main">%s</ul>\n<aside class="most-read"><h2>Most read %s</h2><ol>%s</ol></aside>'
                % (self.token(), "".join("<li><a href=\"/a/%d\">%s</a></li>" % (i, h)
                                         for i, h in enumerate(headlines)),
                   self.token(), "".join("<li>%s</li>" % m for m in most_read)))
        return "text/html; charset=utf-8", html(body).encode()

    def shop(self, round_):
        price = "1,280 yen" if round_ < 3 else "980 yen"
        body = ('<div class="product"><h1>Espresso grinder G2</h1>'
                '<p class="price"><a href="/cart?sid=%s">Price: %s</a> (sid=%s)</p>'
                '<form><input type="hidden" name="csrf" value="%s"><button>Buy</button></form></div>\n'
                '<div class="recs"><h2>Recommended for you</h2><p>%s</p></div>'
                % (self.token("word"), price, self.token("word"), self.token("word"),
                   random.choice(["Milk frother", "Tamper", "Knock box"]) + " " + self.token()))
        return "text/html; charset=utf-8", html(body).encode()

    def forum(self, round_):
        posts = ["<p>My router drops the line every night.</p>",
                 "<p>Same here since the update.</p>"]
        if round_ >= 4:
            posts.append("<p>Firmware 2.1 fixed it for me.</p>")
        body = ('<div class="thread">%s</div>\n<p>%s users online</p>'
                % ("".join(posts), self.token()))
        return "text/html; charset=utf-8", html(body).encode()

    def notice(self, round_, encoding, meta, changes_in):
        text = "年末年始の窓口は休みます" if round_ < changes_in else "窓口は一月四日から開きます"
        body = "<h1>お知らせ</h1>\n<p>%s</p>\n<p>訪問者数 %s</p>" % (text, self.token())
        content_type = "text/html" if meta else "text/html; charset=%s" % encoding
        return content_type, html(body, charset=encoding if meta else None).encode(
            {"Shift_JIS": "cp932", "EUC-JP": "euc_jp"}[encoding])

    def minified(self, round_):
        status = "All systems normal" if round_ < 4 else "Degraded service in eu-west"
        page = ('<!DOCTYPE html><html><head><script nonce="%s">window.t=%s;</script></head>'
                '<body><nav>Home | Status</nav><div id="status">%s</div>'
                '<footer>Rendered in %s ms</footer></body></html>'
                % (self.token("word"), self.token(), status, self.token()))
        return "text/html", page.encode()

    def api(self, round_):
        version = "1.4.0" if round_ < 2 else "1.5.0"
        data = ('{"version": "%s", "generated": "%s", "items": [{"name": "core", "size": 120}]}'
                % (version, self.timestamp()))
        return "application/json", data.encode()

    def status_json(self, round_):
        state = "ok" if round_ < 3 else "maintenance"
        data = ('{"service": "mail", "checked": "%s", "components": [{"name": "imap", "state": "%s"}]}'
                % (self.timestamp(), state))
        return "application/json", data.encode()

    def plain_json(self, round_):
        owner = "alice" if round_ < 3 else "bob"
        data = '{"project": {"name": "tiles", "owner": "%s"}}' % owner
        return "application/json", data.encode()

    def feed(self, round_):
        items = [("Release 3.0", "/r/3.0"), ("Release 2.9", "/r/2.9")]
        if round_ >= 4:
            items.insert(0, ("Release 3.1 with faster sync", "/r/3.1"))
        data = ('<?xml version="1.0" encoding="UTF-8"?>\n<rss version="2.0"><channel>'
                '<title>Releases</title><link>http://example.org/</link>'
                '<lastBuildDate>build %s</lastBuildDate>%s</channel></rss>\n'
                % (self.token(), "".join("<item><title>%s</title><link>http://example.org%s</link>"
                                         "</item>" % item for item in items)))
        return "application/rss+xml", data.encode()

    def releases(self, round_):
        lines = ["tiles 1.2.0  2026-11-02", "tiles 1.1.0  2026-09-14"]
        if round_ >= 2:
            lines.insert(0, "tiles 1.3.0  2026-12-30")
        data = "Release list\nMirror synced %s\n%s\n" % (self.token(), "\n".join(lines))
        return "text/plain", data.encode()

    def mirrors(self, round_):
        mirrors = ["ftp.one.example", "ftp.two.example", "ftp.three.example", "ftp.four.example"]
        if round_ >= 3:
            mirrors.append("ftp.five.example")
        random.shuffle(mirrors)
        body = '<h1>Mirrors</h1><ul id="mirrors">%s</ul>' % "".join(
            "<li>%s</li>" % m for m in mirrors)
        return "text/html", html(body).encode()


# The pages: (name, path, settings lines, round its watched part changes
# in, the words the change brings). Site method by path.
PAGES = (
    ("News", "news.htm", ["SELECT = ul#main"], 2, "Harbour bridge reopens with \u20ac5 toll"),
    ("Shop", "shop.htm", ["SELECT = div.product", r"IGNORE = /sid=\w+/"], 3, "980 yen"),
    ("Forum", "forum.htm", ["IGNORE = users online"], 4, "Firmware 2.1 fixed it for me."),
    ("NoticeSJ", "notice_sjis.htm", ["IGNORE = 訪問者数"], 3, "窓口は一月四日から開きます"),
    ("NoticeEUC", "notice_euc.htm", ["IGNORE = 訪問者数"], 4, "窓口は一月四日から開きます"),
    ("NoticeHdr", "notice_hdr.htm", ["IGNORE = 訪問者数"], 2, "窓口は一月四日から開きます"),
    ("Mini", "mini.htm", ["SELECT = #status"], 4, "Degraded service in eu-west"),
    ("Api", "api.json", ["SELECT = $.version"], 2, "1.5.0"),
    ("Status", "status.json", [r"IGNORE = /\d{4}-\d\d-\d\dT[\d:.]+Z/"], 3, "maintenance"),
    ("Plain", "plain.json", [], 3, "bob"),
    ("Feed", "feed.rss", ["SELECT = //item"], 4, "Release 3.1 with faster sync"),
    ("Releases", "releases.txt", ["IGNORE = Mirror synced"], 2, "tiles 1.3.0  2026-12-30"),
    ("Mirrors", "mirrors.htm", ["SELECT = #mirrors", "ORDER = ANY"], 3, "ftp.five.example"),
)

# The page served by nginx: a static file the test writes anew before
# every run, with a counter of its own.
NGINX_PAGE = ("Kiosk", "kiosk.htm", ["IGNORE = 訪問者数"], 4, "窓口は一月四日から開きます")

# Noise a report must never show, besides every token served.
NOISE_WORDS = ("minutes ago", "Most read", "sid=", "csrf", "Recommended", "users online",
               "訪問者数", "nonce", "Rendered in", "generated", "2027-01-01T", "build ",
               "Mirror synced",
               "Home | Status")


def handler(site, rounds):
    """The server's handler: /<drive>/<page>, each drive in the round
    rounds gives for it."""
    table = {
        "/news.htm": site.news, "/shop.htm": site.shop, "/forum.htm": site.forum,
        "/notice_sjis.htm": lambda r: site.notice(r, "Shift_JIS", True, 3),
        "/notice_euc.htm": lambda r: site.notice(r, "EUC-JP", True, 4),
        "/notice_hdr.htm": lambda r: site.notice(r, "EUC-JP", False, 2),
        "/mini.htm": site.minified, "/api.json": site.api, "/status.json": site.status_json,
        "/plain.json": site.plain_json, "/feed.rss": site.feed, "/releases.txt": site.releases,
        "/mirrors.htm": site.mirrors,
    }

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            _, drive, page = self.path.split("/", 2)
            make = table.get("/" + page.split("?", 1)[0])
            if make is None:
                self.send_error(404)
                return
            content_type, body = make(rounds[drive])
            self.send_response(200)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    return Handler


def w3m_dump(path):
    done = subprocess.run(["w3m", "-dump", "-O", "UTF-8", "-T", "text/html", path],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30, check=True)
    return done.stdout.decode("utf-8")


class WatchedPartTest(unittest.TestCase):
    def setUp(self):
        self.site = Site()
        self.rounds = {}
        self.server = LoopbackServer(handler(self.site, self.rounds))
        self.addCleanup(self.server.stop)
        self.static = tempfile.mkdtemp(prefix="zeb-www-")
        self.addCleanup(shutil.rmtree, self.static, True)
        self.nginx = NginxServer(self.static)
        self.addCleanup(self.nginx.stop)

    def make_drive(self, key, mode, pages, header="CHANGE = CONTENT\n"):
        name, mode_header, own_fetcher, utf8 = mode
        drive = Drive()
        self.addCleanup(drive.close)
        if own_fetcher:
            put_one_order_fetcher(drive)
        self.rounds[key] = 1
        os.makedirs(os.path.join(self.static, key), exist_ok=True)
        text = "SAVE_DIR = C:\\PAGES\n" + header + mode_header
        for page, path, lines, _, _ in pages:
            url = (self.nginx.url("%s/%s" % (key, path)) if page == NGINX_PAGE[0]
                   else self.server.url("%s/%s" % (key, path)))
            text += "@%s\nURL = %s\nSAVE_FILE = %s.HTM\n%s" % (
                page, url, page.upper(), "".join(line + "\n" for line in lines))
        text = text.replace("\n", "\r\n")
        drive.write("NET\\ZEB.INI", text.encode("utf-8" if utf8 else "cp932"))
        drive.key = key
        return drive

    def write_static(self, key, round_):
        _, body = self.site.notice(round_, "Shift_JIS", True, NGINX_PAGE[3])
        with open(os.path.join(self.static, key, NGINX_PAGE[1]), "wb") as f:
            f.write(body)

    def run_zeb(self, drive, option, **locale):
        env = drive.env(PATH=BIN_DIR + ":/usr/bin:/bin", TEMP="C:\\TEMP", **locale)
        return drive.run(option, env=env, stdin=b"q", timeout=120)

    def listed(self, drive, list_name, pages):
        text = drive.read("PAGES\\" + list_name).decode("cp932")
        # ZEB_LINK.HTM names a page, ZEB_NEW.HTM its name and stored copy.
        form = ">%s</A>" if list_name == "ZEB_LINK.HTM" else ">%s["
        return sorted(name for name, *_ in pages if form % name in text)

    def check_rounds(self, mode, drive, results):
        """Four rounds on drive in mode; failures go to results."""
        key = drive.key
        pages = PAGES + (NGINX_PAGE,)
        try:
            for round_ in range(1, 5):
                self.rounds[key] = round_
                self.write_static(key, round_)
                option = "/r" if round_ % 2 == 0 else "/c"
                # With the settings in UTF-8 the console is too.
                locale = {"LC_ALL": None, "LANG": "C.UTF-8"} if mode[3] else {}
                status, out, err = self.run_zeb(drive, option, **locale)
                out_text = out.decode("utf-8" if mode[3] else "cp932")
                changed = sorted(p[0] for p in pages if p[3] == round_ or round_ == 1)
                where = "%s, round %d" % (mode[0], round_)
                self.assertEqual(status, 0, (where, err))
                self.assertIn(expected("UPDATED_COUNT", len(changed)).decode("cp932"), out_text,
                              where)
                for list_name in ("ZEB_LINK.HTM", "ZEB_NEW.HTM"):
                    self.assertEqual(self.listed(drive, list_name, pages), changed,
                                     (where, list_name))
                if round_ == 1:
                    continue
                diff = drive.read("PAGES\\ZEB_DIFF.HTM").decode("utf-8")
                # The words as a browser shows them: a change within a
                # line is marked up.
                shown = {"ZEB_DIFF.HTM": html_module.unescape(re.sub(r"<[^>]*>", "", diff))}
                if option == "/r":
                    shown["/r"] = out_text
                    self.assertEqual(err, b"", where)
                for what, text in shown.items():
                    for page in pages:
                        if page[3] == round_:
                            words = page[4]
                            if what == "/r" and not mode[3]:
                                # No Shift_JIS console shows the euro sign.
                                words = words.replace("\u20ac", "?")
                            self.assertIn(words, text, (where, what, page[0]))
                    for word in NOISE_WORDS:
                        self.assertNotIn(word, text, (where, what))
                    for token in list(self.site.noise):
                        self.assertNotIn(token, text, (where, what))
                if round_ == 2:
                    dump = w3m_dump(drive.host("PAGES\\ZEB_DIFF.HTM"))
                    self.assertIn("Harbour bridge reopens with \u20ac5 toll", dump, where)
                if round_ == 3:
                    # In any order only the mirror added is a change.
                    section = diff.split("<H2>Mirrors</H2>", 1)[1].split("<H2>", 1)[0]
                    self.assertNotIn("ftp.one.example", section, where)
        except Exception as e:  # noqa: BLE001 - handed to the main thread
            results[mode[0]] = e

    def test_four_rounds_in_every_fetch_mode(self):
        results = {}
        # The drives are made before any run starts: a program being
        # copied while another thread starts one cannot be started.
        drives = [self.make_drive("d%d" % i, mode, PAGES + (NGINX_PAGE,))
                  for i, mode in enumerate(MODES)]
        threads = [threading.Thread(target=self.check_rounds, args=(mode, drive, results))
                   for mode, drive in zip(MODES, drives)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for mode in MODES:
            with self.subTest(mode=mode[0]):
                if mode[0] in results:
                    raise results[mode[0]]

    def test_a_selector_that_matches_nothing_fails_its_page_alone(self):
        pages = (("News", "news.htm", ["SELECT = ul#headlines"], 0, ""),
                 ("Forum", "forum.htm", ["IGNORE = users online"], 0, ""))
        url = self.server.url("%s/news.htm")
        failed = (expected("PAGES_NOT_FETCHED", 1) + expected("PAGE_NOT_FETCHED", "News", url))
        for index in (0, 2, 3):
            mode = MODES[index]
            with self.subTest(mode=mode[0]):
                key = "m%d" % index
                drive = self.make_drive(key, mode, pages, "CHANGE = CONTENT\nON_ERROR = CONTINUE\n")
                for run in range(2):
                    status, out, err = self.run_zeb(drive, "/c")
                    self.assertEqual(status, 2, err)
                    self.assertIn(expected("SELECT_MATCHED_NOTHING", "ul#headlines"), err)
                    self.assertTrue(err.endswith(failed.replace(b"%s", key.encode())), err)
                    self.assertIn(expected("UPDATED_COUNT", 1) if run == 0 else NOTHING_UPDATED,
                                  out)
                    self.assertEqual(self.listed(drive, "ZEB_LINK.HTM", pages), ["Forum"])
                    self.assertFalse(drive.exists("PAGES\\NEWS.HTM"))

    def test_a_selector_that_cannot_be_read_refuses_the_block(self):
        # Blocks are read one at a time as the run goes: the page before
        # the faulty block is checked, none after it.
        for value, message in (("div[", "SELECT_UNFINISHED"), ("ul > > li", "SELECT_BAD_CHAR"),
                               ("//li[", "SELECT_UNFINISHED"),
                               ("/html[nosuch()]", "SELECT_NOT_EVALUATED")):
            with self.subTest(value=value):
                pages = (("Forum", "forum.htm", ["IGNORE = users online"], 0, ""),
                         ("News", "news.htm", ["SELECT = " + value], 0, ""),
                         ("Shop", "shop.htm", ["SELECT = div.product"], 0, ""))
                drive = self.make_drive("bad", MODES[0], pages)
                status, out, err = self.run_zeb(drive, "/c")
                self.assertEqual(status, 3, err)
                self.assertIn(expected_start(message), err)
                self.assertTrue(err.endswith(b"<SELECT = %s>\n" % value.encode()
                                             + expected("SETTINGS_READ_FAILED")), err)
                self.assertIn(b"now checking <Forum>", out)
                self.assertNotIn(b"<News>", out)
                self.assertNotIn(b"<Shop>", out)
                self.assertTrue(drive.exists("PAGES\\FORUM.HTM"))
                self.assertFalse(drive.exists("PAGES\\NEWS.HTM"))

    def test_the_readme_examples_work_as_written(self):
        with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
            readme = f.read()
        start = readme.index("### Watching part of a page\n")
        section = readme[start:readme.index("\n## ", start)]
        # Its examples are the indented lines, blocks of the settings file.
        settings = "".join(line[4:] + "\n" for line in section.split("\n")
                           if line.startswith("    "))
        self.assertEqual(settings.count("@"), 6, settings)
        site = self.site

        def page(round_):
            new = round_ > 1
            notice = html("<h1>お知らせ</h1><p>%s</p><p>訪問者数 %s</p>"
                          % ("窓口は四日から" if new else "窓口は休み", site.token()),
                          charset="Shift_JIS").encode("cp932")
            return {
                "/news/": html('<p>Updated %s minutes ago</p><ul id="headlines"><li>%s</li></ul>'
                               % (site.token(), "Bridge reopens" if new else "Rail strike")),
                "/shop/grinder.html": html(
                    '<div class="product"><p>Price: %s</p><p>ref sid=%s</p></div><p>%s</p>'
                    % ("980 yen" if new else "1,280 yen", site.token("word"), site.token())),
                "/oshirase.html": notice,
                "/api/release.json": '{"version": "%s", "generated": "%s"}'
                                     % ("1.5" if new else "1.4", site.timestamp()),
                "/api/status.json": '{"state": "%s", "checked": "%s"}'
                                    % ("maintenance" if new else "ok", site.timestamp()),
                "/status.html": '<html><head><script nonce="%s"></script></head><body><div '
                                'id="status">%s</div><p>%s</p></body></html>'
                                % (site.token("word"), "Degraded" if new else "Normal",
                                   site.token()),
            }

        rounds = {"round": 1}

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = page(rounds["round"])[self.path]
                body = body if isinstance(body, bytes) else body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "application/json" if ".json" in self.path
                                 else "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        server = LoopbackServer(Handler)
        self.addCleanup(server.stop)
        drive = Drive()
        self.addCleanup(drive.close)
        drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\n" + settings.replace(
            "http://www.example.com/", server.url("")))
        names = sorted(re.findall(r"(?m)^@(.*)$", settings))
        for round_ in (1, 2, 3):
            with self.subTest(round=round_):
                rounds["round"] = 1 if round_ < 3 else 2
                status, out, err = self.run_zeb(drive, "/r", LC_ALL=None, LANG="C.UTF-8")
                self.assertEqual((status, err), (0, b""))
                text = out.decode("utf-8")
                if round_ == 2:
                    self.assertEqual(text, "")
                    continue
                self.assertEqual(sorted(re.findall(r"(?m)^\n?^(\S.*)\n\(http", text)), names)
                if round_ == 3:
                    for words in ("Bridge reopens", "980 yen", "窓口は四日から", "1.5",
                                  "maintenance", "Degraded"):
                        self.assertIn(words, text)
                    for token in site.noise:
                        self.assertNotIn(token, text)


if __name__ == "__main__":
    main()
