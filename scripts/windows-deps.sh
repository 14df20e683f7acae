#!/usr/bin/env bash
# Builds the third-party libraries of the Windows build (x86-64, static, by
# Debian's mingw-w64) from Debian 12's own source packages, at the versions
# the Linux build uses, and prints the prefix they are in:
#   ${XDG_CACHE_HOME:-$HOME/.cache}/arvolet/windows-<key>
# The key comes from those versions, the compiler's and this script's own
# hash, so a prefix once built is reused and a changed recipe builds anew.
# The build runs in a folder of its own and is moved into place at its end: a
# killed build never passes for a finished one.
#
# The sources come through a private apt configuration (its own sources
# file, lists and cache under the cache folder), made from this machine's apt
# sources with each `deb` entry turned into `deb-src`; the machine's apt
# set-up is left as it is.
#
# cpp-httplib (for the tests) is its sources' whole header.
# zlib is Debian's libz-mingw-w64-dev; nlohmann-json, CLI11 and Boost are
# headers, linked into the prefix folder by folder (never all of
# /usr/include, whose Linux headers would shadow mingw's).
#   bash scripts/windows-deps.sh        builds when needed, prints the prefix
# Progress goes to stderr, the prefix alone to stdout.
set -euo pipefail
# Read to its end before it runs: an edit of this file during a build
# cannot change what that build does.
{
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cxx=$host-g++-posix
mingw_root=/usr/$host
jobs="$(nproc)"
self="$(readlink -f "${BASH_SOURCE[0]}")"
root="$(cd "$(dirname "$self")/.." && pwd)"
cache="${XDG_CACHE_HOME:-$HOME/.cache}/arvolet"

say() { echo "windows-deps: $*" >&2; }
fail() { say "$*"; exit 1; }

for tool in "$cc" "$cxx" $host-ar $host-ranlib $host-windres dpkg-source apt-get cmake make perl; do
  command -v "$tool" >/dev/null || fail "$tool not found (bash scripts/setup.sh installs it)"
done
[ -d /usr/share/unicode ] || fail "/usr/share/unicode not found (apt-get install unicode-data)"
[ -f "$mingw_root/lib/libz.a" ] || fail "$mingw_root/lib/libz.a not found (apt-get install libz-mingw-w64-dev)"

# The source packages, each at the version of the Linux build's package.
sources=(openssl:libssl-dev curl:libcurl4-openssl-dev libzip:libzip-dev icu:libicu-dev re2:libre2-dev
         cpp-httplib:libcpp-httplib-dev)
# The header-only libraries: package, then the folders it gives.
headers=(nlohmann-json3-dev:nlohmann libcli11-dev:CLI libboost1.74-dev:boost)

version_of() {  # version_of <binary package>: its source version
  dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || fail "$1 is not installed (bash scripts/setup.sh installs it)"
}
manifest=""
for item in "${sources[@]}" "${headers[@]}"; do
  pkg="${item#*:}"
  [[ "$item" == *-dev:* ]] && pkg="${item%%:*}"
  manifest+="${item%%:*} $(version_of "$pkg")"$'\n'
done
manifest+="libz-mingw-w64-dev $(version_of libz-mingw-w64-dev)"$'\n'
manifest+="unicode-data $(version_of unicode-data)"$'\n'
manifest+="$cxx $($cxx -dumpfullversion)"$'\n'
key="$( { printf '%s' "$manifest"; cat "$self"; } | sha256sum | cut -c1-16)"
prefix="$cache/windows-$key"

if [ -f "$prefix/versions.txt" ]; then
  say "libraries ready in $prefix"
  echo "$prefix"
  exit 0
fi

started=$SECONDS
mkdir -p "$cache"
work="$(mktemp -d "$cache/windows-$key.build.XXXXXX")"
# Removed once the prefix is in place; a failed build's logs stay for reading.
trap '[ -d "$prefix" ] && rm -rf "$work"' EXIT
stage="$work/prefix"
mkdir -p "$stage/include" "$stage/lib"

# ---- sources, through a private apt configuration ----
apt_dir="$cache/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/sources.list.d"
# The machine's entries with `deb` turned into `deb-src`: one-line entries of
# sources.list and *.list, and the Types field of deb822 *.sources stanzas.
: >"$apt_dir/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$list" ] || continue
  sed -nE 's/^[[:space:]]*deb([[:space:]])/deb-src\1/p' "$list" >>"$apt_dir/sources.list"
