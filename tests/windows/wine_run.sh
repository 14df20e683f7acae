#!/usr/bin/env bash
# Runs a Windows program of the test build under Wine as a Russian Windows
# would, for a user whose name has Cyrillic letters and a space: ANSI code
# page 1251, the system's messages in Russian, and the profile (so the data
# folder and every temporary folder) under C:\users\Иван Петров\.
#   bash wine_run.sh <work folder> <program.exe> [arguments...]
# The prefix in <work folder> is made once, under a lock, by whichever run
# comes first; every run then shares one server and its system processes,
# started detached from any run's output (started by a run, they would keep
# its output open long after it ends), gone a minute after the last run.
set -euo pipefail
work="$1"
shift
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver64
[ -x "$wine" ] || { echo "wine_run: $wine is not installed (scripts/setup.sh installs wine64)" >&2; exit 1; }
mkdir -p "$work"
work="$(cd "$work" && pwd)"
locales="$work/locale"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all LOCPATH="$locales"
# Only Wine runs in that locale (this shell has no such locale of its own).
russian=(env LC_ALL=ru_RU.UTF-8)
export USER="Иван Петров" LOGNAME="Иван Петров"
# No Mono or Gecko installer prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
{
  flock 9
  # Wine maps file names through the Unix locale, which glibc must have:
  # made here, so no root is needed.
  if [ ! -e "$locales/ru_RU.UTF-8/LC_CTYPE" ]; then
    mkdir -p "$locales"
    localedef -i ru_RU -f UTF-8 "$locales/ru_RU.UTF-8" || [ -e "$locales/ru_RU.UTF-8/LC_CTYPE" ]
  fi
  if [ ! -e "$work/prefix.ready" ]; then
    rm -rf "$WINEPREFIX"
    "${russian[@]}" "$wine" wineboot -i </dev/null >"$work/wineboot.log" 2>&1 9>&-
    "$wineserver" -w
    [ -d "$WINEPREFIX/drive_c/users/$USER" ] || { echo "wine_run: the prefix has no profile of $USER" >&2; exit 1; }
    : >"$work/prefix.ready"
  fi
  # Already running: it says so and exits 2. A server started here is warmed
  # up by a program of nothing, also away from any run's output: the system's
  # own processes (services, devices), which the first program of a server
  # starts and which stay as long as it does, hold that program's output.
  if "$wineserver" -p60 </dev/null >/dev/null 2>&1 9>&-; then
    "${russian[@]}" "$wine" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  fi
} 9>"$work/prefix.lock"
exec "${russian[@]}" "$wine" "$@"
