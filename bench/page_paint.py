#!/usr/bin/env python3
"""Start-up paint as a player sees it: a Release launcher on a fresh data
folder, from its exec until the first heading of the page is on screen,
against a bare WebKitGTK window showing the same heading in a system font,
taken in turn in the same run under Xvfb (a new display and data folder for
each start). Prints both medians of nine starts, when the windows were up,
their ratio, and the weight of the page build when its folder is given.

    bench/page_paint.py <Release launcher> <paint_watch> <page_paint_reference> [page build folder]

bench/run.sh paint builds the three programs and runs it.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "lib", "shell"))
from window_test import start_xvfb  # noqa: E402

RUNS = 9
# Pixels of the text colour that make a heading (the large title alone has
# several thousand; the window's hairlines and small captions have none).
TEXT_PIXELS = 1500


def fresh_env(home):
    env = dict(os.environ)
    env.update({
        "HOME": home,
        "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(home, "runtime"),
        "LIBGL_ALWAYS_SOFTWARE": "1",
        "NO_AT_BRIDGE": "1",
        "GDK_BACKEND": "x11",
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    return env


def start(watch, program):
    """(window up, text shown) in seconds from the program's exec."""
    home = tempfile.mkdtemp(prefix="arvolet-paint-")
    env = fresh_env(home)
    xvfb, env["DISPLAY"] = start_xvfb(env)
    try:
        out = subprocess.run([watch, str(TEXT_PIXELS), program], env=env, capture_output=True, text=True,
                             timeout=120)
        words = out.stdout.split()
        if out.returncode != 0 or len(words) != 4:
            sys.exit("%s: no text on screen (%s %s)" % (program, out.stdout.strip(), out.stderr.strip()[-400:]))
        return float(words[1]), float(words[3])
    finally:
        xvfb.terminate()
        xvfb.wait(10)
        shutil.rmtree(home, ignore_errors=True)


def page_weight(folder):
    kinds = {}
    for root, _, names in os.walk(folder):
        for n in names:
            ext = os.path.splitext(n)[1] or n
            kinds[ext] = kinds.get(ext, 0) + os.path.getsize(os.path.join(root, n))
    total = sum(kinds.values())
    parts = ", ".join("%s %d" % (k, v) for k, v in sorted(kinds.items(), key=lambda kv: -kv[1]))
    return "page build: %d bytes (%s)" % (total, parts)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    launcher, watch, reference = (os.path.abspath(a) for a in sys.argv[1:4])
    runs = {"launcher": [], "reference": []}
    for i in range(RUNS):
        runs["launcher"].append(start(watch, launcher))
        runs["reference"].append(start(watch, reference))
        print("start %d: launcher %.3f s, reference %.3f s" % (i + 1, runs["launcher"][-1][1], runs["reference"][-1][1]),
              flush=True)
    for name, got in runs.items():
        text = [t for _, t in got]
        print("%-9s text median %.3f s, window median %.3f s  (text: %s)"
              % (name, statistics.median(text), statistics.median(w for w, _ in got),
                 " ".join("%.3f" % t for t in text)))
    ratio = statistics.median(t for _, t in runs["launcher"]) / statistics.median(t for _, t in runs["reference"])
    print("ratio %.2f" % ratio)
    if len(sys.argv) == 5:
        print(page_weight(sys.argv[4]))


if __name__ == "__main__":
    main()
