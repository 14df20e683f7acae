// A small file system of a test's own, for faults that only a full disk or a
// read-only folder shows: a tmpfs mounted at a fresh temporary folder
// (Linux, as root). Unmounted and removed when the object goes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace arvolet::test {

class SmallDisk {
 public:
  // Mounts one of `bytes` (rounded up to whole pages). Where the machine
  // does not allow it, ready() is false and why_not() says why.
  explicit SmallDisk(std::uint64_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ready() const { return ready_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return path_; }
  // `rel` below its root (UTF-8).
  std::filesystem::path operator/(std::string_view rel) const;

  // Mounts it again read-only, its files kept; true when that worked.
  bool make_read_only();
  // Fills what room is left with one file, so that the next write of any
  // size fails; true when the disk is full.
  bool fill();

 private:
  std::filesystem::path path_;
  bool ready_ = false;
  std::string why_not_;
};

}  // namespace arvolet::test
