#include "common/files.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

namespace {

constexpr std::string_view kTmpMark = ".tmp-";

std::error_code last_error() { return std::error_code(errno ? errno : EIO, std::generic_category()); }

// Creates the temporary file with its final mode, so no other user can open
// it in between, and holds a lock on it while it is written so that
// remove_leftovers knows it is in use.
std::FILE* create_temporary(const fs::path& tmp, FileAccess access) {
  errno = 0;
#ifdef _WIN32
  (void)access;  // the data folder's own access list applies
  // Open files cannot be deleted on Windows: that is the lock.
  return _wfopen(tmp.c_str(), L"wbx");
#else
  mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return nullptr;
  if (::flock(fd, LOCK_EX) != 0) {
    int saved = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    errno = saved;
    return nullptr;
  }
  std::FILE* out = ::fdopen(fd, "wb");
  if (!out) {
    int saved = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    errno = saved;
  }
  return out;
#endif
}

// True when no writer holds the temporary file: its write was killed.
bool abandoned(const fs::path& tmp) {
#ifdef _WIN32
  (void)tmp;
  return true;  // a file still being written refuses to be deleted
#else
  int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
#endif
}

// Temporary files of `path` that a killed write left behind: a write killed
// before its rename would otherwise leave a full copy each time.
void remove_leftovers(const fs::path& path) {
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  const std::string prefix = path.filename().string() + std::string(kTmpMark);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.find_first_not_of("0123456789", prefix.size()) != std::string::npos) continue;
    std::error_code st;
    if (!fs::is_regular_file(it->symlink_status(st)) || !abandoned(it->path())) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

// The rename replaces a file whatever its mode; a file its owner made
// read-only must stay as it is.
std::error_code refuse_read_only(const fs::path& path) {
  std::error_code ec;
  fs::file_status st = fs::status(path, ec);
  if (ec || !fs::exists(st)) return {};
  if ((st.permissions() & fs::perms::owner_write) == fs::perms::none)
    return std::make_error_code(std::errc::permission_denied);
  return {};
}

}  // namespace

Result<void> write_file_atomic(const fs::path& path, std::string_view bytes, FileAccess access) {
  if (std::error_code ro = refuse_read_only(path)) return Error::msg(io_message(ro));
  remove_leftovers(path);
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  fs::path tmp = path;
  tmp += std::string(kTmpMark) + std::to_string(rng() % 1000000000);
  std::FILE* out = create_temporary(tmp, access);
  if (!out) return errno_error();
  std::error_code ec;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) ec = last_error();
  if (!ec && std::fflush(out) != 0) ec = last_error();
  if (!ec && !sync_to_disk(out)) ec = last_error();
#ifdef _WIN32
  // An open file cannot be renamed here.
  if (std::fclose(out) != 0 && !ec) ec = last_error();
  if (!ec) fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
  }
#else
  // The rename comes before the close, which lets go of the lock: until the
  // file is in place it counts as in use. Once fsync has succeeded, a failing
  // close cannot lose the bytes.
  if (!ec) fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
  }
  std::fclose(out);
#endif
  if (ec) return Error::msg(io_message(ec));
  sync_folder(path.parent_path());
  return ok();
}

namespace {

std::FILE* open_file(const fs::path& path, bool write) {
#ifdef _WIN32
  return ::_wfopen(path.c_str(), write ? L"wb" : L"rb");
#else
  return std::fopen(path.c_str(), write ? "wb" : "rb");
#endif
}

}  // namespace

Result<std::uint64_t> copy_file_flushed(const fs::path& from, const fs::path& to, const CopyObserver& observer) {
  std::FILE* in = open_file(from, false);
  if (!in) return errno_error();
  std::FILE* out = open_file(to, true);
  if (!out) {
    Error e = errno_error();
    std::fclose(in);
    return e;
  }
  std::error_code ec;
  std::uint64_t copied = 0;
  static constexpr std::size_t kPiece = 256 * 1024;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  for (;;) {
    std::size_t n = std::fread(buffer.get(), 1, kPiece, in);
    if (n > 0 && observer) observer(std::string_view(buffer.get(), n));
    if (n > 0 && std::fwrite(buffer.get(), 1, n, out) != n) {
      ec = last_error();
      break;
    }
    copied += n;
    if (n < kPiece) {
      if (std::ferror(in)) ec = last_error();
      break;
    }
  }
  if (!ec && std::fflush(out) != 0) ec = last_error();
  std::fclose(in);
  if (std::fclose(out) != 0 && !ec) ec = last_error();
  if (ec) return Error::msg(io_message(ec));
  return copied;
}

}  // namespace arvolet
