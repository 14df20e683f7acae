#!/usr/bin/env python3
"""The administration panel in the real window, driven as an author would,
then the player's road to the published pack.

The real launcher against the fake pack server in its own process
(fake_auth_server --pack --services): an administrator and a player, the
administration interface, the pack as players get it, and the game vendor,
Java runtime, Fabric and Modrinth the author's launcher needs, all on one
port of 127.0.0.1. The author signs in, creates a Fabric pack, fills it
(import from a game folder, dropped files, the file chooser, Modrinth),
describes and publishes it; then plays it in the same window, and a second
launcher on a fresh data folder, signed in as the player, plays it too. Each
step is checked against the server's records and folder and the pack's
meta.json.

The folder dialog is answered through the automation build's
ARVOLET_AUTOMATION_DIALOG_ANSWER: the GTK chooser takes no synthetic keys on
this Xvfb without a window manager.

    admin_panel_test.py <launcher> <fake_auth_server> <game jar> <agent jar> <screenshot folder>
"""

import json
import os
import re
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from admin_steps import (AUTHOR, DRAG, DROP, PASSWORD, PLAYER, PLAYER_PASSWORD, PackServer,  # noqa: E402
                         choose_files, click_text, click_xpath, game_folder, local_pack, meta_of, noise, read, sha1,
                         sign_in, start_launcher, status_text, uploaded, wait_idle, watch, write)
from drawers_test import ESCAPE, key, wait_drawer  # noqa: E402
from main_screen_test import serve_status  # noqa: E402
from window_test import fail, shut_down, start_xvfb, test_env  # noqa: E402

# What the stand-in game reports of its game folder: a file's SHA-1 or "missing".
REPORTED = ["mods/alpha.jar", "mods/beta.jar", "mods/big.jar", "mods/other.jar", "mods/sodium-1.0.0.jar",
            "mods/sodium-extra-1.0.0.jar", "config/sodium.json", "options.txt", "saves/World/level.dat"]
# The script rides in a system property; the options are split at white space.
SCRIPT = "out=[main/INFO]:\\x20Stand-in\\x20game\\x20ready\\n;" + ";".join("file=" + f for f in REPORTED)


def settings(data_dir, pack_url, nickname):
    with open(os.path.join(data_dir, "settings.json"), "w") as f:
        json.dump({"packUrl": pack_url, "nickname": nickname, "hideOnLaunch": False,
                   "jvmArgs": "-Dfakegame.script=" + SCRIPT}, f)


def play(p, title, shots, shot_name):
    """The profile `title` on the main screen, played; what the
    stand-in game reported of its folder: path → SHA-1 or "missing"."""
    # The only profile of a pack is the stage itself; tabs come with a second.
    p.wait("return (document.querySelector('.hero-title') || {}).textContent === %s;" % json.dumps(title), 30,
           "the published profile on the stage")
    if p.texts(".tabs .tab .title"):
        fail("tabs for a pack of one profile: %r" % p.texts(".tabs .tab .title"))
    p.wait_text("button.play", lambda t: "Играть" in t, 30, "the play button")
    p.wait_text(".server-state", lambda t: "2/20 в игре" in t, 30, "the game server's status")
    time.sleep(0.3)
    p.shot(os.path.join(shots, shot_name))
    p.click("button.play")
    p.click(".console-toggle")
    wait_drawer(p, ".console-drawer", True)
    p.wait("return [...document.querySelectorAll('.console-body > *')].filter((l) => "
           "l.textContent.includes('file:')).length === %d;" % len(REPORTED), 240, "the stand-in game's lines")
    lines = p.texts(".console-body > *")
    if not any("Stand-in game ready" in line for line in lines):
        fail("the game's first line is not in the console: %r" % lines[:20])
    files = {}
    for line in lines:
        m = re.search(r"file:(\S+)=(\S+)", line)
        if m:
            files[m.group(1)] = m.group(2)
    key(p.d, ESCAPE)
    wait_drawer(p, ".console-drawer", False)
    p.wait_text("button.play", lambda t: "Играть" in t, 60, "the game's end")
    return files


