"""A run that updates more pages than a 16-bit count holds: every page is
stored, counted and listed, and the run ends as one with updates does."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zebtest import (Drive, banner, closing_counts, install_quick_fetcher, main)  # noqa: E402

PAGES = 32770


class ManyUpdatesTest(unittest.TestCase):
    def test_more_updates_than_a_16_bit_count(self):
        drive = Drive()
        self.addCleanup(drive.close)
        bin_dir = os.path.join(drive.root, "BIN")
        install_quick_fetcher(bin_dir)
        drive.write("NET\\ZEB.INI", "SAVE_DIR = C:\\PAGES\nFETCH_AHEAD = 64\n" + "".join(
            "@Page %d\nURL = http://p%d.example/p.htm\nSAVE_FILE = P%d.HTM\n" % (i, i % 64, i)
            for i in range(PAGES)))
        env = drive.env(PATH=bin_dir + ":/usr/bin:/bin",
                        FETCH_LAST_MODIFIED="Mon, 01 Apr 2024 00:00:00 GMT")
        status, out, err = drive.run("/c", env=env, timeout=1200)
        self.assertEqual((status, err), (0, banner()))
        self.assertTrue(out.endswith(closing_counts(PAGES)), out[-300:])
        self.assertEqual(len(os.listdir(drive.host("PAGES"))), PAGES + 3)  # and the three reports
        listed = drive.read("PAGES\\ZEB_NEW.HTM")
        self.assertEqual(listed.count(b"<A HREF=\"./P"), PAGES)
        self.assertTrue(listed.endswith(b"</BODY>\r\n</HTML>\r\n"), listed[-100:])


if __name__ == "__main__":
    main()
