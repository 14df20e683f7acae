// The running program's file and replacing it with an update.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace arvolet::platform {

namespace {

Error last_error() { return Error::msg(std::strerror(errno ? errno : EIO)); }

// Flushes a file or folder to disk.
bool sync_path(const std::filesystem::path& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  bool synced = ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  errno = saved;
  return synced;
}

}  // namespace

Result<std::filesystem::path> executable_path() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return Error::msg(ec.message());
  constexpr std::string_view kDeleted = " (deleted)";
  std::string text = exe.string();
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return std::filesystem::path(text);
}

Result<void> install_executable(const std::filesystem::path& staged, const std::filesystem::path& target) {
  if (::chmod(staged.c_str(), 0755) != 0) return last_error();
  if (!sync_path(staged, O_RDONLY)) return last_error();
  if (::rename(staged.c_str(), target.c_str()) != 0) return last_error();
  std::filesystem::path folder = target.parent_path();
  sync_path(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY);  // the rename stands either way
  return ok();
}

}  // namespace arvolet::platform
