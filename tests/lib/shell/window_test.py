#!/usr/bin/env python3
"""The real window under Xvfb, driven by WebKitWebDriver.

Starts its own Xvfb and WebKitWebDriver, has the driver start the launcher
with --automation under a temporary HOME and XDG folders, waits for the
embedded test page to finish its calls through the bridge, checks their
outcome, and saves a screenshot of the window for people to look at.
A missing Xvfb or driver is a failure, never a skip.

    window_test.py <launcher> <screenshot.png>
"""

import base64
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request


# The settings a fresh test home starts with.
SETTINGS_TEXT = '{\n  "packUrl": ""\n}'


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


class Driver:
    """Just enough of the WebDriver protocol: sessions, scripts, screenshots."""

    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as resp:
                return json.loads(resp.read() or b"{}").get("value")
        except urllib.error.HTTPError as e:
            fail("%s %s: %s %s" % (method, path, e.code, e.read().decode(errors="replace")))

    def start(self, binary, args=()):
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": binary, "args": ["--automation", *args]}}}}
        self.session = self.call("POST", "/session", caps, timeout=90)["sessionId"]

    def script(self, source):
        return self.call("POST", "/session/%s/execute/sync" % self.session, {"script": source, "args": []})

    def rect(self):
        return self.call("GET", "/session/%s/window/rect" % self.session)

    def screenshot(self):
        return base64.b64decode(self.call("GET", "/session/%s/screenshot" % self.session))

    def stop(self):
        if self.session:
            try:
                self.call("DELETE", "/session/" + self.session, timeout=20)
            except SystemExit:
                pass


class Elsewhere(http.server.BaseHTTPRequestHandler):
    """A page outside the app origin."""

    def do_GET(self):
        body = b"<p>elsewhere</p>"
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, proc, seconds):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if proc.poll() is not None:
            fail("WebKitWebDriver ended early with status %d" % proc.returncode)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        except OSError:
            time.sleep(0.1)
    fail("WebKitWebDriver does not listen on port %d" % port)


def start_xvfb(env):
    xvfb = shutil.which("Xvfb")
    if not xvfb:
        fail("Xvfb is not installed (scripts/setup.sh installs it)")
    read_fd, write_fd = os.pipe()
    proc = subprocess.Popen([xvfb, "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as r:
        display = r.readline().strip()
    if not display:
        proc.kill()
        fail("Xvfb did not start")
    return proc, ":" + display


def test_env(home):
    """The launcher's environment below `home`: its own data, config, cache
    and runtime folders, software GL on X11, and a data folder whose
    settings hold no pack address, so nothing the page calls reaches the
    network."""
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
        "ASAN_OPTIONS": "detect_leaks=0",
        "UBSAN_OPTIONS": "print_stacktrace=1",
    })
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    data_dir = os.path.join(env["XDG_DATA_HOME"], "com.brakmoor.arvolet")
    os.makedirs(data_dir)
    with open(os.path.join(data_dir, "settings.json"), "w") as f:
        f.write(SETTINGS_TEXT)
    return env


def start_driver(env, procs, quiet=True):
    """Starts WebKitWebDriver on a free port (added to `procs` at once, so
    that shut_down ends it) and waits until it listens; gives its Driver."""
    driver_bin = shutil.which("WebKitWebDriver")
    if not driver_bin:
        fail("WebKitWebDriver is not installed (package webkit2gtk-driver, scripts/setup.sh)")
    port = free_port()
    out = subprocess.DEVNULL if quiet else None
    proc = subprocess.Popen([driver_bin, "--port=%d" % port], env=env, stdout=out, stderr=out)
    procs.append(proc)
    wait_port(port, proc, 20)
    return Driver(port)


def shut_down(driver, procs, home):
    """Ends the driver's session (when there is one), then the processes
    newest first, each with its standard input closed (a fake server ends
    on that) and a kill when it outlives ten seconds, then the home folder."""
    try:
        if driver:
            driver.stop()
    finally:
        for proc in reversed(procs):
            if proc.stdin:
                proc.stdin.close()
            proc.terminate()
            try:
                proc.wait(10)
            except subprocess.TimeoutExpired:
                proc.kill()
        shutil.rmtree(home, ignore_errors=True)


