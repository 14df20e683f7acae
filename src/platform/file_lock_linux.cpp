// The file lock: flock on a descriptor of our own, so two opens of one file
// in this process exclude each other as two processes do.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/files.h"
#include "platform/platform.h"

namespace arvolet::platform {

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

namespace {

// The file's descriptor for a lock; -1 with errno set. Read-only, as flock
// needs no more: a lock file another user made in a shared folder (0644) is
// theirs to write but anyone's to lock. Close-on-exec: an installer started
// meanwhile must not keep the lock alive after we are gone.
int open_for_lock(const std::filesystem::path& path, bool create) {
  const int flags = O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, 0644);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// flock, again when a signal broke it off; 0, or -1 with errno set.
int flock_again(int fd, int operation) {
  int rc = -1;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// The system's message for errno, under the file's name: a bare
// "Permission denied" would not say which file to look at.
Error lock_error(const std::filesystem::path& path) {
  Error cause = Error::msg(std::strerror(errno));
  return std::move(cause).wrap("не удалось заблокировать файл " + path_utf8(path));
}

}  // namespace

Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path, bool create) {
  const int fd = open_for_lock(path, create);
  if (fd < 0) return lock_error(path);
  FileLock lock(fd);
  if (flock_again(fd, LOCK_EX | LOCK_NB) == 0) return std::optional<FileLock>(std::move(lock));
  if (errno == EWOULDBLOCK) return std::optional<FileLock>();
  return lock_error(path);
}

Result<FileLock> lock_file(const std::filesystem::path& path) {
  const int fd = open_for_lock(path, /*create=*/true);
  if (fd < 0) return lock_error(path);
  FileLock lock(fd);
  if (flock_again(fd, LOCK_EX) != 0) return lock_error(path);
  return lock;
}

}  // namespace arvolet::platform
