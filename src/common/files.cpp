#include "common/files.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace arvolet {

namespace fs = std::filesystem;

namespace {

// The rename must not reach the disk before the bytes do. Some write errors
// (a full disk, a failing device) only show here.
bool sync_to_disk(std::FILE* f) {
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return ::fsync(::fileno(f)) == 0;
#endif
}

// Makes the rename itself last; nothing to do on Windows, where the rename
// is written through.
void sync_folder(const fs::path& folder) {
#ifndef _WIN32
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#else
  (void)folder;
#endif
}

}  // namespace

fs::path utf8_path(std::string_view text) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string path_utf8(const fs::path& path) {
  std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

std::string io_message(const std::error_code& ec) {
  return ec.message() + " (os error " + std::to_string(ec.value()) + ")";
}

// The stream library reports failures through errno on both platforms.
Error errno_error() {
  return Error::msg(io_message(std::error_code(errno ? errno : EIO, std::generic_category())));
}

Result<std::string> read_file(const fs::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return errno_error();
  std::string out;
  char buf[65536];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) out.append(buf, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return errno_error();
  return out;
}

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access) {
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp = path;
  tmp += ".tmp-" + std::to_string(rng() % 1000000000);
#ifdef _WIN32
  errno = 0;
  std::FILE* out = _wfopen(tmp.c_str(), L"wbx");
#else
  std::FILE* out = std::fopen(tmp.c_str(), "wbx");
#endif
  if (!out) return errno_error();
  std::error_code ec;
  if (access == FileAccess::OwnerOnly)
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
  if (!ec && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
    ec = std::error_code(errno ? errno : EIO, std::generic_category());
  if (!ec && std::fflush(out) != 0) ec = std::error_code(errno ? errno : EIO, std::generic_category());
  if (!ec && !sync_to_disk(out)) ec = std::error_code(errno ? errno : EIO, std::generic_category());
  if (std::fclose(out) != 0 && !ec) ec = std::error_code(errno ? errno : EIO, std::generic_category());
  if (!ec) {
    fs::rename(tmp, path, ec);
    if (!ec) {
      sync_folder(path.parent_path());
      return ok();
    }
  }
  std::error_code ignored;
  fs::remove(tmp, ignored);
  return Error::msg(io_message(ec));
}

}  // namespace arvolet
