"""What the administration panel's window test is made of: the fake pack
server's process, the files of an author's disk and the actions a person
takes in the window (clicks by words, typing, files handed to the chooser,
drops), each of them waiting for conditions, never for a fixed time."""

import hashlib
import json
import os
import re
import subprocess
import sys
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drawers_test import ESCAPE, Steps, key, wait_drawer  # noqa: E402
from window_test import fail, start_driver  # noqa: E402

AUTHOR, PASSWORD = "Author", "s3cret-pw"
PLAYER, PLAYER_PASSWORD = "Player", "pl4yer-pw"


def sha1(data):
    return hashlib.sha1(data if isinstance(data, bytes) else data.encode()).hexdigest()


def noise(size, seed):
    """Bytes that no transfer encoding shrinks."""
    out, x = bytearray(size), seed
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = x >> 16 & 255
    return bytes(out)


class PackServer:
    """The fake pack server's process: its port, its records over HTTP and
    the folder it keeps the pack in; `say` steers its holds."""

    def __init__(self, binary, game_jar, agent_jar, folder):
        self.folder = folder
        self.proc = subprocess.Popen([binary, "--pack", "--dir", folder, "--services", game_jar, agent_jar,
                                      "--player", PLAYER, PLAYER_PASSWORD, "0", AUTHOR, PASSWORD],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        port = int(self.proc.stdout.readline().strip() or fail("the pack server printed no port"))
        self.base = "http://127.0.0.1:%d/" % port
        self.env = {}
        for line in iter(self.proc.stdout.readline, "\n"):
            name, _, value = line.strip().partition("=")
            self.env[name] = value
        if "ARVOLET_URL_MODRINTH" not in self.env:
            fail("the pack server printed no service addresses: %r" % self.env)

    def say(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline()
        if answer != "ok %s\n" % line:
            fail("the pack server answered %r to %r" % (answer, line))

    def get(self, path):
        with urllib.request.urlopen(self.base + path, timeout=30) as r:
            return json.loads(r.read())

    def requests(self, method, path):
        return [r for r in self.get("fake/requests") if r["method"] == method and r["path"] == path]

    def holds(self, data):
        h = sha1(data)
        return os.path.isfile(os.path.join(self.folder, "objects", h[:2], h))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def read(path):
    with open(path, "rb") as f:
        return f.read()


def local_pack(data_dir, pack_id, title):
    """A pack folder as creation leaves it: meta.json and the content folders."""
    root = os.path.join(data_dir, "admin", pack_id)
    for sub in ("mods", "config", "resourcepacks", "shaderpacks"):
        os.makedirs(os.path.join(root, "ws", sub), exist_ok=True)
    meta = {"id": pack_id, "title": title, "description": "", "minecraft": "1.20.1", "loader": "fabric",
            "versionId": None, "server": None, "recommendedRamMb": None, "rules": {}, "modrinth": {}}
    write(os.path.join(root, "meta.json"), json.dumps(meta, ensure_ascii=False, indent=2))
    return root


def meta_of(root):
    with open(os.path.join(root, "meta.json"), encoding="utf-8") as f:
        return json.load(f)


def game_folder(home):
    """A player's game folder to import from."""
    root = os.path.join(home, "game", ".minecraft")
    write(os.path.join(root, "options.txt"), "fov:90\n")
    write(os.path.join(root, "config", "sodium.json"), "{}")
    write(os.path.join(root, "config", "iris.properties"), "enabled=true\n")
    write(os.path.join(root, "saves", "World", "level.dat"), b"\0" * 64)
    write(os.path.join(root, "logs", "latest.log"), "log\n")
    return root


# Drags files made in the page over the panel's main area, as a file
# manager would; DROP then lets them go.
DRAG = """
const files = arguments[0].map(([name, text]) => new File([text], name));
const target = document.querySelector('.admin-main');
window.__fire = (type) => {
  const data = new DataTransfer();
  for (const f of files) data.items.add(f);
  target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
};
window.__fire('dragenter');
window.__fire('dragover');
return null;
"""
DROP = "window.__fire('drop'); return null;"

# Keeps every text the element `css` shows, in window.__seen, so that a
# text shown only for a while is seen however slowly the test polls.
WATCH_TEXT = """
const css = arguments[0];
window.__seen = [];
const note = () => {
  const t = (document.querySelector(css) || {}).textContent;
  if (t && window.__seen[window.__seen.length - 1] !== t) window.__seen.push(t);
};
window.__watch = new MutationObserver(note);
window.__watch.observe(document.body, { subtree: true, childList: true, characterData: true });
note();
return null;
"""

UNITS = {"Б": 1, "КБ": 1024, "МБ": 1024 ** 2, "ГБ": 1024 ** 3}
UPLOADING = re.compile(r"^Загружаю на сервер (\d+) файлов ([\d.]+) (\S+) из ([\d.]+) (\S+)$")


def watch(page, css):
    page.d.call("POST", "/session/%s/execute/sync" % page.d.session, {"script": WATCH_TEXT, "args": [css]})


def status_text(page):
    return page.text(".admin-main .admin-status-line") or ""


def uploaded(page):
    """The bytes the status line says went up so far, and the total; none
    while it shows no upload."""
    m = UPLOADING.match(status_text(page).strip())
    if not m:
        return None
    return float(m.group(2)) * UNITS[m.group(3)], float(m.group(4)) * UNITS[m.group(5)]


def press(page, css, seconds=15):
    """Clicks `css`, again while it is still sliding in or being enabled."""
    deadline = time.time() + seconds
    while True:
        try:
            page.click(css)
            return
        except SystemExit:
            if time.time() > deadline:
                raise
            time.sleep(0.3)


def click_xpath(page, xpath, seconds=15):
    """Clicks the element `xpath` finds, again while it is still disabled or
    sliding in."""
    deadline = time.time() + seconds
    while True:
        try:
            found = page.d.call("POST", "/session/%s/element" % page.d.session, {"using": "xpath", "value": xpath})
            page.d.call("POST", "/session/%s/element/%s/click" % (page.d.session, list(found.values())[0]), {})
            return
        except SystemExit:
            if time.time() > deadline:
                raise
            time.sleep(0.3)


def click_text(page, text, tag="button"):
    """Clicks the element that reads `text`, as a person picks it by its words."""
    print("click " + text, flush=True)
    click_xpath(page, "//%s[normalize-space(.)=%s]" % (tag, json.dumps(text, ensure_ascii=False)))


def choose_files(page, paths):
    """Picks files in the content tab's chooser, as WebDriver hands files to
    a file input (the dialog itself is the browser's)."""
    element = page.find("input[data-testid=admin-files]")
    page.d.call("POST", "/session/%s/element/%s/value" % (page.d.session, element), {"text": "\n".join(paths)})


def sign_in(p, d, name, password):
    p.click(".account-cell")
    wait_drawer(p, ".account-drawer", True)
    p.type("#auth-username", name)
    p.type("#auth-password", password)
    press(p, ".account-drawer button[type=submit]")
    p.wait_text(".account-drawer .offcanvas-title", lambda t: t == name, 30, "the signed-in account")
    key(d, ESCAPE)
    wait_drawer(p, ".account-drawer", False)


def start_launcher(launcher, env, procs):
    d = start_driver(env, procs)
    d.start(launcher)
    return d, Steps(d)


def wait_idle(p):
    """Until the panel's runner has finished: its buttons are enabled again."""
    p.wait("return !document.querySelector('.admin-publish').disabled;", 60, "the panel's last action")
