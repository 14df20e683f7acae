/*
 * Ties a private folder to the life of one object: construction claims a new directory, the path
 * operator puts UTF-8 names below it for the binary write and read helpers, and destruction
 * removes the tree.
 */
#include "support/temp_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "common/files.h"
#include "platform/platform.h"

namespace arvolet::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("arvolet-test-" + std::to_string(rd()));
    // create_directory answers false when the name is already taken, so an existing folder is not
    // adopted as this object's own; the loop draws another number instead, up to 100 times.
    if (fs::create_directory(p)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("no temporary folder could be made");
}

// The platform's removal: mingw's remove_all enters junctions and never
// ends on an entry that went after it was listed.
TempDir::~TempDir() { (void)platform::remove_tree(path_); }

fs::path TempDir::operator/(std::string_view rel) const { return path_ / utf8_path(rel); }

fs::path TempDir::write(std::string_view rel, std::string_view content) const {
  fs::path p = *this / rel;
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return p;
}

std::string TempDir::read(std::string_view rel) const { return read_file(*this / rel); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace arvolet::test
