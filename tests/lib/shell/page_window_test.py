#!/usr/bin/env python3
"""The real page in the real window under Xvfb, driven by WebKitWebDriver.

Checks that every file of the page build is served byte for byte with its
content type and the content security policy, that the policy refuses an
inline script, and the computed layout of a few contract classes at the
window's default and minimum size; saves screenshots for people to look at.

    page_window_test.py <launcher> <page build folder> <screenshot folder>
"""

import base64
import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import fail, shut_down, start_driver, start_xvfb, test_env  # noqa: E402

CSP = ("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
       "img-src 'self' data: blob: https:; font-src 'self' data:; connect-src 'self'; "
       "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")

TYPES = {".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml",
         ".woff2": "application/font-woff", ".woff": "application/font-woff"}


class Window:
    """Xvfb, the driver and one launcher session, ended in reverse order."""

    def __init__(self, launcher, args=()):
        self.home = tempfile.mkdtemp(prefix="arvolet-page-")
        self.env = test_env(self.home)
        xvfb, self.env["DISPLAY"] = start_xvfb(self.env)
        self.procs = [xvfb]
        self.driver = start_driver(self.env, self.procs)
        self.started = time.time()
        self.driver.start(launcher, list(args))

    def wait(self, script, seconds=60, what="the page"):
        deadline = time.time() + seconds
        while time.time() < deadline:
            value = self.driver.script(script)
            if value:
                return value
            time.sleep(0.1)
        fail("%s did not get ready" % what)

    def first_paint(self):
        """Seconds from the session's start to the page's first paint."""
        at = self.wait("""
            const p = performance.getEntriesByType('paint');
            return p.length ? performance.timeOrigin + p[0].startTime : null;""", what="the first paint")
        return at / 1000 - self.started

    def close(self):
        shut_down(self.driver, self.procs, self.home)


def check_files(driver, dist):
    files = []
    for root, _, names in os.walk(dist):
        for n in names:
            files.append("/" + os.path.relpath(os.path.join(root, n), dist).replace(os.sep, "/"))
    driver.script("""
        window.__files = null;
        const paths = %s;
        Promise.all(paths.map(async (p) => {
          const r = await fetch(p);
          const bytes = new Uint8Array(await r.arrayBuffer());
          let text = '';
          for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
          return [p, r.status, r.headers.get('content-type'), r.headers.get('content-security-policy'), btoa(text)];
        })).then((r) => (window.__files = r), (e) => (window.__files = String(e)));
        return null;""" % json.dumps(files))
    deadline = time.time() + 60
    got = None
    while time.time() < deadline and not got:
        got = driver.script("return window.__files;")
        time.sleep(0.1)
    if not isinstance(got, list):
        fail("fetching the page files: %s" % got)
    for path, status, ctype, csp, b64 in got:
        with open(os.path.join(dist, path[1:]), "rb") as f:
            want = f.read()
        ext = os.path.splitext(path)[1]
        if status != 200 or base64.b64decode(b64) != want:
            fail("%s: status %s, %d bytes, expected the build's %d bytes"
                 % (path, status, len(base64.b64decode(b64)), len(want)))
        if ctype != TYPES.get(ext):
            fail("%s: content type %r, expected %r" % (path, ctype, TYPES.get(ext)))
        if csp != CSP:
            fail("%s: content security policy %r" % (path, csp))
    missing = driver.script("return fetch('/no-such-file.js').then(r => [r.status, r.headers.get('content-type')]);")
    print("%d page files served as built" % len(got))
    return missing


def check_policy(driver):
    answer = driver.script("""
        return fetch('/__ipc/no_such_command', {method: 'POST', body: '{}'})
          .then(async (r) => [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy'),
                              await r.text()]);""")
    if answer != [400, "text/plain; charset=utf-8", CSP, "неизвестная команда «no_such_command»"]:
        fail("an error answer: %s" % answer)
    driver.script("""
        window.__inline = 'not run';
        const s = document.createElement('script');
        s.textContent = "window.__inline = 'ran'";
        document.head.appendChild(s);
        return null;""")
    time.sleep(0.3)
    if driver.script("return window.__inline;") != "not run":
        fail("an inline script ran despite the policy")


PROBE = """
  document.getElementById('probe')?.remove();
  const probe = document.createElement('div');
  probe.id = 'probe';
  probe.className = 'shell';
  probe.setAttribute('style', 'position: fixed; inset: 0; z-index: 5000');
  probe.innerHTML = '<div class="topbar"></div><div class="stage"><div class="hero">' +
    '<h1 class="hero-title">Сборка</h1></div><div class="side"></div></div><div class="ticker"></div>' +
    '<div class="dock"><div class="cell"></div><div class="cell"></div><div class="cell"></div>' +
    '<div class="cell"></div><div class="cell"></div></div>';
  document.body.appendChild(probe);
  const css = (sel, prop) => getComputedStyle(probe.querySelector(sel))[prop];
  const result = {
    ink: getComputedStyle(document.documentElement).getPropertyValue('--ink').trim(),
    acid: getComputedStyle(document.documentElement).getPropertyValue('--acid').trim(),
    topbar: css('.topbar', 'height'),
    dock: css('.dock', 'gridTemplateColumns'),
    dockHeight: css('.dock', 'height'),
    stage: css('.stage', 'gridTemplateColumns'),
    title: css('.hero-title', 'fontSize'),
    inner: [innerWidth, innerHeight],
  };
  probe.remove();
  return result;
"""


def check_layout(driver, width, height):
    got = driver.script(PROBE)
    if got["inner"] != [width, height]:
        fail("page size %s, expected %dx%d" % (got["inner"], width, height))
    fixed = 230 + 150 + 64 + 236
    title = max(36, min(92, min(width * 0.066, height * 0.11)))
    want = {
        "ink": "#0c0c0d", "acid": "#d4ff3c", "topbar": "44px", "dockHeight": "84px",
        "dock": "230px 150px %dpx 64px 236px" % (width - fixed),
        "stage": "%dpx 320px" % (width - 320),
    }
    for key, value in want.items():
        if got[key] != value:
            fail("at %dx%d %s is %r, expected %r" % (width, height, key, got[key], value))
    if abs(float(got["title"][:-2]) - title) > 0.05:
        fail("at %dx%d the hero title is %s, expected %.2fpx" % (width, height, got["title"], title))
    print("layout at %dx%d: %s" % (width, height, json.dumps(got)))


def main():
    if len(sys.argv) != 4:
        fail(__doc__)
    launcher, dist, shots = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    os.makedirs(shots, exist_ok=True)
    w = Window(launcher)
    try:
        d = w.driver
        w.wait("return document.readyState === 'complete' && document.fonts.status === 'loaded' && "
               "!!document.querySelector('#root > *');")
        time.sleep(1.2)  # the entrance animations
        with open(os.path.join(shots, "page-1120x700.png"), "wb") as f:
            f.write(d.screenshot())
        missing = check_files(d, dist)
        if missing != [404, "text/plain; charset=utf-8"]:
            fail("an unknown file: %s" % missing)
        check_policy(d)
        check_layout(d, 1120, 700)

        d.call("POST", "/session/%s/window/rect" % d.session, {"width": 920, "height": 600})
        w.wait("return innerWidth === 920 && innerHeight === 600;", 10, "the smaller window")
        check_layout(d, 920, 600)
        time.sleep(0.5)
        with open(os.path.join(shots, "page-920x600.png"), "wb") as f:
            f.write(d.screenshot())
        print("screenshots: " + os.path.abspath(shots))
        print("PASS")
    finally:
        w.close()


if __name__ == "__main__":
    main()
