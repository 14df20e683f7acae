#!/usr/bin/env bash
# The kill -9 soak of installing: a round installs the profile fixture
# (served throttled from 127.0.0.1) into one data folder and is killed with
# SIGKILL after a random delay drawn over the length of a clean run; after
# all rounds one run goes to the end, then a run that hashes every file must
# fetch nothing. Not part of the test run.
# Usage: bash scripts/soak.sh [rounds]   (200 by default; uses build-test/)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-200}"
build=build-test
cmake --build "$build" --target arvolet_install_soak >/dev/null
tool="$build/tests/arvolet_install_soak"
work="$(mktemp -d "${TMPDIR:-/tmp}/arvolet-soak.XXXXXX")"
data="$work/data"

now_ms() { date +%s%3N; }

# A clean run's length, in a folder of its own.
start=$(now_ms)
"$tool" "$work/clean" >/dev/null
clean_ms=$(( $(now_ms) - start ))
rm -rf "$work/clean"
echo "clean run: ${clean_ms} ms"

killed=0 finished=0 min_delay=-1 max_delay=0
for ((i = 1; i <= rounds; i++)); do
  delay=$(( (RANDOM * 32768 + RANDOM) % (clean_ms + 1) ))
  (( min_delay < 0 || delay < min_delay )) && min_delay=$delay
  (( delay > max_delay )) && max_delay=$delay
  "$tool" "$data" >/dev/null 2>&1 &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  if kill -9 "$pid" 2>/dev/null; then killed=$((killed + 1)); else finished=$((finished + 1)); fi
  wait "$pid" 2>/dev/null || true
done
echo "rounds: $rounds (killed $killed, ended before the kill $finished); kill moments ${min_delay}..${max_delay} ms"

failed=0
check() {
  if "$@"; then echo "ok: $label"; else echo "FAILED: $label"; failed=1; fi
}
label="the run to the end succeeds"; check "$tool" "$data"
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
check "$tool" "$data" --full-check

if [ "$failed" -eq 0 ]; then
  rm -rf "$work"
  echo "soak passed"
else
  echo "soak failed; the data folder is kept: $data"
  exit 1
fi
