// A file's permission bits, which only Linux has.
#pragma once

#include <filesystem>
#include <optional>

namespace arvolet::test {

// The permission bits of `path` (following a link), as in 0755; nothing on
// Windows, whose files have none, or when `path` cannot be read. Any thread.
std::optional<unsigned> file_mode(const std::filesystem::path& path);

// Gives `path` the permission bits `mode` (Linux); does nothing on Windows.
void set_file_mode(const std::filesystem::path& path, unsigned mode);

}  // namespace arvolet::test
