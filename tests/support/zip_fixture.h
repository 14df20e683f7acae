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
  // Not empty: the entry is encrypted with this password (AES-256 where
  // libzip offers it, else the traditional method).
  std::string password = {};
};

// An archive with `entries` in order, as bytes. Throws std::runtime_error
// when libzip refuses.
std::string zip_bytes(const std::vector<ZipEntry>& entries);

// A ZIP64 archive of stored entries, written by hand: the central directory
// records defer their sizes and offsets to ZIP64 extra fields and the end
// record to the ZIP64 end record, as archives past 4 GiB must.
std::string zip64_bytes(const std::vector<ZipEntry>& entries);

// Writes zip_bytes(entries) to `path`, creating parent folders.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// Every entry of the archive at `path`, in archive order, with its bytes
// (`deflate` false). Throws std::runtime_error when libzip cannot read it.
std::vector<ZipEntry> read_zip(const std::filesystem::path& path);

// All regular files below `root`, as "/"-joined relative paths, sorted.
std::vector<std::string> files_below(const std::filesystem::path& root);

}  // namespace arvolet::test
