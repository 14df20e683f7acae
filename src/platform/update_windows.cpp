// The running program's file and replacing it with an update.
#include <windows.h>

#include "platform/platform.h"
#include "platform/windows_path.h"
#include "platform/windows_text.h"

namespace arvolet::platform {

Result<std::filesystem::path> executable_path() {
  wchar_t exe[32768];
  DWORD n = GetModuleFileNameW(nullptr, exe, 32768);
  if (n == 0 || n >= 32768) return last_win32_error();
  return std::filesystem::path(std::wstring(exe, n));
}

Result<void> install_executable(const std::filesystem::path& staged, const std::filesystem::path& target) {
  // A running program cannot be overwritten, but it may be renamed aside.
  std::filesystem::path aside = target;
  aside += L".old";
  DeleteFileW(long_path(aside).c_str());
  if (!MoveFileExW(long_path(target).c_str(), long_path(aside).c_str(), MOVEFILE_REPLACE_EXISTING)) return last_win32_error();
  if (!MoveFileExW(long_path(staged).c_str(), long_path(target).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Error failed = last_win32_error();
    MoveFileExW(long_path(aside).c_str(), long_path(target).c_str(), MOVEFILE_REPLACE_EXISTING);
    return failed;
  }
  return ok();
}

}  // namespace arvolet::platform
