#!/usr/bin/env bash
# Fails when a source above src/platform/ opens, renames or copies a file by
# itself (a C++ file stream, fopen, libzip's zip_open by name, a rename, a
# std::filesystem copy), naming the file and line. On Windows the streams and
# zip_open share no delete access, so a replace of a file being read waits and
# fails, and std::filesystem::rename is a classic move that fails whenever a
# reader holds the target. Such code reads through common/files.h (open_file,
# read_file, read_in_pieces), writes through write_file_atomic or PendingFile
# and renames through platform::replace_file or platform::rename_no_replace.
# What follows "//" on a line is taken for a comment and not looked at.
#   bash check_file_calls.sh <src folder>
set -euo pipefail
src="$1"
calls='\b(w?(i|o)?fstream|w?filebuf|fopen|freopen|zip_open)\b|\brename[[:space:]]*\(|\b(fs|filesystem)::(copy|copy_file)\b'
hits="$(grep -rnE "$calls" "$src" --include='*.cpp' --include='*.h' | grep -v "^$src/platform/" |
        sed -E 's#^([^:]+:[0-9]+:)(([^/]|/[^/])*)//.*$#\1\2#' | grep -E "^[^:]+:[0-9]+:.*($calls)" || true)"
if [ -n "$hits" ]; then
  echo "file streams, opens by path, renames or copies above platform/:" >&2
  echo "$hits" >&2
  echo "Use open_file, read_file, read_in_pieces, write_file_atomic, PendingFile, copy_file_flushed," >&2
  echo "platform::replace_file or platform::rename_no_replace instead." >&2
  exit 1
fi
echo "no file streams, opens by path or renames above platform/"
