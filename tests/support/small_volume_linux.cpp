#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"
#include "support/program_run.h"
#include "support/small_volume.h"
#include "support/temp_dir.h"

namespace arvolet::test {

namespace fs = std::filesystem;

namespace {

std::string system_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Attaches `image` to a free loop device that detaches itself once nothing
// uses it; the device's descriptor, its path in `path`, or -1 with `why` set.
int attach_loop(int image, std::string& path, std::string& why) {
  int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    why = system_text("no loop device (/dev/loop-control)");
    return -1;
  }
  int device = -1;
  // Another process may take the free device first: asked again then.
  for (int tries = 0; tries < 20 && device < 0; ++tries) {
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      why = system_text("no free loop device");
      break;
    }
    path = "/dev/loop" + std::to_string(number);
    device = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (device < 0) {
      why = system_text("the loop device cannot be opened");
      break;
    }
    loop_config config{};
    config.fd = static_cast<__u32>(image);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    if (::ioctl(device, LOOP_CONFIGURE, &config) == 0) break;
    const int failed = errno;
    ::close(device);
    device = -1;
    if (failed != EBUSY) {
      errno = failed;
      why = system_text("the loop device takes no file");
      break;
    }
  }
  ::close(control);
  return device;
}

}  // namespace

std::optional<std::string> on_small_volume(const std::function<void(const fs::path& root)>& body) {
  if (::geteuid() != 0) return "a volume of the test's own needs root (a loop device and a mount)";
  fs::path mkfs;
  for (const char* candidate : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"})
    if (::access(candidate, X_OK) == 0) mkfs = candidate;
  if (mkfs.empty()) return "mkfs.ext4 is not installed (e2fsprogs)";
  TempDir dir;
  const fs::path image = dir / "volume.img";
  const fs::path root = dir / "volume";
  fs::create_directories(root);
  std::ofstream(image).close();
  fs::resize_file(image, 4 * 1024 * 1024);
  ProgramRun made = run_program(mkfs, {"-q", "-F", "-m", "0", image.string()}, dir.path());
  if (made.status != 0) return "mkfs.ext4 made no file system: " + made.err;

  std::optional<std::string> why;
  std::thread volume([&] {
    // The mount is this thread's alone and goes with it.
    if (::unshare(CLONE_NEWNS) != 0) {
      why = system_text("no mount namespace of the test's own");
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      why = system_text("the mounts cannot be made private");
      return;
    }
    const int file = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (file < 0) {
      why = system_text("the image cannot be opened");
      return;
    }
    std::string device_path, failed;
    const int device = attach_loop(file, device_path, failed);
    ::close(file);
    if (device < 0) {
      why = failed;
      return;
    }
    const int mounted = ::mount(device_path.c_str(), root.c_str(), "ext4", 0, nullptr);
    if (mounted != 0) why = system_text("the volume cannot be mounted");
    ::close(device);  // detached once unmounted
    if (mounted != 0) return;
    body(root);
    ::umount2(root.c_str(), 0);
  });
  volume.join();
  return why;
}

fs::path fill_volume(const fs::path& folder) {
  const fs::path filler = folder / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    ADD_FAILURE() << "the filler cannot be made: " << std::strerror(errno);
    return filler;
  }
  const std::vector<char> block(64 * 1024, 'f');
  // Smaller writes at the end, so the last free block is taken too.
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (::write(fd, block.data(), size) > 0) {
    }
  }
  ::fsync(fd);
  ::close(fd);
  return filler;
}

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
    why_not_ = system_text("mounting a small tmpfs is not allowed here (needs root)");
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

}  // namespace arvolet::test