done
rm -f "$apt_dir/sources.list.d/"*.sources
for list in /etc/apt/sources.list.d/*.sources; do
  [ -f "$list" ] || continue
  sed -E '/^Types:/I{/(^|[[:space:]:])deb([[:space:]]|$)/Is/.*/Types: deb-src/}' "$list" \
    >"$apt_dir/sources.list.d/$(basename "$list")"
done
apt_opts=(-o "Dir::Etc::sourcelist=$apt_dir/sources.list" -o "Dir::Etc::sourceparts=$apt_dir/sources.list.d"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache" -o APT::Get::Only-Source=true)
# As root apt downloads as _apt, which cannot enter a home folder's cache.
[ "$(id -u)" -eq 0 ] && apt_opts+=(-o APT::Sandbox::User=root)
say "fetching the source lists"
apt-get "${apt_opts[@]}" -q update >&2 || say "apt-get update reported errors; going on with the lists it has"

series() { sed -E 's/^[0-9]+://; s/^([0-9]+(\.[0-9]+)?).*/\1/' <<<"$1"; }
mkdir -p "$work/src"
for item in "${sources[@]}"; do
  src="${item%%:*}"
  version="$(version_of "${item#*:}")"
  # The Linux build's own version first; the archive keeps only each suite's
  # newest revision (and a mirror may lack one), so then the others of the
  # same release series, newest first.
  others="$(apt-cache "${apt_opts[@]}" showsrc --only-source "$src" 2>/dev/null \
    | sed -n 's/^Version: //p' | sort -u | while read -r v; do
        if [ "$v" != "$version" ] && [ "$(series "$v")" = "$(series "$version")" ]; then echo "$v"; fi
      done \
    | sort -r -V)"
  got=""
  for v in "$version" $others; do
    say "fetching $src $v"
    rm -rf "$work/src/$src" && mkdir "$work/src/$src"
    if (cd "$work/src/$src" && apt-get "${apt_opts[@]}" -q source "$src=$v" >"$work/apt.log" 2>&1); then
      got="$v"
      break
    fi
    say "  not to be had: $(grep -m1 '^E:' "$work/apt.log" || tail -n1 "$work/apt.log")"
  done
  [ -n "$got" ] || fail "no $src of the series $(series "$version") could be fetched"
  echo "$src $got" >>"$work/fetched.txt"
done
src_dir() {  # src_dir <source package>: its unpacked folder
  local d
  d="$(find "$work/src/$1" -mindepth 1 -maxdepth 1 -type d | head -n1)"
  [ -n "$d" ] || fail "$1's sources did not unpack"
  echo "$d"
}

export PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig:$mingw_root/lib/pkgconfig"
export PKG_CONFIG_PATH=""
toolchain="$root/cmake/mingw-w64.cmake"
cmake_cross=(-G "Unix Makefiles" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
             -DCMAKE_INSTALL_PREFIX="$stage" -DCMAKE_PREFIX_PATH="$stage" -DBUILD_SHARED_LIBS=OFF
             -DCMAKE_FIND_ROOT_PATH="$stage;$mingw_root")

# Runs one library's build function with its output in a log, shown when it
# fails. errexit holds inside it (it would not in a `|| ...` subshell).
build() {  # build <name> <function>
  say "building $1"
  local rc
  set +e
  (set -e; "$2") >"$work/$1.log" 2>&1
  rc=$?
  set -e
  [ "$rc" -eq 0 ] || { tail -n 40 "$work/$1.log" >&2; fail "$1 did not build (log: $work/$1.log)"; }
}

# OpenSSL: libcrypto and libssl alone (build_libs, install_dev: no programs,
# tests or manuals; 3.0's Configure has no no-apps or no-docs yet).
build_openssl() {
  cd "$(src_dir openssl)"
  CC="$cc" AR=$host-ar RANLIB=$host-ranlib RC=$host-windres \
    perl Configure mingw64 no-shared no-module no-tests --prefix="$stage" --libdir=lib \
      --openssldir="$stage/ssl"
  make -j"$jobs" build_libs
  make install_dev
}

# curl over it, static; the root certificates come from the program itself
# (CURLOPT_CAINFO_BLOB with the bundle the build embeds), as on Linux.
build_curl() {
  cd "$(src_dir curl)"
  # OpenSSL's static libraries need these (pkg-config gives them only with
  # --static), else configure's link test finds no OpenSSL.
  LIBS="-lws2_32 -lgdi32 -lcrypt32" ./configure --host=$host CC="$cc" --prefix="$stage" --disable-shared --enable-static \
    --with-openssl="$stage" --with-zlib="$mingw_root" --without-ca-bundle --without-ca-path \
    --without-libpsl --without-brotli --without-zstd --without-libidn2 --without-nghttp2 \
    --without-librtmp --without-libssh2 --disable-ldap --disable-ldaps --disable-manual --disable-docs
  make -j"$jobs" -C lib
  make -C lib install
  make -C include install
  make install-pkgconfigDATA
}

# libzip over Debian's mingw zlib.
build_libzip() {
  cd "$(src_dir libzip)"
  cmake -S . -B build-windows "${cmake_cross[@]}" -DZLIB_LIBRARY="$mingw_root/lib/libz.a" \
    -DZLIB_INCLUDE_DIR="$mingw_root/include" -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF \
    -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
  cmake --build build-windows -j"$jobs"
  cmake --install build-windows
}

build_re2() {
  cd "$(src_dir re2)"
  # Debian's sources leave out RE2's generated Unicode tables; they are made
  # from the unicode-data package, as Debian's own build makes them.
  make REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_casefold.cc re2/unicode_groups.cc
  cmake -S . -B build-windows "${cmake_cross[@]}" -DRE2_BUILD_TESTING=OFF
  cmake --build build-windows -j"$jobs"
  cmake --install build-windows
}

# ICU: the common library and the stub of its data. The project asks ICU for
# UTF conversions and root lower-casing, which its code and built-in tables
# answer, so no data is built: ICU's tools, which build the data and would
# run on this machine, are not needed either. A cross build still asks for a
# build folder for this machine (its config/icucross.mk), which is all that
# is made there.
build_icu() {
  local src
  src="$(src_dir icu)/source"
  local opts=(--disable-shared --enable-static --disable-tests --disable-samples --disable-extras
              --disable-icuio --disable-layoutex)
  mkdir -p "$work/icu-host" "$work/icu-windows"
  cd "$work/icu-host"
  CC=gcc CXX=g++ "$src/configure" "${opts[@]}"
  make config/icucross.mk config/icucross.inc
  cd "$work/icu-windows"
  CC="$cc" CXX="$cxx" "$src/configure" --host=$host --prefix="$stage" "${opts[@]}" --disable-tools \
    --with-cross-build="$work/icu-host" --with-data-packaging=static
  mkdir -p lib bin  # made by the top folder's make, which is not run
  make -j"$jobs" -C stubdata
  make -j"$jobs" -C common
  make -C common install
  make -C stubdata install
}

# cpp-httplib for the tests' fake servers: its sources' single header, whole
# (Debian's package splits it into a header and a Linux library).
build_httplib() {
  cp "$(src_dir cpp-httplib)/httplib.h" "$stage/include/httplib.h"
}

# Three chains side by side: much of each build is a configure script or a
# link that uses one core.
chains=()
(build OpenSSL build_openssl; build curl build_curl) & chains+=($!)
(build libzip build_libzip; build RE2 build_re2) & chains+=($!)
(build ICU build_icu; build cpp-httplib build_httplib) & chains+=($!)
failed=0
for pid in "${chains[@]}"; do wait "$pid" || failed=1; done
[ "$failed" -eq 0 ] || fail "a library did not build"

# ---- the header-only libraries, each folder on its own ----
for item in "${headers[@]}"; do
  folder="${item#*:}"
  [ -d "/usr/include/$folder" ] || fail "/usr/include/$folder not found (apt-get install ${item%%:*})"
  ln -s "/usr/include/$folder" "$stage/include/$folder"
done

# The libraries' pkg-config and CMake files name the folder they were built
# in; they name the prefix instead.
grep -rlIF "$stage" "$stage" --exclude-dir=boost --exclude-dir=nlohmann --exclude-dir=CLI \
  | while read -r f; do sed -i "s|$stage|$prefix|g" "$f"; done
{ echo "# built from"; cat "$work/fetched.txt"; echo "# for the Linux build's"; printf '%s' "$manifest"; } \
  >"$stage/versions.txt"
rm -rf "$prefix"
mv "$stage" "$prefix"
say "libraries built in $((SECONDS - started)) s"
echo "$prefix"
exit 0
}
