#include <fcntl.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "common/files.h"

#include "platform/platform.h"

namespace arvolet::platform {

namespace fs = std::filesystem;

Result<fs::path> data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
    return fs::path(xdg) / kAppIdentifier;
  }
  const char* home = std::getenv("HOME");
  if (!home || !*home) return Error::msg("не найдена домашняя папка пользователя (HOME не задан)");
  return fs::path(home) / ".local" / "share" / kAppIdentifier;
}

Machine machine() {
  Machine m{"linux", "x86_64", ""};
  struct utsname u {};
  if (uname(&u) == 0) m.os_version = u.release;
  return m;
}

const char* natives_key() { return "linux"; }
const char* class_path_separator() { return ":"; }
fs::path java_program(const fs::path& runtime_dir) { return runtime_dir / "bin" / "java"; }
const char* runtime_platform_key() { return "linux"; }

std::uint64_t total_memory_mb() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  return static_cast<std::uint64_t>(info.totalram) * info.mem_unit / (1024 * 1024);
}

std::error_code write_file_synced(const fs::path& path, std::string_view bytes) {
  auto last = [] { return std::error_code(errno, std::generic_category()); };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return last();
  std::error_code ec;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && !ec) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno != EINTR) ec = last();
      continue;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (!ec && ::fsync(fd) != 0) ec = last();
  if (::close(fd) != 0 && !ec) ec = last();
  return ec;
}

Result<void> set_runtime_executable(const fs::path& file) {
  std::error_code ec;
  fs::permissions(file, static_cast<fs::perms>(0755), fs::perm_options::replace, ec);
  if (ec) return io_error(ec);
  return ok();
}

Result<void> create_runtime_link(const fs::path& link, const std::string& target) {
  std::error_code ec;
  if (link.has_parent_path()) fs::create_directories(link.parent_path(), ec);
  if (ec) return io_error(ec);
  // A link from an earlier install gives way; a file or folder does not.
  if (fs::is_symlink(fs::symlink_status(link, ec))) {
    fs::remove(link, ec);
    if (ec) return io_error(ec);
  }
  fs::create_symlink(utf8_path(target), link, ec);
  if (ec) return io_error(ec);
  return ok();
}

// A terminal takes UTF-8 bytes like any other stream.
bool write_standard(StandardStream stream, std::string_view text) {
  std::FILE* c_stream = stream == StandardStream::Output ? stdout : stderr;
  return std::fwrite(text.data(), 1, text.size(), c_stream) == text.size() && std::fflush(c_stream) == 0;
}

std::error_code errno_code() { return std::error_code(errno ? errno : EIO, std::generic_category()); }

// Linux file systems tell names apart by their bytes.
std::string name_key(std::string_view name) { return std::string(name); }

}  // namespace arvolet::platform
