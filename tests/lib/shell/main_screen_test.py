#!/usr/bin/env python3
"""The main screen and Play in the real window, against the real backend.

A whole offline pack (written by pack_fixture_writer, its client jar the
stand-in game) is served by a throttled static server on 127.0.0.1, a game
server's status by a server-list-ping responder. The page is used as a
player would: it is read, a nickname typed and "Играть" clicked through
WebDriver. The first run ends with a non-zero code; the second is closed
with "Закрыть игру". Prints the measures (start to loaded pack, median of
five starts; the page's frame times while a download updates the dock) and
saves screenshots.

    main_screen_test.py <launcher> <pack_fixture_writer> <game jar> <screenshot folder>
"""

import functools
import http.server
import json
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_test import fail, shut_down, start_driver, start_xvfb, test_env  # noqa: E402

EXTRA_BYTES = 6 * 1024 * 1024
THROTTLE_BYTES_PER_S = 2 * 1024 * 1024
EXIT_CODE = 3
# The stand-in game's script, read from a system property; the settings'
# JVM options are split at white space, so spaces are written as escapes.
# The game runs until the test makes the file it waits for.
SCRIPT = ("out=[main/INFO]:\\x20Fake\\x20game\\x20ready\\n;"
          "err=[Render\\x20thread/ERROR]:\\x20Fake\\x20crash\\n;"
          "wait-file=%s;exit=%d")
ERROR_NOTICE = "Игра завершилась с ошибкой (код %d). Подробности в консоли." % EXIT_CODE


class Pack(http.server.SimpleHTTPRequestHandler):
    """Static files; big ones trickle, so the download can be watched."""

    def copyfile(self, source, outputfile):
        while True:
            chunk = source.read(64 * 1024)
            if not chunk:
                return
            outputfile.write(chunk)
            if os.fstat(source.fileno()).st_size > 1024 * 1024:
                time.sleep(len(chunk) / THROTTLE_BYTES_PER_S)

    def log_message(self, *args):
        pass


def serve_pack(root):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Pack, directory=root))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def fixture_pack(writer, game_jar, home, env, *extra):
    """Writes the fixture pack (pack_fixture_writer) to `home`/www, serves it
    from 127.0.0.1 and puts the variables the writer prints into `env`;
    gives the folder and the pack's base URL."""
    root = os.path.join(home, "www")
    server = serve_pack(root)
    base = "http://127.0.0.1:%d/" % server.server_address[1]
    out = subprocess.run([writer, root, base, game_jar, "FakeGame", *extra], check=True, capture_output=True,
                         text=True).stdout
    for line in out.splitlines():
        name, _, value = line.partition("=")
        env[name] = value
    return root, base


def varint(n):
    out = b""
    while True:
        byte = n & 0x7F
        n >>= 7
        out += bytes([byte | (0x80 if n else 0)])
        if not n:
            return out


def serve_status(status):
    """Answers the server-list ping's status request with `status`."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    body = json.dumps(status).encode()

    def answer(conn):
        with conn:
            conn.settimeout(5)
            try:
                conn.recv(1024)  # handshake and request; their content is not checked here
                packet = varint(0) + varint(len(body)) + body
                conn.sendall(varint(len(packet)) + packet)
            except OSError:
                pass

    def loop():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=answer, args=(conn,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return listener


class Page:
    """The WebDriver calls a person's actions need: find, click, type, read."""

    def __init__(self, driver):
        self.d = driver

    def _s(self, path):
        return "/session/%s%s" % (self.d.session, path)

    def find(self, css):
        found = self.d.call("POST", self._s("/element"), {"using": "css selector", "value": css})
        return list(found.values())[0]

    def click(self, css):
        self.d.call("POST", self._s("/element/%s/click" % self.find(css)), {})

    def type(self, css, text):
        self.d.call("POST", self._s("/element/%s/value" % self.find(css)), {"text": text})

    def text(self, css):
        return self.d.script("const e = document.querySelector(%s); return e ? e.textContent : null;" % json.dumps(css))

    def texts(self, css):
        return self.d.script("return [...document.querySelectorAll(%s)].map((e) => e.textContent);" % json.dumps(css))

    def wait(self, script, seconds=60, what="the page"):
        deadline = time.time() + seconds
        value = None
        while time.time() < deadline:
            value = self.d.script(script)
            if value:
                return value
            time.sleep(0.05)
        fail("%s did not happen in %d s" % (what, seconds))

    def wait_text(self, css, predicate, seconds=60, what=None):
        deadline = time.time() + seconds
        got = None
        while time.time() < deadline:
            got = self.text(css)
            if got is not None and predicate(got):
                return got
            time.sleep(0.05)
        fail("%s: %r" % (what or css, got))

    def shot(self, path):
        # Under load the window can still show an older frame: two frames of
        # the page's own first, so the picture is of the state just checked.
        async_script(self.d, NEXT_FRAMES, [])
        with open(path, "wb") as f:
            f.write(self.d.screenshot())
        print("screenshot: " + os.path.abspath(path))


