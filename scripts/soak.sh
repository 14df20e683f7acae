#!/usr/bin/env bash
# The kill -9 soak: a program is killed with SIGKILL after a random delay
# drawn over the length of its clean run, many rounds over one folder, then
# run to the end, and what it left is checked. Not part of the test run.
#   install  the profile fixture (served throttled from 127.0.0.1) installed
#            into one data folder; a hashing run after the end fetches nothing
#   build    `packer build` of a generated work folder into one out/, some of
#            its files changed after each round; every object hashes to its
#            name, the index and manifests parse and agree, a second run
#            copies nothing
#   edit     a pack edited (files dropped on it, an import, a save), each
#            round in the other generation of its contents; after every round
#            meta.json parses and every file is one generation's, whole
# Usage: bash scripts/soak.sh [rounds] [part ...]   (200 rounds, all parts by
# default; uses build-test/; SOAK_BUILD_MB sets the work folder's size, 240)
# A failing part keeps its folder for a look.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
rounds="${1:-200}"
shift || true
parts=("$@")
[ "${#parts[@]}" -gt 0 ] || parts=(install build edit)
build=build-test
cmake --build "$build" --target arvolet_install_soak arvolet_edit_soak packer >/dev/null
install_tool="$root/$build/tests/arvolet_install_soak"
edit_tool="$root/$build/tests/arvolet_edit_soak"
packer="$root/$build/packer"
work="$(mktemp -d "${TMPDIR:-/tmp}/arvolet-soak.XXXXXX")"

# Nothing here may reach another machine: every service the programs could
# ask goes to a closed port of this one.
for name in VENDOR_META VENDOR_RESOURCES VENDOR_LIBRARIES MODRINTH FABRIC QUILT FORGE_PROMOTIONS FORGE_MAVEN \
  NEOFORGE_MAVEN INJECTOR; do
  export "ARVOLET_URL_$name=http://127.0.0.1:9"
done

now_ms() { date +%s%3N; }
seconds() { printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)); }

failed=0
part_failed=0
check() {
  if "$@"; then echo "  ok: $label"; else echo "  FAILED: $label"; part_failed=1; fi
}

# clean_run CMD...: runs CMD to the end and sets clean_ms to its length.
clean_run() {
  local start
  start=$(now_ms)
  "$@" >/dev/null
  clean_ms=$(($(now_ms) - start))
  echo "  clean run: ${clean_ms} ms"
}

# kill_rounds AFTER CMD...: `rounds` times, starts CMD (with {} replaced by
# the round number) and kills it after a random delay up to clean_ms; runs
# AFTER (a function taking the round number) after each round.
kill_rounds() {
  local after="$1"
  shift
  killed=0 finished=0 min_delay=-1 max_delay=0 sum_delay=0
  local i delay pid cmd
  for ((i = 1; i <= rounds; i++)); do
    delay=$(((RANDOM * 32768 + RANDOM) % (clean_ms + 1)))
    ((min_delay < 0 || delay < min_delay)) && min_delay=$delay
    ((delay > max_delay)) && max_delay=$delay
    sum_delay=$((sum_delay + delay))
    cmd=("${@//\{\}/$i}")
    "${cmd[@]}" >/dev/null 2>&1 &
    pid=$!
    sleep "$(seconds "$delay")"
    if kill -9 "$pid" 2>/dev/null; then killed=$((killed + 1)); else finished=$((finished + 1)); fi
    wait "$pid" 2>/dev/null || true
    "$after" "$i"
  done
  echo "  rounds: $rounds (killed $killed, ended before the kill $finished); kill moments ${min_delay}..${max_delay} ms," \
    "mean $((sum_delay / rounds)) ms, of a ${clean_ms} ms clean run"
}

nothing() { :; }

# logged LOG CMD...: runs CMD with its output in LOG.
logged() {
  local log="$1"
  shift
  "$@" >"$log" 2>&1
}

soak_install() {
  local data="$work/install/data"
  mkdir -p "$work/install"
  clean_run "$install_tool" "$work/install/clean"
  rm -rf "$work/install/clean"
  kill_rounds nothing "$install_tool" "$data"
  label="the run to the end succeeds"
  check "$install_tool" "$data"
  label="settings.json and the cached index parse"
  check python3 -c 'import json, os, sys
d = sys.argv[1]
for f in ("settings.json", "cache/index.json"):
    p = os.path.join(d, f)
    if os.path.exists(p): json.load(open(p, encoding="utf-8"))' "$data"
  label="no leftovers of killed writes (.part, .tmp-*)"
  leftovers="$(find "$data" \( -name '*.part' -o -name '*.tmp-*' -o -name '*.tmp' \) | head -20)"
  check test -z "$leftovers"
  [ -z "$leftovers" ] || echo "$leftovers"
  label="every file at a real name is whole (a hashing run fetches nothing)"
  check "$install_tool" "$data" --full-check
}

