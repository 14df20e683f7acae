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
  status=0
  ctest --test-dir build-test --output-on-failure -j "$(nproc)" || status=$?
  # A Windows case that failed is run once more on its own and named: Wine
  # has now and then failed to start a program under a full machine. A
  # failure of any Linux case, or a second one, fails the run.
  failed=build-test/Testing/Temporary/LastTestsFailed.log
  if [ "$status" -ne 0 ] && [ -s "$failed" ] && ! grep -qv ':Windows\.' "$failed"; then
    echo "test: once more, on their own: $(cut -d: -f2 "$failed" | tr '\n' ' ')" >&2
    ctest --test-dir build-test --output-on-failure --rerun-failed
    exit
  fi
  exit "$status"
fi

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DARVOLET_TSAN=ON
cmake --build build-tsan
# Any report fails the run; the suppressions cover only libraries we do not build.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -LE '^(window|page)$'
