#pragma once
// The asset layout that older asset indexes expect: their objects copied by
// name into the virtual folder or the game folder's resources/.

#include <filesystem>
#include <string_view>

#include "common/error.h"

namespace arvolet {

// <data>/assets/virtual/<asset index id>. Pure.
std::filesystem::path virtual_assets_dir(const std::filesystem::path& data_dir, std::string_view index_id);

// Reads <data>/assets/indexes/<index_id>.json and, when it maps to resources
// (<game_dir>/resources) or is virtual (the virtual folder), copies each
// object from <data>/assets/objects/<h2>/<hash> to the target under its
// name. An existing entry at the destination is left alone; an object whose
// hash is shorter than two bytes is skipped. Each copy is written under a
// temporary name and renamed, so a broken copy never passes for a good one.
// Fails with "недопустимый путь в сборке: {}" (the name) for a name that is
// not a plain relative path, "недопустимое имя в сборке: {}" (the hash) for
// a hash that is not 40 hexadecimal digits, the JSON reader's error for a bad
// index, and the file system's error otherwise; copies already made stay.
// Blocks.
Result<void> lay_out_assets(const std::filesystem::path& data_dir, const std::filesystem::path& game_dir,
                            std::string_view index_id);

}  // namespace arvolet
