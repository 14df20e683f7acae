// The spool: an anonymous memfd. The kernel fills its pages without the
// program faulting them in one by one.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace arvolet::platform {

namespace {

Error errno_text(int code) { return Error::msg(std::strerror(code)); }

int as_fd(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

Spool::Spool(Spool&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

Spool& Spool::operator=(Spool&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(as_fd(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

Spool::~Spool() {
  if (handle_ >= 0) ::close(as_fd(handle_));
}

Result<void> Spool::write_at(std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::pwrite(as_fd(handle_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_text(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return ok();
}

Result<void> Spool::read_at(std::uint64_t offset, std::size_t size, std::string& out) {
  std::size_t at = out.size();
  out.resize(at + size);
  while (size > 0) {
    ssize_t n = ::pread(as_fd(handle_), out.data() + at, size, static_cast<off_t>(offset));
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      int code = n < 0 ? errno : EIO;
      out.resize(out.size() - size);
      return errno_text(code);
    }
    at += static_cast<std::size_t>(n);
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return ok();
}

void Spool::release(std::uint64_t offset, std::uint64_t size) {
  // A kernel without hole punching keeps the pages until the spool is closed.
  (void)::fallocate(as_fd(handle_), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(size));
}

Result<Spool> open_spool() {
  int fd = ::memfd_create("arvolet-spool", MFD_CLOEXEC);
  if (fd < 0) return errno_text(errno);
  return Spool(fd);
}

}  // namespace arvolet::platform
