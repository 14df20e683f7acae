#!/usr/bin/env bash
# Builds and runs the benchmarks (on demand, never in CI). Installs nginx-light
# and curl when missing. Usage: bench/run.sh [work folder] [download|formats|install|game|play|packer|publish ...]
# (all of them when none is named). publish needs the tests' fake pack server, so
# it configures the tests too (only the targets it needs are built).
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-$(mktemp -d /tmp/arvolet-bench.XXXXXX)}"
shift || true
benches=("$@")
[ "${#benches[@]}" -gt 0 ] || benches=(download formats install game play packer publish)
for b in "${benches[@]}"; do
  case "$b" in
    download | formats | install | game | play | packer | publish) ;;
    *) echo "unknown benchmark: $b" >&2; exit 2 ;;
  esac
done
if [[ " ${benches[*]} " == *" download "* || " ${benches[*]} " == *" install "* || " ${benches[*]} " == *" play "* ]]; then
  for p in nginx-light curl; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || {
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$p"
    }
  done
fi
tests=OFF
[[ " ${benches[*]} " == *" publish "* ]] && tests=ON
if [[ " ${benches[*]} " == *" publish "* ]]; then
  dpkg-query -W -f='${Status}' curl 2>/dev/null | grep -q 'install ok installed' || {
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends curl
  }
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DARVOLET_BENCH=ON -DARVOLET_TESTS=$tests >/dev/null
cmake --build build-bench --target "${benches[@]/%/_bench}"
for b in "${benches[@]}"; do
  "./build-bench/bench/${b}_bench" "$work/$b"
done
