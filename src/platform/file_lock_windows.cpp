// The file lock: LockFileEx on a handle of our own that lets others rename
// and delete the file.
#include <windows.h>

#include <string>
#include <utility>

#include "platform/platform.h"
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

Result<std::optional<FileLock>> try_lock_file(const std::filesystem::path& path, bool create) {
  // Not inheritable: the default of a handle without security attributes.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_win32_error();
  FileLock lock(reinterpret_cast<std::intptr_t>(file));
  OVERLAPPED whole{};
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole)) {
    return std::optional<FileLock>(std::move(lock));
  }
  if (GetLastError() == ERROR_LOCK_VIOLATION) return std::optional<FileLock>();
  return last_win32_error();
}

Result<FileLock> lock_file(const std::filesystem::path& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_win32_error();
  FileLock lock(reinterpret_cast<std::intptr_t>(file));
  // A handle opened without overlapped I/O: the call waits for the lock.
  OVERLAPPED whole{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) return last_win32_error();
  return lock;
}

}  // namespace arvolet::platform
