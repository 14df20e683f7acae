#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for [seconds] (default 60).
# Usage: bash fuzz/run.sh [seconds] [target ...]   (targets: json_reader formats server_status ipc paths meta_json globs
#        packer_json modrinth_replies add_file)
# Crashing inputs land in build-fuzz/artifacts/<target>/; each one found
# becomes a test case under tests/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

# clang and libFuzzer's runtime; the package step goes through sudo for a normal user.
if ! command -v clang++ >/dev/null 2>&1 || ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends clang libclang-rt-14-dev
fi

build=build-fuzz
if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DARVOLET_FUZZ=ON -DARVOLET_TESTS=OFF -DARVOLET_AUTOMATION=OFF
fi
failed=0
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(json_reader formats server_status ipc paths meta_json globs packer_json modrinth_replies add_file)
cmake --build "$build" -j4 --target "${targets[@]/#/fuzz_}"

for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  # Seeds: the hand-written documents of the tests (the format target reads
  # its first byte as the format, so each seed goes in once per format; a
  # Modrinth reply's name begins with the digit that picks its decoder).
  seeds=(tests/fixtures/formats/*.json)
  [ "$t" = meta_json ] && seeds=(tests/fixtures/admin/*.json)
  [ "$t" = globs ] && seeds=(tests/fixtures/globs/*)
  [ "$t" = packer_json ] && seeds=(tests/fixtures/packer/*.json)
  [ "$t" = modrinth_replies ] && seeds=(tests/fixtures/modrinth/*.json)
  [ "$t" = add_file ] && seeds=(tests/fixtures/upload/*)
  for f in "${seeds[@]}"; do
    if [ "$t" = formats ]; then
      for k in 0 1 2 3 4 5 6 7; do { printf "\\x3$k"; cat "$f"; } > "$corpus/seed-$k-$(basename "$f")"; done
    elif [ "$t" = modrinth_replies ]; then
      { basename "$f" | head -c1; cat "$f"; } > "$corpus/seed-$(basename "$f")"
    else
      cp "$f" "$corpus/seed-$(basename "$f")"
    fi
  done
  echo "== $t: ${seconds}s"
  rc=0
  "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" > "$build/$t.log" 2>&1 || rc=$?
  grep -E "^(Done|stat::(number_of_executed_units|new_units_added))|ERROR|SUMMARY|Test unit written" "$build/$t.log" || true
  [ "$rc" -eq 0 ] || { echo "$t: exit status $rc (log: $build/$t.log)"; failed=1; }
done
ls -la "$build"/artifacts/*/ 2>/dev/null | grep -E "crash-|leak-|timeout-|oom-" || echo "no crashing inputs"
exit "$failed"
