#!/usr/bin/env python3
"""Time from the launcher's start to the first paint: the real page against
the shell's small test page, five starts each, taken in turn; prints the
medians and their ratio. Needs a test build (automation), Xvfb and
WebKitWebDriver.

    bench/page_paint.py <launcher built with -DARVOLET_AUTOMATION=ON>
"""

import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "lib", "shell"))
from page_window_test import Window  # noqa: E402


def paint(launcher, args):
    w = Window(launcher, args)
    try:
        return w.first_paint()
    finally:
        w.close()


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    launcher = os.path.abspath(sys.argv[1])
    times = {"page": [], "shell-test": []}
    for _ in range(5):
        times["page"].append(paint(launcher, []))
        times["shell-test"].append(paint(launcher, ["--page=shell-test/index.html"]))
    for name, t in times.items():
        print("%-10s median %.3f s  (%s)" % (name, statistics.median(t), " ".join("%.3f" % x for x in t)))
    print("ratio %.2f" % (statistics.median(times["page"]) / statistics.median(times["shell-test"])))


if __name__ == "__main__":
    main()