def create_steps(p, server, data_dir, shots):
    """"Новая" → "Моя сборка", 1.20.1, Fabric, "Создать"; answers the pack's folder."""
    click_text(p, "Новая")
    drawer = ".admin-drawer[aria-label='Новая сборка']"
    wait_drawer(p, drawer, True)
    p.wait("return document.querySelector('#new-pack-version').options.length === 2;", 30, "the version list")
    versions = p.texts("#new-pack-version option")
    if versions != ["1.21.1", "1.20.1"]:
        fail("the offered versions: %r" % versions)
    p.type("#new-pack-title", "Моя сборка")
    p.click("#new-pack-version option[value='1.20.1']")
    loaders = p.texts(".loader-grid button")
    if loaders != ["Fabric", "NeoForge", "Forge", "Quilt", "Без модов"]:
        fail("the loader grid: %r" % loaders)
    click_text(p, "Fabric")
    # Fabric's document is held back, so the drawer is seen mid-creation.
    server.say("hold loader")
    watch(p, drawer + " .admin-status-line")
    click_text(p, "Создать")
    p.wait("return window.__seen.includes('Ставлю Minecraft 1.20.1 и загрузчик');", 60,
           "the creation's progress text")
    p.shot(os.path.join(shots, "admin-creating.png"))
    server.say("release loader")
    wait_drawer(p, drawer, False)
    p.wait_text(".admin-main .admin-title", lambda t: t == "Моя сборка", 60, "the new pack opened")
    seen = p.d.script("window.__watch.disconnect(); return window.__seen;")
    print("creation status texts: %r" % seen)
    # The drawer's own word until the first report; no Java step for Fabric.
    if [t for t in seen if t != "Создаю…"] != ["Ставлю Minecraft 1.20.1 и загрузчик"]:
        fail("the creation's status texts: %r" % seen)
    if not status_text(p).startswith("Сборка «Моя сборка» создана. Добавь моды и опубликуй."):
        fail("the creation's success text: %r" % status_text(p))
    pack_id = p.text(".admin-head .label").split("·")[-1].strip()
    mine = os.path.join(data_dir, "admin", pack_id)
    meta = meta_of(mine)
    if (meta["title"], meta["minecraft"], meta["loader"], meta["versionId"]) != \
            ("Моя сборка", "1.20.1", "fabric", "fabric-loader-0.16.5-1.20.1"):
        fail("the created meta.json: %r" % meta)
    for sub in ("mods", "config", "resourcepacks", "shaderpacks", "versions/fabric-loader-0.16.5-1.20.1"):
        if not os.path.isdir(os.path.join(mine, "ws", sub)):
            fail("the created work folder lacks %s: %r" % (sub, sorted(os.listdir(os.path.join(mine, "ws")))))
    for path in ("fabric/v2/versions/loader/1.20.1/0.16.5/profile/json",
                 "vendor/client/1.20.1.jar", "vendor/v1/1.20.1.json"):
        if not server.requests("GET", "/" + path):
            fail("the creation did not ask for /%s" % path)
    return pack_id, mine


def import_steps(p, d, source, mine, shots):
    """Import from a game folder, without its saves."""
    click_text(p, "Содержимое")
    click_text(p, "Импорт из папки .minecraft")
    drawer = ".admin-drawer[aria-label='Импорт из папки']"
    p.wait("return !!document.querySelector(\"%s.show\") || "
           "!!document.querySelector('.admin-main .admin-status-line.error');" % drawer, 30, "the scan")
    if p.text(".admin-main .admin-status-line.error"):
        fail("the scan: %r" % status_text(p))
    wait_drawer(p, drawer, True)
    if p.text(drawer + " code") != source:
        fail("the scanned folder: %r" % p.text(drawer + " code"))
    names = p.texts(drawer + " .form-check-label b")
    ticked = d.script("return [...document.querySelectorAll(\"%s input[type=checkbox]\")].map((c) => c.checked);"
                      % drawer)
    chosen = dict(zip(names, ticked))
    for wanted in ("config", "options.txt", "saves"):
        if wanted not in chosen:
            fail("the scan lacks %s: %r" % (wanted, chosen))
    if chosen["saves"]:
        p.click("#import-saves")
    if not chosen["config"]:
        p.click("#import-config")
    p.shot(os.path.join(shots, "admin-import.png"))
    click_text(p, "Импортировать")
    p.wait("return (document.querySelector('.admin-main .admin-status-line') || {}).textContent"
           "?.startsWith('Импортировано: ');", 60, "the import")
    ws = os.path.join(mine, "ws")
    if read(os.path.join(ws, "config", "sodium.json")) != b"{}" or \
            read(os.path.join(ws, "options.txt")) != b"fov:90\n" or os.path.exists(os.path.join(ws, "saves")):
        fail("the imported work folder: %r" % sorted(os.listdir(ws)))
    print("import: " + status_text(p))