def check(results, name, predicate, what):
    r = results.get(name)
    if r is None or not predicate(r):
        fail("%s: expected %s, got %s" % (name, what, json.dumps(r, ensure_ascii=False)))


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    launcher, shot_path = os.path.abspath(sys.argv[1]), sys.argv[2]
    home = tempfile.mkdtemp(prefix="arvolet-window-")
    # A data folder with content: start-up must leave it as it is. No pack
    # address, so no command of the page reaches the network.
    env = test_env(home)
    data_dir = os.path.join(env["XDG_DATA_HOME"], "com.brakmoor.arvolet")
    settings_text = SETTINGS_TEXT
    xvfb, env["DISPLAY"] = start_xvfb(env)
    procs = [xvfb]
    driver = None
    try:
        driver = start_driver(env, procs, quiet=False)
        # Test builds embed the shell's own test page beside the real one.
        driver.start(launcher, ["--page=shell-test/index.html"])

        state = None
        deadline = time.time() + 60
        while time.time() < deadline:
            state = driver.script("return window.__shellTest || null;")
            if state and state.get("done"):
                break
            time.sleep(0.25)
        if not state or not state.get("done"):
            fail("the test page did not finish: %s" % json.dumps(state, ensure_ascii=False))
        if "failure" in state:
            fail("the test page failed: " + state["failure"])

        os.makedirs(os.path.dirname(os.path.abspath(shot_path)), exist_ok=True)
        with open(shot_path, "wb") as f:
            f.write(driver.screenshot())
        print("screenshot: " + os.path.abspath(shot_path))

        results = state["results"]
        print(json.dumps(results, ensure_ascii=False, indent=1))
        check(results, "getSettings", lambda r: r["ok"] and r["value"].get("packUrl") == "",
              "the stored settings")
        check(results, "systemInfo", lambda r: r["ok"] and r["value"].get("launcherVersion") == "0.2.1",
              "launcherVersion 0.2.1")
        check(results, "loadPack", lambda r: r["ok"] and r["value"].get("index") is None
              and str(r["value"].get("error", "")).startswith("Укажи адрес"), "no pack URL yet")
        check(results, "raw", lambda r: not r["ok"] and "ожидался файл" not in r["error"]
              and "нет заголовка" not in r["error"], "the raw body with both headers reaching the command")
        check(results, "unknown", lambda r: not r["ok"] and r["error"] == "неизвестная команда «no_such_command»",
              "the not-found text")
        check(results, "refused", lambda r: not r["ok"] and "plugin:dialog|save" in r["error"], "a refusal")
        check(results, "notJson", lambda r: r["status"] == 400 and "не JSON" in r["error"], "400 for a bad body")
        check(results, "version", lambda r: r["ok"] and r["value"] == "0.2.1", "0.2.1")
        check(results, "event", lambda r: r["ok"] and r["value"].get("text") == "привет", "the event's payload")

        # Leaving the app origin is refused: a dropped file would navigate to
        # file://, a link to a web page; the page stays as it is. The web page
        # is a real one on 127.0.0.1, so only the refusal keeps it out.
        elsewhere = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Elsewhere)
        threading.Thread(target=elsewhere.serve_forever, daemon=True).start()
        dropped = os.path.join(home, "dropped.txt")
        with open(dropped, "w") as f:
            f.write("dropped")
        for target in ("file://" + dropped, "http://127.0.0.1:%d/" % elsewhere.server_address[1]):
            driver.script("window.location.href = %s; return null;" % json.dumps(target))
            time.sleep(1)
            where = driver.script("return [window.location.href, !!window.__shellTest];")
            if where != ["app://localhost/shell-test/index.html", True]:
                fail("navigating to %s left the page: %s" % (target, where))
        elsewhere.shutdown()

        rect = driver.rect()
        if (rect["width"], rect["height"]) != (1120, 700):
            fail("window size %dx%d, expected 1120x700" % (rect["width"], rect["height"]))

        with open(os.path.join(data_dir, "settings.json")) as f:
            if os.listdir(data_dir) != ["settings.json"] or f.read() != settings_text:
                fail("start-up changed the data folder: %s" % os.listdir(data_dir))
        print("PASS")
    finally:
        shut_down(driver, procs, home)


if __name__ == "__main__":
    main()