# Resolves once the page has drawn two more frames.
NEXT_FRAMES = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""

# Resolves with the wall-clock time at which the hero shows `title`.
SHOWN_AT = """
const done = arguments[arguments.length - 1];
const title = arguments[0];
const look = () => {
  const h = document.querySelector('.hero-title');
  if (h && h.textContent === title) done([performance.timeOrigin, performance.timeOrigin + performance.now()]);
  else requestAnimationFrame(look);
};
look();
"""

# Frame intervals (ms) over `ms` milliseconds of animation frames.
FRAMES = """
const done = arguments[arguments.length - 1];
const until = performance.now() + arguments[0];
const times = [];
const step = (t) => {
  times.push(t);
  if (t < until) requestAnimationFrame(step);
  else done(times.slice(1).map((x, i) => x - times[i]));
};
requestAnimationFrame(step);
"""


def async_script(driver, source, args, timeout=90):
    return driver.call("POST", "/session/%s/execute/async" % driver.session, {"script": source, "args": args},
                       timeout=timeout)


def main():
    if len(sys.argv) != 5:
        fail(__doc__)
    launcher, writer, game_jar, shots = (os.path.abspath(a) for a in sys.argv[1:])
    os.makedirs(shots, exist_ok=True)
    home = tempfile.mkdtemp(prefix="arvolet-main-")
    procs = []
    passed = False
    try:
        env = test_env(home)
        root, base = fixture_pack(writer, game_jar, home, env, str(EXTRA_BYTES))

        status = serve_status({"version": {"name": "1.20.1", "protocol": 763}, "players": {"max": 20, "online": 3},
                               "description": {"text": "fixture"}})
        server = "127.0.0.1:%d" % status.getsockname()[1]
        # A second tab and the game server on the pack's own index.
        index_path = os.path.join(root, "index.json")
        with open(index_path, encoding="utf-8") as f:
            index = json.load(f)
        first = index["profiles"][0]
        first["server"] = server
        first["description"] = "Сборка для проверки"
        index["profiles"].append(dict(first, id="second", title="Вторая сборка", server=None))
        del index["profiles"][1]["server"]
        index["message"] = "Добро пожаловать\nВайп в пятницу"
        with open(index_path, "w", encoding="utf-8") as f:
            json.dump(index, f, ensure_ascii=False)
        title = first["title"]

        data_dir = os.path.join(env["XDG_DATA_HOME"], "com.brakmoor.arvolet")
        go_file = os.path.join(home, "game-may-end")
        with open(os.path.join(data_dir, "settings.json"), "w") as f:
            json.dump({"packUrl": base + "index.json", "nickname": "", "hideOnLaunch": False,
                       "jvmArgs": "-Dfakegame.script=" + SCRIPT % (go_file, EXIT_CODE)}, f)

        xvfb, env["DISPLAY"] = start_xvfb(env)
        procs.append(xvfb)
        d = start_driver(env, procs)

        # Start to loaded pack, five launches; the last one stays for Play.
        starts, pages = [], []
        for i in range(5):
            if i:
                d.stop()
            t0 = time.time()
            d.start(launcher)
            origin, shown = async_script(d, SHOWN_AT, [title])
            starts.append(shown / 1000 - t0)
            pages.append((shown - origin) / 1000)
        p = Page(d)
        print("start to loaded pack: median %.3f s (%s); of it in the page, from its navigation: median %.3f s"
              % (statistics.median(starts), ", ".join("%.3f" % s for s in starts), statistics.median(pages)))

        # The idle screen: pack, tabs, server state from the responder, ticker.
        if index["name"] not in (p.text(".wordmark") or ""):
            fail("the wordmark: %r" % p.text(".wordmark"))
        tabs = p.texts(".tabs .tab .title")
        if tabs != [title, "Вторая сборка"]:
            fail("the tabs: %r" % tabs)
        p.wait_text(".server-state", lambda t: server in t and "3/20 в игре · " in t and " мс" in t,
                    20, "the server state")
        if "Вайп в пятницу" not in (p.text(".ticker") or ""):
            fail("the ticker: %r" % p.text(".ticker"))
        p.wait_text(".dock .status-text", lambda t: t == "Введите ник, чтобы играть", 5, "the idle hint")
        time.sleep(1.0)  # the entrance animations
        p.shot(os.path.join(shots, "main-idle.png"))
        idle = sorted(async_script(d, FRAMES, [1500]))

        # Play: type a nickname, press the button, watch the download.
        p.click(".nick-input")
        p.type(".nick-input", "Tester")
        p.wait_text(".dock .status-text", lambda t: t == "Готово. Файлы проверятся при запуске", 5, "the ready hint")
        p.click("button.play")
        p.wait("""const d = document.querySelector('.dock .status-text.label');
                  return !!d && / из .*МБ/.test(d.textContent) && !!document.querySelector('.dock .percent');""",
               60, "the download progress in the dock")
        frames = async_script(d, FRAMES, [1500])
        time.sleep(0.3)
        p.shot(os.path.join(shots, "main-download.png"))
        frames.sort()
        for what, f in (("idle", idle), ("during the download", frames)):
            print("frame time %s: median %.1f ms, 95th %.1f ms, worst %.1f ms over %d frames"
                  % (what, statistics.median(f), f[int(len(f) * 0.95) - 1], f[-1], len(f)))

        p.wait_text("button.play", lambda t: "Закрыть игру" in t, 90, "the running game")
        p.wait("return document.querySelector('.dock').textContent.includes('В игре');", 10, "В игре in the dock")
        open(go_file, "w").close()
        p.wait_text(".notice.error .text", lambda t: t == ERROR_NOTICE, 30, "the error notice")
        # The game's lines come before the end's event, but the console shows
        # them at its next animation frame, so they are waited for.
        wanted = ["[main/INFO]: Fake game ready", "[Render thread/ERROR]: Fake crash"]
        deadline = time.time() + 10
        lines = p.texts(".console-body > *")
        while not all(w in lines for w in wanted) and time.time() < deadline:
            time.sleep(0.05)
            lines = p.texts(".console-body > *")
        if not all(w in lines for w in wanted):
            fail("the console lines: %r" % lines)
        # The marked toggle keeps its place in the dock's grid.
        toggle = p.d.script("""const t = document.querySelector('.console-toggle');
            const r = t.getBoundingClientRect();
            const cell = t.parentElement.querySelector('.cell-button').getBoundingClientRect();
            return [t.className, Math.round(r.width), Math.round(r.height) - Math.round(cell.height)];""")
        if toggle != ["console-toggle active alert", 64, 0]:
            fail("the marked console toggle: %r" % toggle)
        p.shot(os.path.join(shots, "main-error.png"))

        # A second run, closed by the player: no notice.
        os.remove(go_file)
        p.d.call("POST", "/session/%s/actions" % d.session, {"actions": [{"type": "key", "id": "k", "actions": [
            {"type": "keyDown", "value": "\ue00c"}, {"type": "keyUp", "value": "\ue00c"}]}]})
        # The drawer slides away for a moment and still covers the dock meanwhile.
        p.wait("return !document.querySelector('.offcanvas.show');", 10, "the console drawer closed")
        p.click("button.play")
        p.wait_text("button.play", lambda t: "Закрыть игру" in t, 90, "the second game")
        if p.texts(".notice.error"):
            fail("an error notice while the second game runs: %r" % p.texts(".notice.error"))
        p.click("button.play")
        p.wait_text("button.play", lambda t: "Играть" in t, 30, "the game's end after Закрыть игру")
        time.sleep(1.0)
        if p.texts(".notice.error"):
            fail("an error notice after Закрыть игру: %r" % p.texts(".notice.error"))
        p.shot(os.path.join(shots, "main-closed.png"))
        print("PASS")
        passed = True
    finally:
        try:
            if not passed and "p" in locals():
                p.shot(os.path.join(shots, "main-failure.png"))
                print("notices: %r" % p.texts(".notice .text"), file=sys.stderr)
        except SystemExit:
            pass
        shut_down(locals().get("d"), procs, home)


if __name__ == "__main__":
    main()
