#include "support/small_disk.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/files.h"

namespace arvolet::test {

namespace fs = std::filesystem;

SmallDisk::SmallDisk(std::uint64_t bytes) {
  std::random_device rd;
  std::error_code ec;
  for (int i = 0; i < 100 && path_.empty(); ++i) {
    fs::path p = fs::temp_directory_path() / ("arvolet-disk-" + std::to_string(rd()));
    if (fs::create_directory(p, ec)) path_ = p;
  }
  if (path_.empty()) {
    why_not_ = "no temporary folder for the mount";
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    why_not_ = std::string("mounting a small tmpfs is not allowed here (needs root): ") + std::strerror(errno);
    return;
  }
  ready_ = true;
}

SmallDisk::~SmallDisk() {
  if (ready_) ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ec;
  if (!path_.empty()) fs::remove(path_, ec);
}

fs::path SmallDisk::operator/(std::string_view rel) const { return path_ / utf8_path(rel); }

bool SmallDisk::make_read_only() {
  return ready_ && ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool SmallDisk::fill() {
  if (!ready_) return false;
  std::FILE* out = std::fopen((path_ / ".filler").c_str(), "wb");
  if (!out) return errno == ENOSPC;
  const std::vector<char> block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
  }
  // What a block did not take, one byte at a time.
  while (std::fputc('f', out) != EOF && std::fflush(out) == 0) {
  }
  const bool full = errno == ENOSPC;
  std::fclose(out);
  return full;
}

}  // namespace arvolet::test
