// A small file system of the test's own, for the cases about a full disk.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace arvolet::test {

// Makes a 4 MiB ext4 file system in a file, mounts it through a loop device
// where only a thread of its own sees it (a mount namespace of that thread's
// own, so nothing outlives the case), runs `body` there with the volume's
// root folder, and unmounts it. Nothing when `body` ran; otherwise why it
// could not: not root, no loop device, no mkfs.ext4, or Windows, where none
// is made. Blocks the calling thread.
std::optional<std::string> on_small_volume(const std::function<void(const std::filesystem::path& root)>& body);

// Fills the file system that holds `folder` until not one more block can
// be written, with the file `folder`/filler, which it gives.
std::filesystem::path fill_volume(const std::filesystem::path& folder);

// A tmpfs mounted at a fresh temporary folder that every thread of the
// process sees, for the cases whose code under test runs on the pools'
// threads, started before the case and so outside any mount namespace of
// its own (Linux, as root). Unmounted and removed when the object goes.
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

 private:
  std::filesystem::path path_;
  bool ready_ = false;
  std::string why_not_;
};

}  // namespace arvolet::test
