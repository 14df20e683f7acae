#!/usr/bin/env bash
# Set-up, then a release build, then the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target brakmoorarvolet
exec ./build/brakmoorarvolet "$@"
