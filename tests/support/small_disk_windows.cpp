#include "support/small_disk.h"

#include "common/files.h"

namespace arvolet::test {

SmallDisk::SmallDisk(std::uint64_t) {
  why_not_ = "Wine has no small file system of a test's own (a tmpfs mount is Linux's)";
}

SmallDisk::~SmallDisk() = default;

std::filesystem::path SmallDisk::operator/(std::string_view rel) const { return path_ / utf8_path(rel); }

bool SmallDisk::make_read_only() { return false; }

bool SmallDisk::fill() { return false; }

}  // namespace arvolet::test
