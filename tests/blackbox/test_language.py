"""The language of what ZEB says, chosen by the locale: English from the
catalog for every language but Japanese, ZEB's own Japanese under a
Japanese locale and under C and POSIX (Shift_JIS, or UTF-8 where the
locale names it, as always). The program finds its catalog beside itself
(../share/locale), installed as in the build tree, with no variable set."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import OWN_USAGE, BIN_DIR, Drive, SiteServer, expected, main, now_checking  # noqa: E402

CATALOGS = os.path.join(BIN_DIR, "..", "share", "locale")

ENGLISH = {
    "BANNER": b"WEB page update checker for TEEN %s v%s\n",
    "USAGE": (b"[Usage] %s /opt\n"
              b"        /c   check WEB pages for updates\n"
              b"        /c+  check every page, due or not\n"
              b"        /r   check, and report only what changed (for cron)\n"
              b"        /t NAME  show the text page NAME (@name or SAVE_FILE) is compared by\n"
              b"        /w   view zeb_link.htm with ESEWWW.EXE\n"
              b"        /n   view zeb_new.htm  with ESEWWW.EXE\n"
              b"        /d   view zeb_diff.htm with ESEWWW.EXE\n"
              b"        /d NAME  view the kept copies of page NAME (HISTORY = N)\n"
              b"        /a   view zeb_all.htm  with ESEWWW.EXE\n"
              b"        /h   this help\n"
              b"        after /c, at the ZEB > prompt: W zeb_link.htm, D zeb_diff.htm, Q quit\n"),
    "INVALID_OPTION": b"Invalid option: %s\n",
    "CLOSING": (b"%d %s updated.\n"
                b"[Choose] W: view ZEB_LINK.HTM with ESEWWW   D: view ZEB_DIFF.HTM   Q: quit ZEB\n"
                b"ZEB >"),
    "BAD_CHANGE": b"CHANGE must be LAST_MODIFIED or CONTENT\n<CHANGE = SOMETIMES>\n",
    "SETTINGS_READ_FAILED": b"An error occurred while reading the settings file\n",
    "NOT_FETCHED": (b"This page could not be fetched\n1 page could not be fetched\n"
                    b"  Gone <%s>\n"),
    "MKDIR_FAILED": b"The directory could not be created: D:\\PAGES\n",
    "DRIVE_NOT_ASSIGNED": b"Drive D: is assigned to no directory. Set ZEB_DRIVE_D to a directory\n",
    "LINK_TITLE": b"<TITLE>Links to the updated pages by ZEB </TITLE>",
}


def english(name, *arguments):
    return ENGLISH[name] % arguments if arguments else ENGLISH[name]



def japanese(name, *arguments):
    if name == "USAGE":
        return OWN_USAGE % arguments
    return expected(name, *arguments)


def english_closing(count):
    return english("CLOSING", count, b"page was" if count == 1 else b"pages were")


def japanese_closing(count):
    return japanese("UPDATED_COUNT", count) + japanese("VIEWER_CHOICE") + japanese("PROMPT")


def as_utf8(sjis_bytes):
    return sjis_bytes.decode("cp932").encode("utf-8")


# The environment of each case (beyond LC_ALL, which is unset but where a
# case sets it), the language it asks for and whether the console is UTF-8.
CASES = [
    ({"LANG": "en_US.UTF-8"}, "en", True),
    ({"LANG": "de_DE.UTF-8"}, "en", True),
    ({"LANG": "ja_JP.UTF-8"}, "ja", True),
    ({"LANG": "C.UTF-8"}, "ja", True),
    ({}, "ja", False),
]

# How the variables rank, as gettext ranks them: LANGUAGE first, but not
# under C; LC_ALL before LC_MESSAGES before LANG.
MORE_CASES = [
    ({"LANG": "en_US.UTF-8", "LANGUAGE": "ja"}, "ja", True),
    ({"LANG": "ja_JP.UTF-8", "LANGUAGE": "fr:ja"}, "ja", True),
    ({"LANG": "ja_JP.UTF-8", "LANGUAGE": "de_DE"}, "en", True),
    ({"LANG": "C", "LANGUAGE": "en"}, "ja", False),
    ({"LANG": "ja_JP.UTF-8", "LC_MESSAGES": "de_DE.UTF-8"}, "en", True),
    ({"LANG": "en_US.UTF-8", "LC_MESSAGES": "ja_JP.UTF-8"}, "ja", True),
    ({"LC_ALL": "POSIX", "LANG": "en_US.UTF-8"}, "ja", False),
    ({"LC_ALL": "de_DE.UTF-8", "LC_MESSAGES": "ja_JP.UTF-8"}, "en", True),
]


class LanguageTest(unittest.TestCase):
    def setUp(self):
        self.drive = Drive()
        self.addCleanup(self.drive.close)
        # Installed as under a prefix: the catalogs' directory beside the
        # program's.
        shutil.copytree(CATALOGS, os.path.join(self.drive.root, "share", "locale"))

    def env(self, case):
        base = {"LC_ALL": None, "LANG": None, "LANGUAGE": None, "LC_MESSAGES": None}
        base.update(case)
        return self.drive.env(**base)

    def shown(self, language, utf8, name, *arguments):
        if language == "en":
            return english(name, *arguments)
        text = japanese(name, *arguments)
        return as_utf8(text) if utf8 else text

    def test_usage_banner_and_a_wrong_option(self):
        for case, language, utf8 in CASES + MORE_CASES:
            with self.subTest(case=case):
                env = self.env(case)
                status, out, err = self.drive.run("/h", env=env)
                self.assertEqual((status, out, err),
                                 (0, self.shown(language, utf8, "USAGE", b"ZEB.EXE"),
                                  self.shown(language, utf8, "BANNER", b"ZEB.EXE", b"1.01")))
                status, out, err = self.drive.run("/x", env=env)
                self.assertEqual(status, 1)
                self.assertEqual(err, self.shown(language, utf8, "BANNER", b"ZEB.EXE", b"1.01")
                                 + self.shown(language, utf8, "INVALID_OPTION", b"x"))

    def test_the_build_trees_program_finds_its_catalog(self):
        status, out, _ = self.drive.run("/h", env=self.env({"LANG": "en_US.UTF-8"}),
                                        program=os.path.join(BIN_DIR, "zeb"))
        self.assertEqual((status, out), (0, english("USAGE", b"zeb")))

    def test_without_its_catalog_the_program_speaks_japanese(self):
        bare = tempfile.mkdtemp(prefix="zeb-bare-")
        self.addCleanup(shutil.rmtree, bare, True)
        program = shutil.copy(self.drive.program, os.path.join(bare, "zeb"))
        status, out, _ = self.drive.run("/h", env=self.env({"LANG": "en_US.UTF-8"}),
                                        program=program)
        self.assertEqual((status, out), (0, as_utf8(japanese("USAGE", b"zeb"))))

    def test_a_check_run_its_count_prompt_and_link_list(self):
        site = tempfile.mkdtemp(prefix="zeb-site-")
        self.addCleanup(shutil.rmtree, site, True)
        for name in ("a.htm", "b.htm"):
            with open(os.path.join(site, name), "wb") as f:
                f.write(b"<HTML><BODY>%s</BODY></HTML>\n" % name.encode())
        server = SiteServer(site)
        self.addCleanup(server.stop)
        for pages in (["a.htm"], ["a.htm", "b.htm"]):
            settings = "SAVE_DIR = C:\\PAGES\n" + "".join(
                "@%s\nURL = %s\nSAVE_FILE = %s\n" % (p, server.url(p), p.upper()) for p in pages)
            checking = b"".join(now_checking(p, server.url(p)) for p in pages)
            for case, language, utf8 in CASES:
                with self.subTest(pages=len(pages), case=case):
                    shutil.rmtree(self.drive.host("PAGES"), ignore_errors=True)
                    self.drive.write("NET\\ZEB.INI", settings)
                    env = self.env(case)
                    env["PATH"] = BIN_DIR + ":/usr/bin:/bin"
                    status, out, err = self.drive.run("/c", env=env)
                    closing = (english_closing(len(pages)) if language == "en" else
                               japanese_closing(len(pages)))
                    if language == "ja" and utf8:
                        closing = as_utf8(closing)
                    self.assertEqual((status, out, err),
                                     (0, checking + closing,
                                      self.shown(language, utf8, "BANNER", b"ZEB.EXE", b"1.01")))
                    link = self.drive.read("PAGES\\ZEB_LINK.HTM")
                    title = (english("LINK_TITLE") if language == "en" else
                             b"<TITLE>" + japanese("LINK_LIST_TITLE") + b" by ZEB </TITLE>")
                    self.assertIn(title, link)

    def test_the_report_of_what_changed(self):
        # A changed line among ten: one line left out before it, four after.
        site = tempfile.mkdtemp(prefix="zeb-site-")
        self.addCleanup(shutil.rmtree, site, True)
        server = SiteServer(site)
        self.addCleanup(server.stop)
        page = os.path.join(site, "a.htm")

        def serve(lines, mtime):
            with open(page, "wb") as f:
                f.write(b"<HTML><BODY>%s</BODY></HTML>\n" % b"".join(b"<P>%s</P>\n" % line.encode()
                                                                   for line in lines))
            os.utime(page, (mtime, mtime))

        before = ["line %d" % i for i in range(10)]
        after = before[:3] + ["line three"] + before[4:]
        settings = "SAVE_DIR = C:\\PAGES\n@A\nURL = %s\nSAVE_FILE = A.HTM\n" % server.url("a.htm")
        change = ("  ... 1 %s left out ...\n  line 1\n  line 2\n- line 3\n+ line three\n"
                  "  line 4\n  line 5\n  ... 4 lines left out ...\n")
        for case, language, utf8 in CASES:
            with self.subTest(case=case):
                shutil.rmtree(self.drive.host("PAGES"), ignore_errors=True)
                self.drive.write("NET\\ZEB.INI", settings)
                env = self.env(case)
                env["PATH"] = BIN_DIR + ":/usr/bin:/bin"
                serve(before, 1700000000)
                self.assertEqual(self.drive.run("/c", env=env)[0], 0)
                serve(after, 1700000600)
                status, out, err = self.drive.run("/r", env=env)
                report = b"\nA\n(%s)\n" % server.url("a.htm").encode()
                if language == "en":
                    report += (change % "line").encode() + b"1 page was updated.\n"
                    title = b"<TITLE>What changed by ZEB </TITLE>"
                else:
                    count = japanese("UPDATED_COUNT", 1)
                    report += (change % "lines").encode() + (as_utf8(count) if utf8 else count)
                    title = "<TITLE>更新内容 by ZEB </TITLE>".encode()
                self.assertEqual((status, out, err), (0, report, b""))
                diff = self.drive.read("PAGES\\ZEB_DIFF.HTM")
                self.assertIn(title, diff)
                self.assertIn(b"<I>... 4 lines left out ...</I>", diff)

    def test_a_page_not_fetched_in_every_fetch_mode(self):
        site = tempfile.mkdtemp(prefix="zeb-site-")
        self.addCleanup(shutil.rmtree, site, True)
        with open(os.path.join(site, "a.htm"), "wb") as f:
            f.write(b"<HTML><BODY>a</BODY></HTML>\n")
        server = SiteServer(site)
        self.addCleanup(server.stop)
        gone = server.url("gone.htm")
        # A fetcher that takes one order a process, put beside the program:
        # each page then gets a fetcher of its own.
        one_order = os.path.join(self.drive.net, "httpget.exe")
        modes = (("many orders", "", False), ("a fetcher a page", "", True),
                 ("one at a time", "FETCH_AHEAD = 1\n", False))
        for mode, ahead, own in modes:
            if own:
                with open(one_order, "w") as f:
                    f.write('#!/bin/sh\n[ "$1" = --version ] && { echo httpget.exe; exit 0; }\n'
                            'exec "%s" "$@"\n' % os.path.join(BIN_DIR, "httpget.exe"))
                os.chmod(one_order, 0o755)
            elif os.path.exists(one_order):
                os.unlink(one_order)
            for case, language, utf8 in CASES:
                with self.subTest(mode=mode, case=case):
                    shutil.rmtree(self.drive.host("PAGES"), ignore_errors=True)
                    self.drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\nON_ERROR = CONTINUE\n"
                                     + ahead + "@A\nURL = %s\nSAVE_FILE = A.HTM\n" % server.url("a.htm")
                                     + "@Gone\nURL = %s\nSAVE_FILE = G.HTM\n" % gone)
                    env = self.env(case)
                    env["PATH"] = BIN_DIR + ":/usr/bin:/bin"
                    status, out, err = self.drive.run("/c", env=env)
                    if language == "en":
                        closing = english_closing(1)
                        failed = english("NOT_FETCHED", gone.encode())
                    else:
                        closing = japanese_closing(1)
                        failed = (japanese("FETCHER_FAILED_PAGE") + japanese("PAGES_NOT_FETCHED", 1)
                                  + japanese("PAGE_NOT_FETCHED", b"Gone", gone))
                        if utf8:
                            closing, failed = as_utf8(closing), as_utf8(failed)
                    self.assertEqual(status, 2, err)
                    self.assertTrue(out.endswith(closing), out)
                    self.assertIn(failed, err)

    def test_failures_and_their_hints(self):
        # A line the reader refuses; a directory on a drive not mapped,
        # after the line naming its variable.
        cases = [
            ("SAVE_DIR = C:\\PAGES\n@A\nURL = http://127.0.0.1:9/\nSAVE_FILE = A.HTM\n"
             "CHANGE = SOMETIMES\n",
             english("BAD_CHANGE"),
             japanese("BAD_CHANGE", b"CHANGE = SOMETIMES")),
            ("SAVE_DIR = D:\\PAGES\n@A\nURL = http://127.0.0.1:9/\nSAVE_FILE = A.HTM\n",
             english("DRIVE_NOT_ASSIGNED") + english("MKDIR_FAILED"),
             japanese("DRIVE_NOT_ASSIGNED", b"D", b"D") + japanese("MKDIR_FAILED", b"D:\\PAGES")),
        ]
        for settings, in_english, in_japanese in cases:
            self.drive.write("NET\\ZEB.INI", settings)
            for case, language, utf8 in CASES:
                with self.subTest(settings=settings, case=case):
                    env = self.env(case)
                    env["ZEB_HINTS"] = "1"
                    status, out, err = self.drive.run("/c", env=env)
                    said = (in_english + english("SETTINGS_READ_FAILED") if language == "en" else
                            in_japanese + japanese("SETTINGS_READ_FAILED"))
                    if language == "ja" and utf8:
                        said = as_utf8(said)
                    self.assertEqual(status, 3)
                    self.assertIn(said, err)

if __name__ == "__main__":
    main()
