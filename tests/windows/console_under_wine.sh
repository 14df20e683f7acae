#!/usr/bin/env bash
# Runs the Windows tests' program as a child that writes Russian text through
# platform::write_standard, under a pseudo-terminal: Wine then gives it a
# console in the locale's OEM code page (866), as a Russian Windows gives
# packer started from a console window. The text must come out as text; UTF-8
# bytes written to that console come out as "Ð…".
#   bash console_under_wine.sh <arvolet_windows_tests.exe> <work folder>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v script >/dev/null; then
  echo "console_under_wine: script (util-linux) is not installed" >&2
  exit 1
fi
text="Сборка «тест» собрана, ошибок нет"
shown="$(script -qec "$(printf '%q ' bash "$here/run_under_wine.sh" "$1" "$2" --child console-text "$text")" /dev/null)"
if [[ "$shown" != *"$text"* ]]; then
  echo "console_under_wine: the console did not show «$text»; it showed:" >&2
  printf '%s\n' "$shown" | od -c | head -40 >&2
  exit 1
fi
echo "console_under_wine: the console showed the text"
