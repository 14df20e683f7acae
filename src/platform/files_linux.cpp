// Opening, syncing and replacing files on Linux.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/platform.h"

namespace arvolet::platform {

namespace fs = std::filesystem;

std::FILE* open_stream(const fs::path& path, OpenFor how) {
  // "e": close-on-exec; "x": O_EXCL, which also refuses a dangling link.
  switch (how) {
    case OpenFor::Reading:
      return std::fopen(path.c_str(), "rbe");
    case OpenFor::Writing:
      return std::fopen(path.c_str(), "wbe");
    case OpenFor::CreatingNew:
      return std::fopen(path.c_str(), "wbxe");
  }
  errno = EINVAL;
  return nullptr;
}

namespace {

// The stream over a locked descriptor now at `tmp`; null with errno set, the
// descriptor closed and `tmp` removed.
std::FILE* stream_at(int fd, const fs::path& tmp) {
  if (std::FILE* out = ::fdopen(fd, "wb")) return out;
  int saved = errno;
  ::close(fd);
  ::unlink(tmp.c_str());
  errno = saved;
  return nullptr;
}

// A file with no name yet, locked, then linked to `tmp`. Null with errno
// set; ENOTSUP when the folder's file system or /proc cannot do it.
std::FILE* create_unnamed_then_link(const fs::path& folder, const fs::path& tmp, mode_t mode) {
  int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) errno = ENOTSUP;
    return nullptr;
  }
  int saved = 0;
  if (::flock(fd, LOCK_EX) != 0) {
    saved = errno;
  } else {
    // AT_EMPTY_PATH would need a capability; the descriptor's /proc link does not.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tmp.c_str(), AT_SYMLINK_FOLLOW) == 0) return stream_at(fd, tmp);
    saved = errno;
    if (saved == ENOENT && ::access("/proc/self/fd", F_OK) != 0) saved = ENOTSUP;
  }
  ::close(fd);
  errno = saved;
  return nullptr;
}

// Where that cannot be done: made and locked under a name remove_leftovers
// never matches, then moved to `tmp`. A kill between the two leaves that
// empty file, which nothing can tell from one being made.
std::FILE* create_hidden_then_move(const fs::path& tmp, mode_t mode) {
  fs::path hidden = tmp;
  hidden += ".new";
  int fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) return nullptr;
  std::error_code ec;
  if (::flock(fd, LOCK_EX) != 0) ec = std::error_code(errno, std::generic_category());
  if (!ec) ec = rename_no_replace(hidden, tmp);
  if (!ec) return stream_at(fd, tmp);
  ::close(fd);
  ::unlink(hidden.c_str());
  errno = ec.value();
  return nullptr;
}

}  // namespace

std::FILE* create_temporary(const fs::path& tmp, FileAccess access) {
  // Locked before its name can be seen: another writer of the same target
  // removes every unlocked temporary as a killed write's.
  errno = 0;
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0666;
  const fs::path folder = tmp.parent_path().empty() ? fs::path(".") : tmp.parent_path();
  if (std::FILE* out = create_unnamed_then_link(folder, tmp, mode)) return out;
  if (errno != ENOTSUP) return nullptr;
  return create_hidden_then_move(tmp, mode);
}

bool temporary_abandoned(const fs::path& tmp) {
  int fd = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

bool sync_stream(std::FILE* file) { return ::fsync(::fileno(file)) == 0; }

std::error_code rename_into_place(std::FILE* out, const fs::path& tmp, const fs::path& path, bool sync) {
  (void)sync;  // sync_folder makes the rename last
  // The close lets go of the lock, so it comes after the rename: until the
  // file is in place it counts as in use. Once fsync has succeeded, a failing
  // close cannot lose the bytes.
  std::error_code ec;
  fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
  }
  std::fclose(out);
  return ec;
}

std::error_code replace_file(const fs::path& from, const fs::path& path, bool sync) {
  (void)sync;  // sync_folder makes the rename last
  if (::rename(from.c_str(), path.c_str()) == 0) return {};
  return std::error_code(errno, std::generic_category());
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return std::error_code(errno, std::generic_category());
  // A file system without the flag: the look and the rename are two steps there.
  std::error_code ec;
  if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) {
    return ec ? ec : std::make_error_code(std::errc::file_exists);
  }
  fs::rename(from, to, ec);
  return ec;
}

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace arvolet::platform
