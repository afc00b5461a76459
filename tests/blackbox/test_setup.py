"""scripts/setup on a Debian without sudo, run by a user who is not root:
it says what root is to run, and fails, rather than "sudo: command not
found". A stand-in dpkg-query reports every package missing."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import SOURCE_DIR, main  # noqa: E402


class SetupTest(unittest.TestCase):
    @unittest.skipUnless(os.geteuid() == 0 and shutil.which("setpriv"),
                         "needs root to run it as another user")
    def test_without_root_and_without_sudo_it_says_what_to_run(self):
        bin_dir = tempfile.mkdtemp(prefix="zeb-setup-")
        self.addCleanup(shutil.rmtree, bin_dir, True)
        os.chmod(bin_dir, 0o755)
        with open(os.path.join(bin_dir, "dpkg-query"), "w") as f:
            f.write("#!/bin/sh\nexit 1\n")
        os.chmod(os.path.join(bin_dir, "dpkg-query"), 0o755)
        # A copy the other user can read wherever the sources lie.
        setup = os.path.join(bin_dir, "setup")
        shutil.copy(os.path.join(SOURCE_DIR, "scripts", "setup"), setup)
        os.chmod(setup, 0o755)
        # A PATH in which no sudo can be found.
        path = bin_dir + ":/usr/bin:/bin"
        if any(os.path.exists(os.path.join(d, "sudo")) for d in ("/usr/bin", "/bin")):
            self.skipTest("this machine has sudo")
        done = subprocess.run(["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                               "env", "-i", "PATH=" + path, "bash", setup, "run"],
                              cwd=bin_dir, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("run as root:", done.stderr)
        self.assertIn("su -c 'apt-get update && apt-get install -y --no-install-recommends "
                      "libcurl4 ", done.stderr)
        self.assertNotIn("command not found", done.stderr)


if __name__ == "__main__":
    main()
