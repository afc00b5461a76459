"""The ESEWWW.EXE bridge: the DOS path of its file:/// URL mapped to the
host file, and the browser it replaces itself with."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import BIN_DIR, install_stand_in, main  # noqa: E402

BRIDGE = os.path.join(BIN_DIR, "ESEWWW.EXE")


def recorder(directory, name, status=5):
    """The stand-in browser as a program called name that ends with status.
    Returns its record, which read() gives as its name and its arguments,
    one a line."""
    program = install_stand_in("browser", directory, name)
    with open(program + ".status", "w") as f:
        f.write("%d\n" % status)
    return program + ".args"


def read(record):
    with open(record, "rb") as f:
        lines = f.read().split(b"\n")
    return b"\n".join([os.path.basename(lines[0])] + lines[2:])


class BridgeTest(unittest.TestCase):
    def setUp(self):
        # A drive root with a blank and a '#', which a URL must escape.
        self.base = tempfile.mkdtemp(prefix="zeb-bridge-")
        self.addCleanup(shutil.rmtree, self.base, True)
        self.root = os.path.join(self.base, "drive c#1")
        os.makedirs(os.path.join(self.root, "Pages"))
        with open(os.path.join(self.root, "Pages", "zeb_link.htm"), "wb") as f:
            f.write(b"<HTML></HTML>\r\n")
        self.file_url = "file://" + self.base + "/drive%20c%231/Pages/zeb_link.htm"
        self.tools = os.path.join(self.base, "tools")
        os.makedirs(self.tools)

    def run_bridge(self, *args, **env):
        full_env = {"PATH": self.tools, "ZEB_DRIVE_C": self.root, "LC_ALL": "C"}
        full_env.update(env)
        proc = subprocess.run([BRIDGE, *args], env=full_env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=30)
        return proc.returncode, proc.stdout, proc.stderr

    def test_zeb_browser_gets_the_host_url_last(self):
        record = recorder(self.base, "viewer", status=5)
        command = "  %s  -x   --flag " % os.path.join(self.base, "viewer")
        # The DOS path's letter case is resolved to the host file's.
        status, _, err = self.run_bridge("file:///C:/PAGES/ZEB_LINK.HTM", ZEB_BROWSER=command)
        self.assertEqual((status, err), (5, b""))
        self.assertEqual(read(record), ("viewer\n-x\n--flag\n%s\n" % self.file_url).encode())

    def test_first_known_browser_on_path(self):
        # w3m is told that host file names are Shift_JIS, as ZEB stores them.
        cases = [(["elinks", "lynx", "w3m"], "w3m", "-o\nsystem_charset=SJIS\n"),
                 (["elinks", "lynx"], "lynx", ""), (["elinks"], "elinks", "")]
        for present, chosen, options in cases:
            with self.subTest(present=present):
                shutil.rmtree(self.tools)
                records = {name: recorder(self.tools, name, status=3) for name in present}
                status, _, err = self.run_bridge("file:///C:/PAGES/ZEB_LINK.HTM",
                                                 ZEB_BROWSER=" ")
                self.assertEqual((status, err), (3, b""))
                self.assertEqual(read(records[chosen]),
                                 ("%s\n%s%s\n" % (chosen, options, self.file_url)).encode())
                for name in present:
                    if name != chosen:
                        self.assertFalse(os.path.exists(records[name]))

    def test_refusals(self):
        cases = [
            ("no browser", ["file:///C:/PAGES/ZEB_LINK.HTM"], {},
             b"ESEWWW.EXE: no text browser found"),
            ("browser command fails", ["file:///C:/PAGES/ZEB_LINK.HTM"],
             {"ZEB_BROWSER": "/nonexistent/viewer"}, b"ESEWWW.EXE: cannot start"),
            ("no argument", [], {}, b"usage: ESEWWW.EXE"),
            ("two arguments", ["file:///C:/A.HTM", "x"], {}, b"usage: ESEWWW.EXE"),
            ("not a file URL", ["http://127.0.0.1/"], {}, b"usage: ESEWWW.EXE"),
            ("no such drive", ["file:///Q:/A.HTM"], {}, b"ESEWWW.EXE: file:///Q:/A.HTM"),
        ]
        for name, args, env, message in cases:
            with self.subTest(name):
                status, out, err = self.run_bridge(*args, **env)
                self.assertNotEqual(status, 0)
                self.assertEqual(out, b"")
                self.assertTrue(err.startswith(message), err)
                self.assertEqual(err.count(b"\n"), 1, err)


if __name__ == "__main__":
    main()
