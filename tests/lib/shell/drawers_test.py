#!/usr/bin/env python3
"""The settings, account and console drawers in the real window.

The real launcher against the fake authentication server (its own process)
behind a small server of this test that records every request and keeps the
textures, so what the page shows can be held against what the server got.
Two packs on a static server on 127.0.0.1: one with an `auth` section, one
offline pack (pack_fixture_writer) whose stand-in game floods the console.
Prints the measures and saves a screenshot of each drawer.

    drawers_test.py <launcher> <pack_fixture_writer> <game jar> <fake_auth_server> <screenshot folder>
"""

import base64
import email.parser
import email.policy
import http.client
import http.server
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from main_screen_test import Page, async_script, fixture_pack  # noqa: E402
from window_test import fail, shut_down, start_driver, start_xvfb, test_env  # noqa: E402

FLOOD_LINES = 200000
KEPT_LINES = 5000
NOT_READY = "ещё не готова в этой версии лаунчера"


def png(width, height, pixel):
    """An RGBA PNG whose pixel (x, y) is pixel(x, y)."""
    raw = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def unpng(data):
    """(width, height, rows of RGBA tuples) of an 8-bit RGB or RGBA PNG."""
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                fail("screenshot PNG of depth %d colour %d" % (depth, colour))
            size = 4 if colour == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * size, [], bytearray(width * size)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - size] if i >= size else 0
            b, c = prev[i], prev[i - size] if i >= size else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[i:i + 3]) for i in range(0, stride, size)])
        prev = line
    return width, height, rows


# A skin with a face of its own colours and a cape the server starts with.
SKIN = png(64, 64, lambda x, y: (200, 40, 40, 255) if y < 16 else (40, 60, 200, 255))
CAPE = png(64, 32, lambda x, y: (240, 200, 20, 255))


class Steps(Page):
    """Page actions that say which one failed."""

    def click(self, css):
        print("click " + css, flush=True)
        super().click(css)


class Textures:
    """The texture half of the authentication server, with its record."""

    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []  # (method, path, headers, body)
        self.store = {}  # uuid -> {"skin": bytes, "slim": bool, "cape": bytes}

    def record(self, method, path, headers, body):
        with self.lock:
            self.requests.append((method, path, headers, body))

    def seen(self, method, prefix):
        with self.lock:
            return [r for r in self.requests if r[0] == method and r[1].startswith(prefix)]


