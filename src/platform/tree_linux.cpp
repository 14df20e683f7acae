// Links, walks and removals on Linux: lstat's answers, and folders held by
// descriptors that never follow a link.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/platform.h"

namespace arvolet::platform {

namespace fs = std::filesystem;

namespace {

std::error_code last() { return std::error_code(errno ? errno : EIO, std::generic_category()); }

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISLNK(mode)) return EntryKind::Link;
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISREG(mode)) return EntryKind::File;
  return EntryKind::Other;
}

bool dot_or_dots(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

Result<EntryKind> entry_kind(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return kind_of_mode(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return EntryKind::Missing;
  return io_error(last());
}

namespace {

// The entries of the folder read through `dir`, which this closes, their
// paths joined to `folder`.
Result<std::vector<FolderEntry>> list_dir(DIR* dir, const fs::path& folder) {
  std::vector<FolderEntry> entries;
  std::error_code failed;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno) failed = last();
      break;
    }
    if (dot_or_dots(entry->d_name)) continue;
    EntryKind kind = EntryKind::Other;
    switch (entry->d_type) {
      case DT_LNK: kind = EntryKind::Link; break;
      case DT_DIR: kind = EntryKind::Folder; break;
      case DT_REG: kind = EntryKind::File; break;
      case DT_UNKNOWN: {  // some file systems leave the type to a stat
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) continue;  // gone meanwhile
          failed = last();
        } else {
          kind = kind_of_mode(st.st_mode);
        }
        break;
      }
      default: break;
    }
    if (failed) break;
    entries.push_back({folder / entry->d_name, kind});
  }
  ::closedir(dir);
  if (failed) return io_error(failed);
  return entries;
}

}  // namespace

Result<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return io_error(last());
  return list_dir(dir, folder);
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

Result<std::vector<FolderEntry>> OpenFolder::list() const {
  // A descriptor of its own, so each listing starts at the beginning.
  int fd = ::openat(static_cast<int>(handle_), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return io_error(last());
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    std::error_code failed = last();
    ::close(fd);
    return io_error(failed);
  }
  return list_dir(dir, path_);
}

Result<EntryKind> OpenFolder::kind(const fs::path& name) const {
  struct stat st {};
  if (::fstatat(static_cast<int>(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return kind_of_mode(st.st_mode);
  if (errno == ENOENT || errno == ENOTDIR) return EntryKind::Missing;
  return io_error(last());
}

Result<std::optional<OpenFolder>> OpenFolder::enter(const fs::path& name) const {
  int fd = ::openat(static_cast<int>(handle_), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // ELOOP: a link; ENOTDIR: a file, or a link to one.
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::optional<OpenFolder>();
    return io_error(last());
  }
  return std::optional<OpenFolder>(OpenFolder(fd, path_ / name));
}

Result<bool> OpenFolder::remove_file(const fs::path& name) const {
  if (::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0) return true;
  if (errno == ENOENT || errno == EISDIR) return false;
  return io_error(last());
}

Result<bool> OpenFolder::remove_empty_folder(const fs::path& name) const {
  if (::unlinkat(static_cast<int>(handle_), name.c_str(), AT_REMOVEDIR) == 0) return true;
  if (errno == ENOENT || errno == ENOTDIR || errno == ENOTEMPTY || errno == EEXIST) return false;
  return io_error(last());
}

Result<std::uint64_t> OpenFolder::file_size(const fs::path& name) const {
  struct stat st {};
  if (::fstatat(static_cast<int>(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::uint64_t{0};
    return io_error(last());
  }
  return static_cast<std::uint64_t>(st.st_size);
}

Result<void> OpenFolder::remove_entry(const fs::path& name) const {
  const int fd = static_cast<int>(handle_);
  if (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT) return ok();
  if (errno != EISDIR && errno != EPERM) return io_error(last());  // EPERM: some systems' word for a folder
  if (::unlinkat(fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return ok();
  // A file again by now: removed as what it is.
  if (errno == ENOTDIR && (::unlinkat(fd, name.c_str(), 0) == 0 || errno == ENOENT)) return ok();
  return io_error(last());
}

Result<void> OpenFolder::make_folder(const fs::path& name) const {
  if (::mkdirat(static_cast<int>(handle_), name.c_str(), 0777) == 0) return ok();
  return io_error(last());
}

Result<void> OpenFolder::replace_link_by_folder(const fs::path& made, const fs::path& link) const {
  const int fd = static_cast<int>(handle_);
  if (::renameat2(fd, made.c_str(), fd, link.c_str(), RENAME_EXCHANGE) == 0) {
    // `made` now names what stood at `link`: the link goes, a real folder
    // that took its place meanwhile is put back.
    if (::unlinkat(fd, made.c_str(), 0) == 0 || errno == ENOENT) return ok();
    if (errno != EISDIR) return io_error(last());
    if (::renameat2(fd, made.c_str(), fd, link.c_str(), RENAME_EXCHANGE) != 0) return io_error(last());
    if (::unlinkat(fd, made.c_str(), AT_REMOVEDIR) != 0) return io_error(last());
    return ok();
  }
  // A file system that cannot exchange names: the link first, then the
  // folder to its name, which a plain rename does not put over a link.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return io_error(last());
  if (::unlinkat(fd, link.c_str(), 0) != 0 && errno != ENOENT) {
    if (errno != EISDIR) return io_error(last());
    if (::unlinkat(fd, made.c_str(), AT_REMOVEDIR) != 0) return io_error(last());
    return ok();
  }
  if (::renameat(fd, made.c_str(), fd, link.c_str()) != 0) return io_error(last());
  return ok();
}

Result<FolderId> OpenFolder::id() const {
  struct stat st {};
  if (::fstat(static_cast<int>(handle_), &st) != 0) return io_error(last());
  return FolderId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

Result<OpenFolder> OpenFolder::open_parent(const FolderId& expected, fs::path path) const {
  int fd = ::openat(static_cast<int>(handle_), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return io_error(last());
  OpenFolder parent(fd, std::move(path));
  auto id = parent.id();
  if (!id) return std::move(id).error();
  if (!(*id == expected)) return io_error(std::make_error_code(std::errc::no_such_file_or_directory));
  return parent;
}

Result<OpenFolder> open_folder(const fs::path& path) {
  int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return io_error(last());
  return OpenFolder(fd, path);
}

Result<void> remove_tree(const fs::path& path) {
  fs::path target = path.lexically_normal();
  if (!target.has_filename()) target = target.parent_path();  // "dir/" names dir
  const fs::path parent = target.parent_path();
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..") return io_error(std::make_error_code(std::errc::invalid_argument));
  int fd = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ok();  // nothing there
    return io_error(last());
  }
  return OpenFolder(fd, parent).remove_tree(name);
}

Result<fs::path> resolved_path(const fs::path& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (!ec) absolute = fs::weakly_canonical(absolute, ec);
  if (ec) return io_error(ec);
  return absolute;
}

bool path_at_or_below(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (const fs::path& part : outer) {
    if (part.empty()) continue;  // the empty last component of "a/b/"
    if (i == inner.end() || *i != part) return false;
    ++i;
  }
  return true;
}

std::optional<std::string> environment_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string error_text(const std::error_code& ec) { return ec.message(); }

}  // namespace arvolet::platform
