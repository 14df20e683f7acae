#!/usr/bin/env bash
# Runs the Windows platform tests' program under Wine, in a prefix of its own
# below the build folder, as a Russian Windows would run it: ANSI code page
# 1251 and the system's messages in Russian.
#   bash run_under_wine.sh <arvolet_windows_tests.exe> <work folder> [gtest flags... | --child ...]
set -euo pipefail
exe="$1"
work="$2"
shift 2
wine="$(command -v wine64 || true)"
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver="$(command -v wineserver64 || command -v wineserver || true)"
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver64
if [ ! -x "$wine" ]; then
  echo "run_under_wine: wine64 is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
mkdir -p "$work"
# Wine maps file names through the Unix locale, which glibc must have: made
# here, into the work folder, so no root is needed.
locales="$work/locale"
if [ ! -e "$locales/ru_RU.UTF-8/LC_CTYPE" ]; then
  mkdir -p "$locales"
  localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8" || [ -e "$locales/ru_RU.UTF-8/LC_CTYPE" ]
fi
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LOCPATH="$locales" LC_ALL=ru_RU.UTF-8
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
status=0
# A child's part (--child ...) takes its arguments as they are.
[ "${1:-}" = --child ] || set -- --gtest_color=no "$@"
"$wine" "$exe" "$@" || status=$?
# The prefix's server would linger a few seconds holding our output open.
"$wineserver" -k 2>/dev/null || true
exit "$status"