# The work folder of the build part: a vanilla version document and a few
# hundred files (mods, configs, resource packs) of ${SOAK_BUILD_MB:-240} MB.
generate_work_folder() {
  python3 - "$1" "${SOAK_BUILD_MB:-240}" <<'EOF'
import json, os, random, sys
base, total_mb = sys.argv[1], int(sys.argv[2])
ws = os.path.join(base, "workspaces", "main")
vendor = "http://127.0.0.1:9"
doc = {
    "id": "1.20.1", "type": "release", "mainClass": "net.minecraft.client.main.Main",
    "arguments": {"game": ["--username", "${auth_player_name}"],
                  "jvm": ["-Djava.library.path=${natives_directory}", "-cp", "${classpath}"]},
    "assetIndex": {"id": "17", "sha1": "a" * 40, "size": 100, "totalSize": 1000, "url": vendor + "/indexes/17.json"},
    "downloads": {"client": {"sha1": "c" * 40, "size": 42, "url": vendor + "/client.jar"}},
    "javaVersion": {"component": "java-runtime-delta", "majorVersion": 21},
    "libraries": [{"name": "org.ow2.asm:asm:9.3", "downloads": {"artifact": {
        "path": "org/ow2/asm/asm/9.3/asm-9.3.jar", "sha1": "b" * 40, "size": 7,
        "url": vendor + "/vendor-libraries/org/ow2/asm/asm/9.3/asm-9.3.jar"}}}],
}
os.makedirs(os.path.join(ws, "versions", "1.20.1"))
with open(os.path.join(ws, "versions", "1.20.1", "1.20.1.json"), "w") as f:
    json.dump(doc, f)
rng = random.Random(37)
files = []
big = max(1, total_mb * 3 // 4 // 12)  # a quarter of the bytes in small files
files += [("resourcepacks/pack%02d.zip" % i, big << 20) for i in range(12)]
small_total = (total_mb << 20) - sum(size for _, size in files)
small = [("mods/mod%03d.jar" % i) for i in range(180)] + [("config/c%d/f%03d.toml" % (i % 6, i)) for i in range(110)]
for name in small:
    files.append((name, max(1024, small_total // len(small) + rng.randint(-4096, 4096))))
files.append(("options.txt", 700))
for name, size in files:
    path = os.path.join(ws, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))
config = {"name": "Проверка", "modrinth": False, "profiles": [
    {"id": "main", "title": "Основная", "workspace": "workspaces/main", "version": "1.20.1"}]}
with open(os.path.join(base, "packer.json"), "w", encoding="utf-8") as f:
    json.dump(config, f, ensure_ascii=False)
config["output"] = "out-clean"
with open(os.path.join(base, "clean.json"), "w", encoding="utf-8") as f:
    json.dump(config, f, ensure_ascii=False)
print("  work folder: %d files, %d MB" % (len(files), sum(size for _, size in files) >> 20))
EOF
}

# check_pack_folder OUT: every object not ".part" hashes to its name below
# the folder of its first two letters, the index and every manifest parse,
# each summary's sha1 is that of its manifest's bytes. Prints what it found.
check_pack_folder() {
  python3 - "$1" <<'EOF'
import hashlib, json, os, sys
out = sys.argv[1]
faults, objects, parts = [], 0, 0
objects_dir = os.path.join(out, "objects")
for dirpath, _, names in os.walk(objects_dir):
    for name in names:
        path = os.path.join(dirpath, name)
        if name.endswith(".part"):
            parts += 1
            continue
        objects += 1
        h = hashlib.sha1()
        with open(path, "rb") as f:
            for chunk in iter(lambda: f.read(1 << 20), b""):
                h.update(chunk)
        if h.hexdigest() != name or os.path.basename(dirpath) != name[:2]:
            faults.append("object %s holds %s" % (os.path.relpath(path, out), h.hexdigest()))
manifests = 0
profiles_dir = os.path.join(out, "profiles")
for name in sorted(os.listdir(profiles_dir)) if os.path.isdir(profiles_dir) else []:
    if name.endswith(".json"):
        manifests += 1
        try:
            json.load(open(os.path.join(profiles_dir, name), encoding="utf-8"))
        except Exception as e:
            faults.append("profiles/%s: %s" % (name, e))
index_path = os.path.join(out, "index.json")
summaries = 0
if os.path.exists(index_path):
    try:
        index = json.load(open(index_path, encoding="utf-8"))
        for p in index["profiles"]:
            summaries += 1
            data = open(os.path.join(out, p["manifest"]), "rb").read()
            if hashlib.sha1(data).hexdigest() != p["sha1"]:
                faults.append("summary of %s: sha1 %s, manifest's %s" % (p["id"], p["sha1"], hashlib.sha1(data).hexdigest()))
    except Exception as e:
        faults.append("index.json: %r" % e)
print("  %d objects whole, %d .part leftovers, %d manifests parse, index.json %s, %d summaries agree"
      % (objects - len([f for f in faults if f.startswith("object")]), parts, manifests,
         "parses" if os.path.exists(index_path) else "absent", summaries))
for f in faults:
    print("  fault: " + f)
sys.exit(1 if faults else 0)
EOF
}

# build_mutate ROUND: after each round a resource pack and ten mods get new
# contents, so that every round has objects to copy and stale ones to remove.
build_mutate() {
  python3 - "$work/build/workspaces/main" "$1" <<'EOF'
import os, random, sys
ws, i = sys.argv[1], int(sys.argv[2])
rng = random.Random(1000 + i)
names = ["resourcepacks/pack%02d.zip" % (i % 12)] + ["mods/mod%03d.jar" % ((i * 7 + k) % 180) for k in range(10)]
for name in names:
    path = os.path.join(ws, name)
    size = os.path.getsize(path)
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))
EOF
}

# Every object's name, inode and modification time: what a run that copies
# nothing leaves as it was.
object_snapshot() {
  find "$1/objects" -type f -printf '%P %i %T@\n' | sort
}

soak_build() {
  local base="$work/build"
  mkdir -p "$base"
  generate_work_folder "$base"
  cd "$base"
  clean_run "$packer" build clean.json --no-modrinth
  rm -rf "$base/out-clean"
  kill_rounds build_mutate "$packer" build packer.json --no-modrinth
  label="after the kills: objects, index and manifests"
  check check_pack_folder "$base/out"
  label="the run to the end succeeds"
  check logged "$work/build-end.log" "$packer" build packer.json --no-modrinth
  label="after the end: objects, index and manifests"
  check check_pack_folder "$base/out"
  object_snapshot "$base/out" >"$work/objects-before"
  label="a second run succeeds"
  check logged "$work/build-again.log" "$packer" build packer.json --no-modrinth
  object_snapshot "$base/out" >"$work/objects-after"
  label="a second run copies nothing new ($(grep -o 'новых [^,]*' "$work/build-again.log" || true))"
  check cmp -s "$work/objects-before" "$work/objects-after"
  cd "$root"
}

edit_check_round() {
  if ! "$edit_tool" "$work/edit/data" check >"$work/edit-check.log"; then
    echo "  after round $1:"
    sed 's/^/  /' "$work/edit-check.log" | head -20
    part_failed=1
  fi
}

soak_edit() {
  local data="$work/edit/data"
  mkdir -p "$work/edit"
  "$edit_tool" "$work/edit/clean" setup
  clean_run "$edit_tool" "$work/edit/clean" run 1
  rm -rf "$work/edit/clean"
  "$edit_tool" "$data" setup
  kill_rounds edit_check_round "$edit_tool" "$data" run {}
  [ "$part_failed" -ne 0 ] || echo "  ok: after every round meta.json parses and every file is one generation's, whole"
  label="the run to the end succeeds"
  check "$edit_tool" "$data" run 0
  label="after the end every file is of that run"
  check "$edit_tool" "$data" check 0
}

for part in "${parts[@]}"; do
  echo "== $part"
  part_failed=0
  case "$part" in
    install) soak_install ;;
    build) soak_build ;;
    edit) soak_edit ;;
    *) echo "unknown part $part"; exit 2 ;;
  esac
  if [ "$part_failed" -eq 0 ]; then
    rm -rf "${work:?}/$part"
  else
    echo "  $part failed; its folder is kept: $work/$part"
    failed=1
  fi
done

if [ "$failed" -eq 0 ]; then
  rm -rf "$work"
  echo "soak passed"
else
  echo "soak failed"
  exit 1
fi
