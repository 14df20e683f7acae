#!/usr/bin/env bash
# Installs every system package the build, the tests and the benchmarks need.
# Debian 12, run as root. Safe to run again.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ca-certificates
  libcurl4-openssl-dev libssl-dev nlohmann-json3-dev libboost-dev
  libgtest-dev libgmock-dev libcpp-httplib-dev zlib1g-dev
  libzip-dev libre2-dev libicu-dev libcli11-dev libboost-filesystem-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth python3
  openjdk-17-jdk-headless libbrotli-dev minisign g++-mingw-w64-x86-64-posix
  nginx curl
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