def serve_auth(upstream_port, textures):
    """Forwards the sign-in and registration routes to the fake server; keeps
    the textures itself (the fake only checks the token of an upload)."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def forward(self, body):
            conn = http.client.HTTPConnection("127.0.0.1", upstream_port, timeout=30)
            headers = {k: v for k, v in self.headers.items() if k.lower() not in ("host", "content-length")}
            conn.request(self.command, self.path, body=body, headers=headers)
            reply = conn.getresponse()
            return reply.status, reply.getheader("Content-Type"), reply.read()

        def answer(self, status, ctype, body):
            self.send_response(status)
            if ctype:
                self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def handle_any(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            textures.record(self.command, self.path, dict(self.headers.items()), body)
            parts = self.path.strip("/").split("/")
            base = "http://127.0.0.1:%d" % self.server.server_address[1]
            if self.command == "GET" and parts[:1] == ["textures"]:
                uuid, kind = parts[1], parts[2].split(".")[0]
                with textures.lock:
                    data = textures.store.get(uuid, {}).get(kind)
                return self.answer(200, "image/png", data) if data else self.answer(404, None, b"")
            status, ctype, reply = self.forward(body)
            if parts[:3] == ["sessionserver", "session", "minecraft"] and status == 200:
                profile = json.loads(reply)
                uuid = profile["id"]
                with textures.lock:
                    held = textures.store.setdefault(uuid, {"skin": None, "slim": False, "cape": CAPE})
                    doc = {"textures": {}}
                    if held["skin"]:
                        doc["textures"]["SKIN"] = {"url": "%s/textures/%s/skin.png" % (base, uuid)}
                        if held["slim"]:
                            doc["textures"]["SKIN"]["metadata"] = {"model": "slim"}
                    if held["cape"]:
                        doc["textures"]["CAPE"] = {"url": "%s/textures/%s/cape.png" % (base, uuid)}
                value = base64.b64encode(json.dumps(doc).encode()).decode()
                profile["properties"] = [{"name": "textures", "value": value}]
                reply = json.dumps(profile).encode()
            elif parts[:3] == ["api", "user", "profile"] and 200 <= status < 300:
                uuid, kind = parts[3], parts[4]
                with textures.lock:
                    held = textures.store.setdefault(uuid, {"skin": None, "slim": False, "cape": CAPE})
                    if self.command == "DELETE":
                        held[kind] = None
                    else:
                        form = multipart(self.headers.get("Content-Type"), body)
                        held[kind] = form["file"]
                        if kind == "skin":
                            held["slim"] = form["model"] == b"slim"
            self.answer(status, ctype, reply)

        do_GET = do_POST = do_PUT = do_DELETE = handle_any

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def multipart(ctype, body):
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + body)
    return {part.get_param("name", header="content-disposition"): part.get_payload(decode=True)
            for part in message.iter_parts()}


def start_fake_auth(binary):
    proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    port = int(proc.stdout.readline().strip() or fail("fake_auth_server printed no port"))
    return proc, port


def key(driver, value):
    driver.call("POST", "/session/%s/actions" % driver.session, {"actions": [{"type": "key", "id": "k", "actions": [
        {"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]}]})


ESCAPE = "\ue00c"

# [start page names the chunk, main chunk holds the engine, chunk name, main
# size, chunk size, chunk holds the engine], from the served files.
CHUNKS = """
const done = arguments[arguments.length - 1];
(async () => {
  const html = await (await fetch('/')).text();
  const main = html.match(/src="([^"]+[.]js)"/)[1];
  const js = await (await fetch(main)).text();
  const name = (js.match(/SkinPreview-[A-Za-z0-9_-]+[.]js/) || [null])[0];
  const chunk = name ? await (await fetch('/assets/' + name)).text() : '';
  return [html.includes('SkinPreview'), js.includes('WebGLRenderer'), name, js.length, chunk.length,
          chunk.includes('WebGLRenderer')];
})().then(done, (e) => done([null, null, String(e), 0, 0, false]));
"""

# Records animation-frame intervals into window.__frames until stopped.
RECORD_FRAMES = """
window.__frames = [];
window.__recording = true;
let last = null;
const step = (t) => {
  if (last !== null) window.__frames.push(t - last);
  last = t;
  if (window.__recording) requestAnimationFrame(step);
};
requestAnimationFrame(step);
return null;
"""


# Resolves with the wall-clock time (ms) of the first animation frame after
# the element `css` gets (wanted true) or loses (false) the class `name`.
WATCH_CLASS = """
const [css, name, wanted] = %s;
window.__answered = null;
const el = document.querySelector(css);
const seen = () => el.classList.contains(name) === wanted;
const observer = new MutationObserver(() => {
  if (!seen()) return;
  observer.disconnect();
  requestAnimationFrame(() => (window.__answered = performance.timeOrigin + performance.now()));
});
observer.observe(el, { attributes: true, attributeFilter: ['class'] });
return null;
"""


def click_answer(page, button, css, name, wanted):
    """Milliseconds from sending a click on `button` to the frame that shows
    its effect (the class change on `css`)."""
    page.d.script(WATCH_CLASS % json.dumps([css, name, wanted]))
    t = time.time()
    page.click(button)
    at = page.wait("return window.__answered;", 60, "the answer to a click on " + button)
    return at - t * 1000


def element_shot(page, css):
    element = page.find(css)
    return base64.b64decode(page.d.call("GET", "/session/%s/element/%s/screenshot" % (page.d.session, element)))


def wait_drawer(page, css, shown):
    page.wait("const e = document.querySelector(%s); return !!e && e.classList.contains('show') === %s && "
              "!e.classList.contains('hiding');" % (json.dumps(css), "true" if shown else "false"),
              10, "%s %s" % (css, "open" if shown else "closed"))
    time.sleep(0.45)  # the slide


def account_steps(page, textures, shots, skin_path):
    """Register, sign in, upload, arm model, cape, sign out."""
    drawer = ".account-drawer"
    page.wait("return !!document.querySelector('.account-cell');", 20, "the dock's account cell")
    page.click(".account-cell")
    wait_drawer(page, drawer, True)
    if page.text(drawer + " .offcanvas-title") != "Аккаунт":
        fail("account drawer title: %r" % page.text(drawer + " .offcanvas-title"))

    # Registration, with the invite code left empty.
    page.shot(os.path.join(shots, "account-sign-in.png"))
    page.click(drawer + " .btn-group button:nth-child(2)")
    page.type("#auth-username", "  Tester ")
    page.type("#auth-password", "s3cret")
    page.type("#auth-repeat", "s3cret")
    page.shot(os.path.join(shots, "account-register.png"))
    t0 = time.time()
    page.click(drawer + " button[type=submit]")
    page.wait_text(drawer + " .offcanvas-title", lambda t: t == "Tester", 20, "the registered account")
    page.wait("return !!document.querySelector('.account-drawer .skin-canvas');", 20, "the 3-D preview")
    print("first signed-in view: the preview's canvas %.0f ms after the registration click" % ((time.time() - t0) * 1000))
    registered = textures.seen("POST", "/api/register")
    if len(registered) != 1 or json.loads(registered[0][3]) .get("username") != "Tester" \
            or json.loads(registered[0][3]).get("inviteCode") is not None:
        fail("registration reached the server as %r" % [r[3] for r in registered])
    page.wait("return !!document.querySelector('.account-drawer .skin-canvas');", 20, "the 3-D preview")
    page.click(drawer + " .offcanvas-footer .btn")  # Выйти
    page.wait_text(drawer + " .offcanvas-title", lambda t: t == "Аккаунт", 20, "the signed-out drawer")
    if not textures.seen("POST", "/authserver/invalidate"):
        fail("sign-out did not reach the server")

    # Sign-in: a wrong password first.
    page.type("#auth-username", "Tester")
    page.type("#auth-password", "wrong")
    page.click(drawer + " button[type=submit]")
    page.wait_text(drawer + " .form-error", lambda t: t == "Неверный ник или пароль", 20, "the refused sign-in")
    page.shot(os.path.join(shots, "account-wrong-password.png"))
    page.d.script("document.querySelector('#auth-password').select();")
    page.type("#auth-password", "s3cret")
    page.click(drawer + " button[type=submit]")
    page.wait_text(drawer + " .offcanvas-title", lambda t: t == "Tester", 20, "the signed-in account")
    bodies = [json.loads(r[3]) for r in textures.seen("POST", "/authserver/authenticate")]
    if [(b["username"], b["password"]) for b in bodies][-2:] != [("Tester", "wrong"), ("Tester", "s3cret")]:
        fail("sign-ins reached the server as %r" % bodies)
    uuid_text = page.text(drawer + " .uuid")
    page.wait("return !!document.querySelector('.account-drawer .skin-canvas');", 20, "the 3-D preview")

    # The cape the server holds shows as removable once the textures are in;
    # without the texture commands it never does.
    ready, deadline = False, time.time() + 10
    while not ready and time.time() < deadline:
        ready = page.d.script("return !document.querySelector('.cape-section .btn:nth-child(2)').disabled;")
        time.sleep(0.1)
    time.sleep(1.5)
    preview_check(page, "placeholder skin")
    page.shot(os.path.join(shots, "account-signed-in.png"))

    # Upload by the file chooser: a PNG goes byte for byte.
    page.type(".skin-section input[type=file]", skin_path)
    if not ready:
        page.wait_text(drawer + " .form-error", lambda t: NOT_READY in t, 20, "the upload's answer")
        print("PENDING: the skin commands are not in this build (%s); the upload reached the command and the "
              "page showed its text" % page.text(drawer + " .form-error"))
        return uuid_text, False
    page.wait("return !document.querySelector('.skin-section .btn-group .btn').disabled;", 20, "the uploaded skin")
    puts = textures.seen("PUT", "/api/user/profile/")
    form = multipart(puts[-1][2]["Content-Type"], puts[-1][3])
    if not puts[-1][1].endswith("/skin") or form["file"] != SKIN or form["model"] != b"":
        fail("the skin upload reached the server as %r %r" % (puts[-1][1], form))
    if puts[-1][2].get("Authorization", "").split(" ")[0] != "Bearer":
        fail("the upload had no bearer token")

    # Slim: the same skin again with the other model.
    page.click(".skin-section .btn-group .btn:nth-child(2)")
    page.wait("return document.querySelector('.skin-section .btn-group .btn:nth-child(2)')"
              ".getAttribute('aria-pressed') === 'true';", 20, "the slim model")
    form = multipart(textures.seen("PUT", "/api/user/profile/")[-1][2]["Content-Type"],
                     textures.seen("PUT", "/api/user/profile/")[-1][3])
    if form["file"] != SKIN or form["model"] != b"slim":
        fail("the slim upload reached the server as %r" % form)
    time.sleep(1.5)
    preview_check(page, "uploaded skin")
    page.shot(os.path.join(shots, "account-skin.png"))

    # The cape goes.
    page.click(".cape-section .btn:nth-child(2)")
    deadline = time.time() + 20
    while not textures.seen("DELETE", "/api/user/profile/") and time.time() < deadline:
        time.sleep(0.05)
    # Busy disables it at once; without a cape it stays so once the drawer is idle again.
    page.wait("return !document.querySelector('.skin-section .btn-primary').disabled && "
              "document.querySelector('.cape-section .btn:nth-child(2)').disabled;", 20, "the removed cape")
    deletes = textures.seen("DELETE", "/api/user/profile/")
    if len(deletes) != 1 or not deletes[0][1].endswith("/cape"):
        fail("the cape removal reached the server as %r" % [d[1] for d in deletes])
    return uuid_text, True


def preview_check(page, what):
    """The preview's canvas shows a model: not one flat colour."""
    width, height, rows = unpng(element_shot(page, ".account-drawer .skin-canvas"))
    corner = rows[2][2]
    differ = sum(1 for row in rows for p in row if max(abs(a - b) for a, b in zip(p, corner)) > 24)
    if differ < width * height * 0.03:
        fail("the 3-D preview (%s) looks blank: %d of %d pixels differ from its corner" % (what, differ,
                                                                                         width * height))
    print("3-D preview (%s): %d of %d pixels drawn" % (what, differ, width * height))


