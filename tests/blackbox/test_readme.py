"""The README's first watch list and cron line, run as written by a new
user: its commands taken from the README itself, in a fresh home, the
programs installed into ~/.local as the Install section says, a local
server in place of the example host."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import BIN_DIR, SOURCE_DIR, NginxServer, days_passed, expected, main  # noqa: E402

BUILD_DIR = os.path.dirname(BIN_DIR)
EXAMPLE_URL = "https://www.example.com/news.html"


def readme_section(title):
    with open(os.path.join(SOURCE_DIR, "README.md"), encoding="utf-8") as f:
        text = f.read()
    start = text.index("## " + title + "\n")
    end = text.index("\n## ", start + 1)
    return text[start:end]


def code_blocks(section):
    """The indented code blocks of a README section, in order, each
    without its indentation."""
    blocks = []
    for block in re.findall(r"(?:\n\n)((?:(?: {4,}\S[^\n]*|)\n)+)", section + "\n\n"):
        lines = [line for line in block.split("\n")]
        if not any(l.strip() for l in lines):
            continue
        indent = min(len(l) - len(l.lstrip()) for l in lines if l.strip())
        text = "\n".join(l[indent:] for l in lines).strip("\n")
        if text:
            blocks.append(text + "\n")
    return blocks


class ReadmeTest(unittest.TestCase):
    def test_the_first_watch_list_and_the_cron_line_work_as_written(self):
        section = readme_section("First watch list")
        make_drive, settings, check = code_blocks(section)
        cron_section = readme_section("Checking every day from cron")
        cron = [b for b in code_blocks(cron_section) if b.startswith("0 7 * * * ")]
        self.assertEqual(len(cron), 1, cron_section)
        cron = cron[0]
        # No variable to set first: C: is where the settings file is.
        self.assertNotIn("ZEB_DRIVE_C", make_drive + check + cron)
        self.assertIn("SAVE_DIR", settings)
        self.assertIn("CHANGE = CONTENT", settings)
        self.assertIn("ON_ERROR = CONTINUE", settings)
        self.assertIn("zeb /c", check)
        self.assertTrue(cron.startswith("0 7 * * * "), cron)
        self.assertIn("/r", cron)

        home = tempfile.mkdtemp(prefix="zeb-home-")
        self.addCleanup(shutil.rmtree, home, True)
        site = tempfile.mkdtemp(prefix="zeb-site-")
        self.addCleanup(shutil.rmtree, site, True)
        with open(os.path.join(site, "news.html"), "w") as f:
            f.write("<HTML><BODY><P>Today's news</P></BODY></HTML>\n")
        server = NginxServer(site)
        self.addCleanup(server.stop)

        # Installed as the Install section says.
        install = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix",
                                  os.path.join(home, ".local")], capture_output=True)
        self.assertEqual(install.returncode, 0, install.stderr)
        env = {"HOME": home, "LANG": "C.UTF-8",
               "PATH": os.path.join(home, ".local", "bin") + ":/usr/bin:/bin"}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]

        def shell(script, stdin=b""):
            return subprocess.run(["bash", "-c", script], env=env, input=stdin,
                                  capture_output=True, timeout=60)

        # Step 1 makes the directory; step 2's file goes where it says.
        done = shell(make_drive)
        self.assertEqual(done.returncode, 0, done.stderr)
        path = re.search(r"`(~/zeb/zeb\.ini)`", section).group(1).replace("~", home)
        with open(path, "w", encoding="utf-8") as f:
            f.write(settings.replace(EXAMPLE_URL, server.url("news.html")))
        # Step 3 in a shell of its own: nothing of step 1 carries over.
        done = shell(check, stdin=b"q")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(expected("UPDATED_COUNT", 1).decode("cp932"), done.stdout.decode("utf-8"))
        self.assertTrue(os.path.exists(os.path.join(home, "zeb", "PAGES", "NEWS.HTM")))

        # Step 4's views, each in a browser that shows the report as text.
        step = section[section.index("**View**"):]
        views = re.findall(r"`(zeb\s+/[a-z])`", re.sub(r"\s+", " ", step))
        self.assertEqual(sorted(v.split()[1] for v in views), ["/a", "/d", "/n", "/w"])
        for view in views:
            done = shell("cd ~/zeb && ZEB_BROWSER='w3m -dump' " + view)
            self.assertEqual(done.returncode, 0, (view, done.stderr))
            self.assertIn("Example news", done.stdout.decode("utf-8"), view)

        # The cron line, from cron's own environment: nothing when nothing
        # changed; the change when one came.
        command = cron[len("0 7 * * * "):]
        cron_env = {"HOME": home, "PATH": "/usr/bin:/bin", "SHELL": "/bin/sh"}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                cron_env[key] = os.environ[key]
        run = lambda env: subprocess.run(["/bin/sh", "-c", command], env=env,
                                         stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
        done = run(cron_env)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, b"", b""))
        with open(os.path.join(site, "news.html"), "w") as f:
            f.write("<HTML><BODY><P>Tomorrow's news</P></BODY></HTML>\n")
        os.utime(os.path.join(site, "news.html"), (2000000000, 2000000000))
        # The next morning: the page is due again.
        days_passed(path, 1)
        done = run(cron_env)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertIn("- Today's news\n+ Tomorrow's news\n", done.stdout.decode("utf-8"))


if __name__ == "__main__":
    main()
