#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/links.h"

namespace arvolet::test {

std::string try_make_link(const std::filesystem::path& target, const std::filesystem::path& link, FolderLink) {
  if (::symlink(target.c_str(), link.c_str()) == 0) return {};
  return std::strerror(errno);
}

}  // namespace arvolet::test
