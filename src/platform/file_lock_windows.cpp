// The file lock: LockFileEx on a handle of our own that lets others rename
// and delete the file.
#include <windows.h>

#include <string>
#include <utility>

#include "common/files.h"
#include "platform/platform.h"
#include "platform/windows_path.h"
#include "platform/windows_text.h"

namespace arvolet::platform {

namespace {

HANDLE as_handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileLock::~FileLock() {
  if (handle_ != -1) CloseHandle(as_handle(handle_));
}

namespace {

// The file's handle for a lock, sharing everything so that the file may be
// renamed and removed while locked; not inheritable (the default of a handle
// without security attributes). Read access is all LockFileEx needs, so a
// lock file that another user made is locked all the same.
HANDLE open_for_lock(const std::filesystem::path& path, bool create) {
  return CreateFileW(long_path(path).c_str(), GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// LockFileEx over the whole file; the handle is not overlapped, so without
// LOCKFILE_FAIL_IMMEDIATELY the call waits for the lock.
bool lock_whole(HANDLE file, DWORD flags) {
  OVERLAPPED whole{};
  return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &whole);
}

// The system's message under the file's name, which it would not say.
Error lock_error(const std::filesystem::path& path) {
  return last_win32_error().wrap("не удалось заблокировать файл " + path_utf8(path));
}

}  // namespace

Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path, bool create) {
  HANDLE file = open_for_lock(path, create);
  if (file == INVALID_HANDLE_VALUE) return lock_error(path);
  FileLock lock(reinterpret_cast<std::intptr_t>(file));
  if (lock_whole(file, LOCKFILE_FAIL_IMMEDIATELY)) return std::optional<FileLock>(std::move(lock));
  if (GetLastError() == ERROR_LOCK_VIOLATION) return std::optional<FileLock>();
  return lock_error(path);
}

Result<FileLock> lock_file(const std::filesystem::path& path) {
  HANDLE file = open_for_lock(path, /*create=*/true);
  if (file == INVALID_HANDLE_VALUE) return lock_error(path);
  FileLock lock(reinterpret_cast<std::intptr_t>(file));
  if (!lock_whole(file, 0)) return lock_error(path);
  return lock;
}

}  // namespace arvolet::platform
