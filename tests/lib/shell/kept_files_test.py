#!/usr/bin/env python3
"""A hand-edited settings.json in the real window, against the real backend.

A whole player file (pack address, nickname, memory, chosen profile and its
optional group) with one fault at a time. A wrong value costs only its key:
the pack and the nickname are still there, and a notice names the file, the
place and the key that was reset. A file that does not parse opens on the
defaults with a notice naming it, and is kept beside byte for byte; the next
save leaves that copy alone. Saves screenshots of both notices.

    kept_files_test.py <launcher> <pack_fixture_writer> <game jar> <screenshot folder>
"""

import json
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from main_screen_test import Page, fixture_pack  # noqa: E402
from window_test import fail, shut_down, start_driver, start_xvfb, test_env  # noqa: E402


def player_file(base, profile_id, ram):
    """The file as a player leaves it, with `ram` written as given (JSON text)."""
    return ('{\n  "nickname": "Tester",\n  "ramMb": %s,\n  "packUrl": "%sindex.json",\n  "javaPath": "",\n'
            '  "jvmArgs": "",\n  "selectedProfile": "%s",\n  "optionals": {\n    "%s": {\n'
            '      "extras": true\n    }\n  },\n  "hideOnLaunch": false,\n  "autoJoin": true\n}'
            % (ram, base, profile_id, profile_id))


def wait_saved(path, wanted, seconds=20):
    """The settings file once it parses and `wanted` holds for it."""
    deadline = time.time() + seconds
    saved = None
    while time.time() < deadline:
        with open(path, encoding="utf-8") as f:
            try:
                saved = json.load(f)
            except ValueError:
                saved = None
        if saved is not None and wanted(saved):
            return saved
        time.sleep(0.1)
    fail("the save did not arrive: %r" % saved)


def notices(page):
    return page.texts(".notice.warn .text")


def main():
    if len(sys.argv) != 5:
        fail(__doc__)
    launcher, writer, game_jar, shots = (os.path.abspath(a) for a in sys.argv[1:])
    os.makedirs(shots, exist_ok=True)
    home = tempfile.mkdtemp(prefix="arvolet-kept-")
    procs = []
    try:
        env = test_env(home)
        root, base = fixture_pack(writer, game_jar, home, env)
        with open(os.path.join(root, "index.json"), encoding="utf-8") as f:
            index = json.load(f)
        profile_id = index["profiles"][0]["id"]
        data_dir = os.path.join(env["XDG_DATA_HOME"], "com.brakmoor.arvolet")
        settings = os.path.join(data_dir, "settings.json")
        shown = settings  # the data folder as the launcher names it

        xvfb, env["DISPLAY"] = start_xvfb(env)
        procs.append(xvfb)
        d = start_driver(env, procs)
        p = Page(d)

        # A string where the memory's number goes: that key alone is reset.
        with open(settings, "w", encoding="utf-8") as f:
            f.write(player_file(base, profile_id, '"3072"'))
        d.start(launcher)
        p.wait_text(".wordmark", lambda t: index["name"] in t, 30, "the pack of the kept address")
        p.wait("return document.querySelectorAll('.notice.warn').length === 1;", 20, "the settings notice")
        text = notices(p)[0]
        for part in ("В файле настроек " + shown, "ramMb — invalid type: string \"3072\"", "line 3 column 12",
                     "Остальные настройки прочитаны."):
            if part not in text:
                fail("the notice %r lacks %r" % (text, part))
        if d.script("return document.querySelector('.nick-input').value;") != "Tester":
            fail("the nickname did not survive a wrong memory value")
        p.shot(os.path.join(shots, "settings-key-reset.png"))
        p.click(".notice.warn .btn-link")  # Скрыть
        p.wait("return document.querySelectorAll('.notice.warn').length === 0;", 10, "the hidden notice")
        d.stop()

        # A trailing comma: nothing parses, the file is kept beside as it is.
        damaged = player_file(base, profile_id, "3072").replace('"autoJoin": true\n}', '"autoJoin": true,\n}')
        with open(settings, "w", encoding="utf-8") as f:
            f.write(damaged)
        d.start(launcher)
        p.wait("return document.querySelectorAll('.notice.warn').length === 1;", 30, "the damaged-file notice")
        text = notices(p)[0]
        kept = settings + ".damaged"
        for part in ("Файл настроек " + shown + " повреждён", "line 15 column 1",
                     "Все настройки сброшены к значениям по умолчанию.", "Прежний файл сохранён как " + kept):
            if part not in text:
                fail("the notice %r lacks %r" % (text, part))
        p.wait_text(".hero-title", lambda t: t == "Нужен адрес сборки", 20, "the defaults' first start")
        p.shot(os.path.join(shots, "settings-damaged.png"))
        with open(kept, encoding="utf-8") as f:
            if f.read() != damaged:
                fail("the kept copy is not the damaged file byte for byte")

        # One change saved: the file now holds it, the copy stays as it was.
        p.click(".nick-input")
        p.type(".nick-input", "Again")
        saved = wait_saved(settings, lambda s: s.get("nickname") == "Again")
        if saved.get("ramMb") is None or saved.get("selectedProfile") is not None:
            fail("the saved file is not the defaults with one change: %r" % saved)
        with open(kept, encoding="utf-8") as f:
            if f.read() != damaged:
                fail("the save replaced the kept copy")
        print("PASS")
    finally:
        shut_down(locals().get("d"), procs, home)


if __name__ == "__main__":
    main()