def settings_steps(page, offline_url, shots):
    """Отмена and Escape keep the stored values; Сохранить saves and reloads."""
    drawer = ".settings-drawer"
    stored = lambda: page.d.script("return [document.querySelector('#pack-url').value, "  # noqa: E731
                                   "document.querySelector('.ram-value').textContent];")
    page.click(".topbar button.tool[title='Настройки']")
    wait_drawer(page, drawer, True)
    before = stored()
    page.shot(os.path.join(shots, "settings.png"))
    for close in ("cancel", "escape"):
        page.d.script("document.querySelector('#pack-url').select();")
        page.type("#pack-url", "http://127.0.0.1:1/elsewhere/index.json")
        page.d.script("""const r = document.querySelector('.settings-drawer input[type=range]');
                         const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
                         set.call(r, r.min); r.dispatchEvent(new Event('input', {bubbles: true}));""")
        if page.text(".ram-value") != "1 ГБ":
            fail("the slider did not move the memory: %r" % page.text(".ram-value"))
        if close == "cancel":
            page.click(drawer + " .offcanvas-footer .btn-outline-light")
        else:
            key(page.d, ESCAPE)
        wait_drawer(page, drawer, False)
        page.click(".topbar button.tool[title='Настройки']")
        wait_drawer(page, drawer, True)
        if stored() != before:
            fail("after %s the drawer shows %r, not the stored %r" % (close, stored(), before))

    loads = page.d.script("return performance.getEntriesByType('resource').length;")
    page.d.script("document.querySelector('#pack-url').select();")
    page.type("#pack-url", offline_url)
    page.d.script("""const r = document.querySelector('.settings-drawer input[type=range]');
                     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
                     set.call(r, '3072'); r.dispatchEvent(new Event('input', {bubbles: true}));""")
    page.click(drawer + " .offcanvas-footer .btn-primary")
    wait_drawer(page, drawer, False)
    del loads
    return before


