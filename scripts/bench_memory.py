#!/usr/bin/env python3
"""Runs a command and prints its seconds, its peak resident size and its
peak private memory in KB: the resident memory no other process shares
(anonymous and private dirty pages, from /proc/PID/smaps_rollup), which
is what a run costs the machine; shared library code is not in it.
Sampled every 5 ms; the command's output is thrown away."""

import subprocess
import sys
import time


def private_kb(pid):
    fields = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                key, _, value = line.partition(":")
                parts = value.split()
                if parts and parts[-1] == "kB":
                    fields[key] = int(parts[0])
    except OSError:
        return 0, 0
    # Anonymous pages are private whether dirty or not; a private dirty
    # page of a file (relocated data) is the process's own too.
    private = max(fields.get("Anonymous", 0), fields.get("Private_Dirty", 0))
    return fields.get("Rss", 0), private


start = time.monotonic()
proc = subprocess.Popen(sys.argv[1:], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
peak_rss = peak_private = 0
while proc.poll() is None:
    rss, private = private_kb(proc.pid)
    peak_rss, peak_private = max(peak_rss, rss), max(peak_private, private)
    time.sleep(0.005)
print("%.2f %d %d" % (time.monotonic() - start, peak_rss, peak_private))
