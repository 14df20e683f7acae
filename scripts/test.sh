#!/usr/bin/env bash
# Set-up, then a sanitizer build and every test.
#   bash scripts/test.sh          Debug with AddressSanitizer and UBSan (build-test/), every test,
#                                 and the suite built for Windows, run under Wine (Windows.*)
#   bash scripts/test.sh --tsan   ThreadSanitizer (build-tsan/), the C++ suite only: the
#                                 tests labelled window and page are left out
set -euo pipefail
cd "$(dirname "$0")/.."
mode=default
case "${1:-}" in
  "") ;;
  --tsan) mode=tsan ;;
  *) echo "usage: bash scripts/test.sh [--tsan]" >&2; exit 2 ;;
esac
bash scripts/setup.sh
if [ "$mode" = default ]; then
  # The Windows libraries (built once per machine, then from their cache):
  # the suite is also built for Windows and run under Wine (Windows.*).
  prefix="$(bash scripts/windows-deps.sh)"
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARVOLET_SANITIZE=ON -DARVOLET_WINDOWS_PREFIX="$prefix"
  cmake --build build-test
  ctest --test-dir build-test --output-on-failure -j "$(nproc)"
  exit
fi

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARVOLET_TSAN=ON
cmake --build build-tsan
# Any report fails the run; the suppressions cover only libraries we do not build.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -LE '^(window|page)$'
