#!/usr/bin/env bash
# Fails when a source above src/platform/ uses a std::filesystem call that
# mingw-w64's library gets wrong about links on Windows (it follows them in
# symlink_status, never resolves them in canonical, and enters a junction in
# remove_all and the recursive iterator). Such code asks platform.h
# (entry_kind, list_folder, remove_tree, resolved_path) or common/tree.h.
#   bash check_link_calls.sh <src folder>
set -euo pipefail
src="$1"
calls='symlink_status|is_symlink|read_symlink|canonical|weakly_canonical|remove_all|recursive_directory_iterator|create_symlink|create_directory_symlink|copy_symlink'
hits="$(grep -rnwE "$calls" "$src" --include='*.cpp' --include='*.h' | grep -v "^$src/platform/" || true)"
if [ -n "$hits" ]; then
  echo "std::filesystem link calls, tree removals or recursive walks above platform/:" >&2
  echo "$hits" >&2
  echo "Use platform::entry_kind, list_folder, remove_tree, resolved_path or walk_tree instead." >&2
  exit 1
fi
echo "no link calls above platform/"
