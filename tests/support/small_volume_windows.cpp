#include "support/small_volume.h"

namespace arvolet::test {

std::optional<std::string> on_small_volume(const std::function<void(const std::filesystem::path&)>&) {
  return "a volume of the test's own is made only on Linux (ext4 in a file, through a loop device)";
}

std::filesystem::path fill_volume(const std::filesystem::path& folder) { return folder / "filler"; }

}  // namespace arvolet::test
