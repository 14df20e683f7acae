// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace arvolet::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `rel` below the folder; `rel` is UTF-8 text, as on Linux, also on Windows.
  std::filesystem::path operator/(std::string_view rel) const;

  // Writes `content` to `rel` (UTF-8) below the folder, creating parent folders.
  std::filesystem::path write(std::string_view rel, std::string_view content) const;
  // The whole content of `rel` (UTF-8); "" when it cannot be read.
  std::string read(std::string_view rel) const;

 private:
  std::filesystem::path path_;
};

// The whole content of a file; "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace arvolet::test