def drop_steps(p, d, ws, shots):
    """Files dropped on the panel: two mods and a text the pack refuses."""
    d.script(DRAG.replace("arguments[0]", json.dumps(
        [["alpha.jar", "jar one"], ["notes.txt", "just text"], ["beta.jar", "jar two"]])))
    p.wait("return document.querySelector('.admin-main').classList.contains('dragging') && "
           "!!document.querySelector('.admin-drop');", 10, "the drag mark")
    d.script(DROP)
    p.wait("return !!document.querySelector('.admin-main .admin-status-line.error');", 60, "the refusal")
    refusal = p.text(".admin-main .admin-status-line.error span")
    if not refusal.startswith("notes.txt: сюда можно кидать моды (.jar)") or "\n" in refusal.strip():
        fail("the refusal: %r" % refusal)
    if read(os.path.join(ws, "mods", "alpha.jar")) != b"jar one" or \
            read(os.path.join(ws, "mods", "beta.jar")) != b"jar two" or os.path.exists(os.path.join(ws, "notes.txt")):
        fail("the dropped files in the pack: %r" % sorted(os.listdir(os.path.join(ws, "mods"))))
    p.wait("return document.querySelectorAll('.content-row').length === 2;", 20, "the two mods listed")
    time.sleep(0.3)
    p.shot(os.path.join(shots, "admin-content.png"))


def modrinth_steps(p, server, mine, shots):
    """Search Modrinth, add a mod with its dependency."""
    click_text(p, "Modrinth")
    p.type("input[aria-label='Поиск']", "sodium")
    p.click("button[aria-label='Искать']")
    deadline = time.time() + 30
    while not any("query=sodium" in r["query"] for r in server.requests("GET", "/modrinth/v2/search")):
        if time.time() > deadline:
            fail("the typed search did not reach Modrinth: %r" % server.requests("GET", "/modrinth/v2/search"))
        time.sleep(0.1)
    # The page shows "Ищу…" from the click until the answer.
    p.wait("return document.querySelectorAll('.hit-row').length === 2 && "
           "![...document.querySelectorAll('p.muted')].some((e) => e.textContent === 'Ищу…');",
           30, "the search results")
    titles = p.texts(".hit-row .title")
    if titles != ["Sodium Extra", "Sodium"]:
        fail("the results: %r" % titles)
    time.sleep(0.3)
    p.shot(os.path.join(shots, "admin-modrinth.png"))
    click_xpath(p, "//div[contains(@class,'hit-row')][.//div[@class='title' and .='Sodium Extra']]//button")
    p.wait("return [...document.querySelectorAll('.hit-row')].every((r) => r.textContent.includes('В сборке'));",
           60, "both in the pack")
    ws = os.path.join(mine, "ws", "mods")
    for project in ("sodium", "sodium-extra"):
        data = read(os.path.join(ws, "%s-1.0.0.jar" % project))
        if data != ("%s 1.0.0" % project).encode():
            fail("the Modrinth file of %s: %r" % (project, data))
    projects = sorted(f["projectId"] for f in meta_of(mine)["modrinth"].values())
    if projects != ["sodium", "sodium-extra"]:
        fail("the Modrinth files in meta.json: %r" % meta_of(mine)["modrinth"])


