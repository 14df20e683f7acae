/*
 * Replaces a file's whole content in binary mode, so line endings reach the disk unchanged on
 * every platform.
 */
#include "support/files.h"

#include <fstream>

namespace arvolet::test {

void put(const std::filesystem::path& file, std::string_view bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace arvolet::test
