#!/usr/bin/env bash
# Installs every system package the build, the tests and the benchmarks need.
# Debian 12. As root, or as a user with sudo: only the package step is run
# through sudo. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ca-certificates
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libboost-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev zlib1g-dev
  libzip-dev libre2-dev libicu-dev libcli11-dev libboost-filesystem-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth python3
  openjdk-17-jdk-headless libbrotli-dev minisign g++-mingw-w64-x86-64-posix
  nginx curl
  librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "setup: installing ${missing[*]} needs root and sudo is not installed." >&2
      echo "setup: run this script as root, or install sudo and run: sudo bash scripts/setup.sh" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's packages, exactly as the lockfile pins them. Run as the owner of
# the work tree, so a root run (sudo) leaves no root-owned node_modules behind.
command -v npm >/dev/null || { echo "setup.sh: Node.js 20 and npm are needed for the page" >&2; exit 1; }
frontend="$(cd "$(dirname "${BASH_SOURCE[0]}")/../frontend" && pwd)"
owner="$(stat -c %U "$frontend")"
if [ "$(id -u)" -eq 0 ] && [ "$owner" != root ] && command -v runuser >/dev/null; then
  runuser -u "$owner" -- npm ci --no-audit --no-fund --prefix "$frontend"
else
  (cd "$frontend" && npm ci --no-audit --no-fund)
fi
