// ZIP archives built by the tests, with any entry names (also unsafe ones).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace arvolet::test {

// One archive entry. Names go in as written; `deflate` compresses it.
struct ZipEntry {
  std::string name;
  std::string content;
  bool deflate = false;
};

// An archive with `entries` in order, as bytes. Throws std::runtime_error
// when libzip refuses.
std::string zip_bytes(const std::vector<ZipEntry>& entries);

// Writes zip_bytes(entries) to `path`, creating parent folders.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// Every entry of the archive at `path`, in archive order, with its bytes
// (`deflate` false). Throws std::runtime_error when libzip cannot read it.
std::vector<ZipEntry> read_zip(const std::filesystem::path& path);

// All regular files below `root`, as "/"-joined relative paths, sorted.
std::vector<std::string> files_below(const std::filesystem::path& root);

}  // namespace arvolet::test
