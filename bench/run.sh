#!/usr/bin/env bash
# Builds and runs the benchmarks (on demand, never in CI). Installs nginx-light
# and curl when missing. Usage: bench/run.sh [work folder]
set -euo pipefail
cd "$(dirname "$0")/.."
for p in nginx-light curl; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$p"
  }
done
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DARVOLET_BENCH=ON -DARVOLET_TESTS=OFF >/dev/null
cmake --build build-bench --target download_bench
work="${1:-$(mktemp -d /tmp/arvolet-bench.XXXXXX)}"
./build-bench/bench/download_bench "$work"
