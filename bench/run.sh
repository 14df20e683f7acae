#!/usr/bin/env bash
# Set-up (scripts/setup.sh: the system's packages, nginx and curl included,
# and the page's), then builds and runs the benchmarks (on demand, never in
# CI). Usage: bench/run.sh [work folder] [download|formats|install|game|play|paint|packer|modrinth|publish ...]
# (all of them when none is named; paint needs Xvfb). publish needs the tests' fake
# pack server, so it configures the tests too (only the targets it needs are built).
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-$(mktemp -d /tmp/arvolet-bench.XXXXXX)}"
shift || true
# Each benchmark stops its own nginx as it ends, a failed one included; this
# catches one that was killed outright, whose server would keep its port.
stop_servers() {
  local pidfile pid
  for pidfile in "$work"/*/nginx.pid; do
    [ -f "$pidfile" ] || continue
    pid="$(cat "$pidfile" 2>/dev/null || true)"
    if [ -n "$pid" ] && [ "$(cat "/proc/$pid/comm" 2>/dev/null || true)" = nginx ]; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}
trap stop_servers EXIT
benches=("$@")
[ "${#benches[@]}" -gt 0 ] || benches=(download formats install game play paint packer modrinth publish)
for b in "${benches[@]}"; do
  case "$b" in
    download | formats | install | game | play | paint | packer | modrinth | publish) ;;
    *) echo "unknown benchmark: $b" >&2; exit 2 ;;
  esac
done
bash scripts/setup.sh
tests=OFF
[[ " ${benches[*]} " == *" publish "* ]] && tests=ON
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DARVOLET_BENCH=ON -DARVOLET_TESTS=$tests >/dev/null
targets=()
for b in "${benches[@]}"; do
  if [ "$b" = paint ]; then targets+=(brakmoorarvolet paint_watch page_paint_reference); else targets+=("${b}_bench"); fi
done
cmake --build build-bench --target "${targets[@]}"
for b in "${benches[@]}"; do
  if [ "$b" = paint ]; then
    python3 bench/page_paint.py build-bench/brakmoorarvolet build-bench/bench/paint_watch \
      build-bench/bench/page_paint_reference build-bench/page-dist
  else
    "./build-bench/bench/${b}_bench" "$work/$b"
  fi
done
