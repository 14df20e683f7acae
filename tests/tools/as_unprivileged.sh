#!/usr/bin/env bash
# as_unprivileged.sh <test program> <test name>...
# Runs the named GoogleTest cases once more as nobody when ctest runs as root,
# where they skip (root reads and deletes anything), so a root CI holds them
# too. The program is copied into a folder of nobody's own, since the build
# tree may be closed to other users. Every named case must run and pass: a
# skip or a missing name fails here. Not root: exits 77 (ctest reports a skip),
# as the normal run has already held these cases.
set -euo pipefail
program=$1
shift
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the cases ran in the normal run"
  exit 77
fi
work="$(mktemp -d /tmp/arvolet-unprivileged.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/home" "$work/tmp"
cp "$program" "$work/tests"
chown -R nobody:nogroup "$work"
filter="$(IFS=:; echo "$*")"
status=0
setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME HOME="$work/home" TMPDIR="$work/tmp" \
  "$work/tests" --gtest_filter="$filter" --gtest_color=no >"$work/out" 2>&1 || status=$?
cat "$work/out"
[ "$status" -eq 0 ] || exit "$status"
if grep -q '^\[  SKIPPED \]' "$work/out"; then
  echo "as_unprivileged: a case skipped as nobody" >&2
  exit 1
fi
if ! grep -qx "\[  PASSED  \] $# tests\?\." "$work/out"; then
  echo "as_unprivileged: expected $# cases to pass: $*" >&2
  exit 1
fi