def publish_steps(p, server, pack_id, mine, shots):
    """Publishes the pack; answers the seconds from the click to "Опубликована"."""
    wait_idle(p)
    t0 = time.time()
    click_text(p, "Опубликовать")
    p.wait("return (document.querySelector('.admin-head .label .acid') || {}).textContent === 'Опубликована';",
           300, "the published pack")
    took = time.time() - t0
    p.wait_text(".admin-main .admin-status-line", lambda t: t.startswith("Опубликовано. Друзья увидят"), 30,
                "the publish's success text")
    index = server.get("pack/index.json")
    profiles = [x for x in index["profiles"] if x["id"] == pack_id]
    if len(profiles) != 1 or profiles[0]["title"] != "Моя сборка" or profiles[0]["minecraft"] != "1.20.1":
        fail("the published index: %r" % index)
    ws = os.path.join(mine, "ws")
    for own in ("mods/alpha.jar", "mods/beta.jar", "config/sodium.json", "options.txt"):
        if not server.holds(read(os.path.join(ws, own))):
            fail("the server lacks %s" % own)
    for theirs in ("mods/sodium-1.0.0.jar", "mods/sodium-extra-1.0.0.jar"):
        if server.holds(read(os.path.join(ws, theirs))):
            fail("%s went up although Modrinth serves it" % theirs)
    row = [t for t in p.texts(".admin-pack") if t.startswith("Моя сборка")]
    if row != ["Моя сборка1.20.1 · FabricОпубликована"]:
        fail("the published row: %r" % p.texts(".admin-pack"))
    return took


def publish_again_steps(p, server, ws, home, shots):
    """Two more mods and a text through the chooser, published with the
    uploads held: the bytes climb in the status line; only the two mods
    cross the wire."""
    big, other = noise(512 * 1024, 7), noise(256 * 1024, 11)
    paths = [os.path.join(home, "picked", name) for name in ("big.jar", "readme.txt", "other.jar")]
    for path, data in zip(paths, (big, "text", other)):
        write(path, data)
    click_text(p, "Содержимое")
    choose_files(p, paths)
    p.wait("return !!document.querySelector('.admin-main .admin-status-line.error');", 60, "the chooser's refusal")
    refusal = p.text(".admin-main .admin-status-line.error span")
    if not refusal.startswith("readme.txt: сюда можно кидать моды (.jar)") or "\n" in refusal.strip():
        fail("the chooser's refusal: %r" % refusal)
    p.wait("return document.querySelectorAll('.content-row').length === 6;", 60, "the chosen files listed")
    if read(os.path.join(ws, "mods", "big.jar")) != big or read(os.path.join(ws, "mods", "other.jar")) != other or \
            os.path.exists(os.path.join(ws, "readme.txt")):
        fail("the chosen files in the pack: %r" % sorted(os.listdir(os.path.join(ws, "mods"))))
    before = server.get("fake/counters")
    server.say("hold uploads")
    wait_idle(p)
    click_text(p, "Опубликовать")
    seen = []
    for step in range(2):
        deadline = time.time() + 120
        while time.time() < deadline:
            now = uploaded(p)
            if now and now[0] > (seen[-1][0] if seen else 0):
                break
            time.sleep(0.05)
        else:
            fail("the uploaded bytes did not climb past %r: %r" % (seen, status_text(p)))
        seen.append(now)
        if step == 0:
            p.shot(os.path.join(shots, "admin-uploading.png"))
        server.say("upload")
    server.say("release uploads")
    p.wait_text(".admin-main .admin-status-line", lambda t: t.startswith("Опубликовано. Друзья увидят"), 120,
                "the second publish")
    after = server.get("fake/counters")
    if after["uploadRequests"] - before["uploadRequests"] != 2 or \
            after["uploadedBytes"] - before["uploadedBytes"] != len(big) + len(other):
        fail("the second publish sent %r after %r" % (after, before))
    if seen[-1][1] != len(big) + len(other):
        fail("the upload's total: %r" % seen)
    print("upload in the status line: %r" % seen)