def main():
    if len(sys.argv) != 6:
        fail(__doc__)
    launcher, writer, game_jar, auth_bin, shots = (os.path.abspath(a) for a in sys.argv[1:])
    os.makedirs(shots, exist_ok=True)
    home = tempfile.mkdtemp(prefix="arvolet-drawers-")
    procs = []
    try:
        env = test_env(home)
        auth_proc, auth_port = start_fake_auth(auth_bin)
        procs.append(auth_proc)
        textures = Textures()
        auth = serve_auth(auth_port, textures)
        auth_url = "http://127.0.0.1:%d/" % auth.server_address[1]

        root, base = fixture_pack(writer, game_jar, home, env)
        with open(os.path.join(root, "index.json"), encoding="utf-8") as f:
            offline = json.load(f)
        online = dict(offline, name="Сетевая сборка", auth={
            "url": auth_url, "injector": {"url": base + "injector.jar", "sha1": "0" * 40, "size": 1}})
        with open(os.path.join(root, "online.json"), "w", encoding="utf-8") as f:
            json.dump(online, f, ensure_ascii=False)
        skin_path = os.path.join(shots, "upload-skin.png")
        with open(skin_path, "wb") as f:
            f.write(SKIN)

        data_dir = os.path.join(env["XDG_DATA_HOME"], "com.brakmoor.arvolet")
        script = "lines=%d;sleep=60000" % FLOOD_LINES
        with open(os.path.join(data_dir, "settings.json"), "w") as f:
            json.dump({"packUrl": base + "online.json", "nickname": "Tester", "hideOnLaunch": False,
                       "ramMb": 2048, "jvmArgs": "-Dfakegame.script=" + script}, f)

        xvfb, env["DISPLAY"] = start_xvfb(env)
        procs.append(xvfb)
        d = start_driver(env, procs)
        d.start(launcher)
        p = Steps(d)
        p.wait_text(".wordmark", lambda t: "Сетевая сборка" in t, 30, "the online pack")

        # The 3-D engine lives only in the preview's chunk, which the start
        # page does not reference (the shell's files show in no resource timing).
        html_has, main_has, chunk_name, main_len, chunk_len, chunk_has = async_script(d, CHUNKS, [])
        if html_has or main_has or not chunk_name or not chunk_has:
            fail("the preview chunk: in the page %s, engine in the main chunk %s, chunk %r with the engine %s"
                 % (html_has, main_has, chunk_name, chunk_has))
        print("main chunk %d bytes, preview chunk %s %d bytes" % (main_len, chunk_name, chunk_len))
        t0 = time.time()
        uuid_text, skins_done = account_steps(p, textures, shots, skin_path)
        print("account steps took %.1f s" % (time.time() - t0))

        # Reopening makes a new viewer; the error line is gone.
        p.click(".account-drawer .btn-close")
        wait_drawer(p, ".account-drawer", False)
        if d.script("return !!document.querySelector('.account-drawer .skin-canvas');"):
            fail("the preview stayed while the drawer was closed")
        t1 = time.time()
        p.click(".account-cell")
        p.wait("return !!document.querySelector('.account-drawer .skin-canvas');", 10, "a new preview")
        print("reopened drawer: preview in %.0f ms" % ((time.time() - t1) * 1000))
        wait_drawer(p, ".account-drawer", True)
        if d.script("return !!document.querySelector('.account-drawer .form-error');"):
            fail("the error line stayed after reopening")
        if not uuid_text.startswith("UUID ") or not uuid_text.endswith("…") or len(uuid_text) != 14:
            fail("the uuid line: %r" % uuid_text)
        p.click(".account-drawer .offcanvas-footer .btn")  # Выйти
        p.wait_text(".account-drawer .offcanvas-title", lambda t: t == "Аккаунт", 20, "the signed-out drawer")
        if len(textures.seen("POST", "/authserver/invalidate")) != 2:
            fail("the second sign-out did not reach the server")
        p.wait_text(".account-cell", lambda t: "Нет входа" in t, 10, "the dock after sign-out")
        key(d, ESCAPE)
        wait_drawer(p, ".account-drawer", False)

        # Settings: the offline pack replaces the online one.
        settings_steps(p, base + "index.json", shots)
        p.wait_text(".wordmark", lambda t: offline["name"] in t, 30, "the reloaded pack")
        if d.script("return !!document.querySelector('.account-drawer');"):
            fail("the account drawer stayed for a pack without a server")
        with open(os.path.join(data_dir, "settings.json"), encoding="utf-8") as f:
            saved = json.load(f)
        if saved.get("packUrl") != base + "index.json" or saved.get("ramMb") != 3072:
            fail("the saved settings: %r" % saved)

        # The console under a flood: frames are recorded in the page while
        # WebDriver clicks, since the driver runs one command at a time.
        p.click("button.play")
        p.click(".console-toggle")
        wait_drawer(p, ".console-drawer", True)
        d.script(RECORD_FRAMES)
        p.wait("return document.querySelector('.console-body').children.length > 100;", 60, "the flood")
        last_line = ("const last = document.querySelector('.console-body').lastElementChild; "
                     "return !!last && last.textContent.startsWith('line %07d ');" % (FLOOD_LINES - 1))
        clicks = [click_answer(p, ".console-drawer .btn-close", ".console-drawer", "show", False)]
        wait_drawer(p, ".console-drawer", False)
        clicks.append(click_answer(p, ".console-toggle", ".console-drawer", "show", True))
        wait_drawer(p, ".console-drawer", True)
        flooding = not d.script(last_line)
        p.wait("return document.querySelector('.console-count').textContent === '%d строк';" % KEPT_LINES,
               120, "5000 kept lines")
        p.wait(last_line, 120, "the last flood line")
        time.sleep(0.5)
        at_end = d.script("const b = document.querySelector('.console-body'); "
                          "return b.scrollHeight - b.scrollTop - b.clientHeight;")
        if at_end >= 40:
            fail("the console is %r px from its end" % at_end)
        frames = sorted(d.script("window.__recording = false; return window.__frames;"))
        first = d.script("return document.querySelector('.console-body').firstElementChild.textContent;")
        if not first.startswith("line %07d " % (FLOOD_LINES - KEPT_LINES)):
            fail("the first kept line: %r" % first[:20])
        p.shot(os.path.join(shots, "console-flood.png"))
        rows = d.script("return document.querySelector('.console-body').children.length;")
        if rows != KEPT_LINES:
            fail("the console shows %d rows for %d lines" % (rows, KEPT_LINES))
        print("console flood: %d lines, first kept %r, clicks answered on screen in %s ms (%s), frames median "
              "%.1f ms, longest %.1f ms over %d frames"
              % (FLOOD_LINES, first[:20], " and ".join("%.0f" % c for c in clicks),
                 "the flood still running after both" if flooding else "the flood ended before the second",
                 statistics.median(frames), frames[-1], len(frames)))
        key(d, ESCAPE)
        wait_drawer(p, ".console-drawer", False)
        p.click("button.play")  # Закрыть игру
        if not skins_done:
            print("PASS (skin steps pending)")
        else:
            print("PASS")
    finally:
        shut_down(locals().get("d"), procs, home)


if __name__ == "__main__":
    main()
