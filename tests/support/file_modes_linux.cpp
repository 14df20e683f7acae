/*
 * Reads and sets permission bits through the POSIX calls; a failed chmod goes unreported.
 */
#include "support/file_modes.h"

#include <sys/stat.h>

namespace arvolet::test {

std::optional<unsigned> file_mode(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // Drops the file type: 0100644 becomes 0644.
  return static_cast<unsigned>(st.st_mode & 07777);
}

void set_file_mode(const std::filesystem::path& path, unsigned mode) { ::chmod(path.c_str(), mode); }

}  // namespace arvolet::test
