#!/usr/bin/env bash
# Builds packer.exe for x86-64 Windows: the libraries first (or from their
# cache, scripts/windows-deps.sh), then the project with mingw-w64
# (cmake/mingw-w64.cmake), linked static, so the one file runs on its own.
#   bash scripts/build-windows.sh [<build folder> [<cmake option>...]]
# The build folder is build-windows/ unless given; the options go to the
# configure step (say -DCMAKE_BUILD_TYPE=Debug -DARVOLET_WERROR=ON). The last
# line printed is the path of packer.exe.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-windows}"
[ $# -gt 0 ] && shift
prefix="$(bash scripts/windows-deps.sh)"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DARVOLET_WINDOWS_PREFIX="$prefix" "$@"
cmake --build "$build" --target packer
echo "$(cd "$build" && pwd)/packer.exe"
