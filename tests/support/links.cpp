#include "support/links.h"

#include <filesystem>
#include <system_error>

#include "support/temp_dir.h"

namespace arvolet::test {

bool links_work() {
  static const bool answer = [] {
    TempDir dir;
    dir.write("file", "x");
    std::error_code ec, ec2;
    std::filesystem::create_symlink(dir / "file", dir / "to-file", ec);
    std::filesystem::create_directory_symlink(dir.path(), dir / "to-folder", ec2);
    return !ec && !ec2;
  }();
  return answer;
}

}  // namespace arvolet::test