def main():
    if len(sys.argv) != 6:
        fail(__doc__)
    launcher, server_bin, game_jar, agent_jar, shots = (os.path.abspath(a) for a in sys.argv[1:])
    os.makedirs(shots, exist_ok=True)
    home = tempfile.mkdtemp(prefix="arvolet-admin-")
    procs = []
    passed = False
    try:
        server = PackServer(server_bin, game_jar, agent_jar, os.path.join(home, "server"))
        procs.append(server.proc)
        pack_url = server.base + "pack/index.json"
        env = test_env(home)
        env.update(server.env)
        source = game_folder(home)
        env["ARVOLET_AUTOMATION_DIALOG_ANSWER"] = source
        data_dir = os.path.join(env["XDG_DATA_HOME"], "com.brakmoor.arvolet")
        settings(data_dir, pack_url, AUTHOR)
        # The game server the description names answers the status ping here.
        status = serve_status({"version": {"name": "1.20.1", "protocol": 763}, "players": {"max": 20, "online": 2},
                               "description": {"text": "friends"}})
        game_server = "127.0.0.1:%d" % status.getsockname()[1]

        xvfb, env["DISPLAY"] = start_xvfb(env)
        procs.append(xvfb)
        d, p = start_launcher(launcher, env, procs)
        p.wait_text(".wordmark", lambda t: "Pack" in t, 30, "the pack index")

        # Without an account there is no panel to offer.
        if d.script("return !!document.querySelector('.topbar .tool-text');"):
            fail("the panel's toggle shows before the sign-in")
        sign_in(p, d, AUTHOR, PASSWORD)
        p.wait_text(".topbar .tool-text", lambda t: t == "Панель", 30, "the panel's toggle")
        if not server.requests("GET", "/api/admin/me"):
            fail("the administrator check did not reach the server")

        # The empty panel in place of the stage and the dock.
        p.click(".topbar .tool-text")
        p.wait_text(".admin-main .admin-title", lambda t: t == "Собери сборку", 30, "the empty panel")
        if d.script("return !!document.querySelector('.stage, .dock');"):
            fail("the stage or the dock stayed beside the panel")
        if p.text(".admin-packs") != "Сборок пока нет — создай первую":
            fail("the empty pack list: %r" % p.text(".admin-packs"))
        time.sleep(0.5)
        p.shot(os.path.join(shots, "admin-empty.png"))

        pack_id, mine = create_steps(p, server, data_dir, shots)
        ws = os.path.join(mine, "ws")
        head = p.text(".admin-head .spec")
        if head != "Minecraft 1.20.1Fabric0 модов":
            fail("the pack header: %r" % head)
        import_steps(p, d, source, mine, shots)
        drop_steps(p, d, ws, shots)

        # The rule of `config`, chosen from its list.
        wait_idle(p)
        p.click("select[aria-label='Правило для config'] option[value='once']")
        p.wait("return document.querySelector(\"select[aria-label='Правило для config']\").value === 'once' && "
               "!document.querySelector('.admin-main .admin-status-line');", 30, "the saved rule")
        if meta_of(mine)["rules"].get("config") != "once":
            fail("the stored rules: %r" % meta_of(mine)["rules"])

        modrinth_steps(p, server, mine, shots)

        # The description: server and memory.
        click_text(p, "Описание")
        p.type("#pack-server", game_server)
        p.type("#pack-ram", "3.5")
        p.click(".admin-form button[type=submit]")
        deadline = time.time() + 30
        while time.time() < deadline and meta_of(mine).get("recommendedRamMb") != 3584:
            time.sleep(0.1)
        stored = meta_of(mine)
        if stored.get("server") != game_server or stored.get("recommendedRamMb") != 3584:
            fail("the stored description: server %r, memory %r" % (stored.get("server"), stored.get("recommendedRamMb")))

        took = publish_steps(p, server, pack_id, mine, shots)
        print("publish: %.1f s from the click on Опубликовать to Опубликована" % took)
        manifest = server.get("pack/profiles/%s.json" % pack_id)
        if game_server not in json.dumps(manifest):
            fail("the published manifest lacks the server: %r" % manifest)
        publish_again_steps(p, server, ws, home, shots)
        time.sleep(0.3)
        p.shot(os.path.join(shots, "admin-published.png"))

        # The index form: the server gets the name, the pack reloads with it.
        p.click(".admin-meta input")
        p.type(".admin-meta input", " и соседей")
        p.type(".admin-meta textarea", "Вайп в пятницу")
        watch(p, ".admin-meta button[type=submit]")
        p.click(".admin-meta button[type=submit]")
        p.wait("return window.__seen.includes('Сохранено');", 30, "the saved index")
        p.wait_text(".wordmark", lambda t: "Pack и соседей" in t, 30, "the reloaded index")
        index = server.get("pack/index.json")
        if (index["name"], index["message"]) != ("Pack и соседей", "Вайп в пятницу"):
            fail("the index edit on the server: %r" % index)
        p.wait_text(".admin-meta button[type=submit]", lambda t: t == "Сохранить", 10, "the button's own text again")
        d.script("window.__watch.disconnect(); return null;")

        # A second pack goes only after the confirmation.
        second = local_pack(data_dir, "vtoraya", "Вторая сборка")
        p.click(".topbar .tool-text")  # К игре
        p.wait("return !!document.querySelector('.stage');", 20, "the main screen")
        p.click(".topbar .tool-text")  # Панель
        p.wait("return document.querySelectorAll('.admin-pack').length === 2;", 30, "the two packs")
        click_text(p, "Вторая сборка1.20.1 · FabricЧерновик")
        p.wait_text(".admin-main .admin-title", lambda t: t == "Вторая сборка", 20, "the second pack")
        click_text(p, "Удалить")
        if not os.path.isdir(second):
            fail("the pack went before the confirmation")
        click_text(p, "Точно удалить")
        p.wait_text(".admin-main .admin-status-line", lambda t: "Сборка «Вторая сборка» удалена" in t, 30,
                    "the deletion")
        if os.path.exists(second):
            fail("the deleted pack's folder stayed")
        p.wait("return document.querySelectorAll('.admin-pack').length === 1;", 20, "one pack left")
        p.wait_text(".admin-main .admin-title", lambda t: t == "Моя сборка", 20, "the remaining pack")

        # The player's road in the same window.
        expected = {}
        for path in REPORTED:
            full = os.path.join(ws, path)
            expected[path] = sha1(read(full)) if os.path.isfile(full) else "missing"
        if expected["saves/World/level.dat"] != "missing" or list(expected.values()).count("missing") != 1:
            fail("the author's work folder: %r" % expected)
        p.click(".topbar .tool-text")  # К игре
        p.wait("return !!document.querySelector('.stage');", 20, "the main screen")
        reported = play(p, "Моя сборка", shots, "player-author.png")
        if reported != expected:
            fail("the author's game folder: %r, expected %r" % (reported, expected))
        if not server.requests("GET", "/pack/injector.jar"):
            fail("the signed-in game started without the pack's authentication agent")

        # A second launcher on a fresh data folder, a player who is no administrator.
        d.stop()
        home2 = os.path.join(home, "player")
        os.makedirs(home2)
        env2 = test_env(home2)
        env2.update(server.env)
        env2["DISPLAY"] = env["DISPLAY"]
        settings(os.path.join(env2["XDG_DATA_HOME"], "com.brakmoor.arvolet"), pack_url, PLAYER)
        checks_before = len(server.requests("GET", "/api/admin/me"))
        d, p = start_launcher(launcher, env2, procs)
        p.wait_text(".wordmark", lambda t: "Pack и соседей" in t, 30, "the player's pack index")
        sign_in(p, d, PLAYER, PLAYER_PASSWORD)
        deadline = time.time() + 30
        while time.time() < deadline and len(server.requests("GET", "/api/admin/me")) == checks_before:
            time.sleep(0.1)
        if len(server.requests("GET", "/api/admin/me")) == checks_before:
            fail("the player's administrator check did not reach the server")
        p.wait("return !document.querySelector('.topbar .tool-text');", 10, "no panel for the player")
        reported = play(p, "Моя сборка", shots, "player-second.png")
        if reported != expected:
            fail("the player's game folder: %r, expected %r" % (reported, expected))
        if d.script("return !!document.querySelector('.topbar .tool-text');"):
            fail("the player was offered the panel")
        print("PASS")
        passed = True
    finally:
        try:
            if not passed and "p" in locals():
                p.shot(os.path.join(shots, "admin-failure.png"))
                print("notices: %r, stage: %r" % (p.texts(".notice .text"), p.text(".stage")), file=sys.stderr)
        except SystemExit:
            pass
        shut_down(locals().get("d"), procs, home)


if __name__ == "__main__":
    main()
