#include "support/small_volume.h"

#include "common/files.h"

namespace arvolet::test {

std::optional<std::string> on_small_volume(const std::function<void(const std::filesystem::path&)>&) {
  return "a volume of the test's own is made only on Linux (ext4 in a file, through a loop device)";
}

std::filesystem::path fill_volume(const std::filesystem::path& folder) { return folder / "filler"; }

SmallDisk::SmallDisk(std::uint64_t) { why_not_ = "a small disk of the test's own is made only on Linux (a tmpfs mount)"; }

SmallDisk::~SmallDisk() = default;

std::filesystem::path SmallDisk::operator/(std::string_view rel) const { return path_ / utf8_path(rel); }

bool SmallDisk::make_read_only() { return false; }

}  // namespace arvolet::test
