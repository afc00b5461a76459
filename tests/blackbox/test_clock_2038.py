"""The clock past 2038-01-19, when the 32-bit seconds since 1970 wrap: the
date text stays right and 32-bit differences stay right. The programs run
under libfaketime with the clock set to 2040."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (BIN_DIR, FETCH_FAILED, NOTHING_DUE, Drive, banner, clock_moved,  # noqa: E402
                     main)

FAKE_NOW = 2214142200  # 2040-02-29 15:30:00 UTC


def under_2040(env):
    """The command prefix and environment that run a program at FAKE_NOW."""
    return [], clock_moved(env, "@2040-02-29 15:30:00")


class Clock2038Test(unittest.TestCase):
    def test_run_clock_wraps_and_its_date_does_not(self):
        env = dict(os.environ, TZ="UTC0", ZEB_EXPECT_PAST_2038="1")
        prefix, env = under_2040(env)
        proc = subprocess.run(
            prefix + [os.path.join(BIN_DIR, "zeb_test"), "--gtest_filter=RunClock.*"],
            env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stdout.decode(errors="replace"))
        self.assertIn(b"[  PASSED  ] 1 test", proc.stdout)

    def test_intervals_are_judged_across_the_wrap(self):
        # !LAST_CHECK holds 32 bits: the check of a minute ago is written as
        # the wrapped value, and the page is not due; the check of 31 days
        # ago makes it due (its fetch then fails, no fetcher being there).
        cases = [(60, False), (31 * 86400, True)]
        with Drive() as drive:
            empty = drive.host("EMPTY")
            os.makedirs(empty)
            prefix, env = under_2040(drive.env(PATH=empty + ":/usr/bin:/bin"))
            for ago, due in cases:
                with self.subTest(ago=ago):
                    last_check = (FAKE_NOW - ago) & 0xFFFFFFFF
                    drive.write("NET\\ZEB.INI",
                                "SAVE_DIR = C:\\PAGES\n@News\n"
                                "URL = http://127.0.0.1:9/news.htm\nSAVE_FILE = NEWS.HTM\n"
                                "INTERVAL = 30\n!LAST_CHECK = %08X\n" % last_check)
                    proc = subprocess.run(prefix + [drive.program, "/c"], cwd=drive.root,
                                          env=env, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, timeout=60)
                    self.assertEqual(proc.returncode, 3 if due else 0)
                    if due:
                        self.assertTrue(proc.stderr.endswith(FETCH_FAILED), proc.stderr)
                    else:
                        self.assertEqual((proc.stdout, proc.stderr),
                                         (NOTHING_DUE, banner()))


if __name__ == "__main__":
    main()
