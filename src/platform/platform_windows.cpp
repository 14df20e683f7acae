#include <windows.h>
#include <shlobj.h>

#include "platform/platform.h"

namespace arvolet::platform {

namespace fs = std::filesystem;

Result<fs::path> data_dir() {
  PWSTR roaming = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming))) {
    CoTaskMemFree(roaming);
    return Error::msg("не найдена папка AppData");
  }
  fs::path base(roaming);
  CoTaskMemFree(roaming);
  return base / kAppIdentifier;
}

Machine machine() { return {"windows", "x86_64", "10.0"}; }
const char* natives_key() { return "windows"; }
const char* class_path_separator() { return ";"; }
fs::path java_program(const fs::path& runtime_dir) { return runtime_dir / "bin" / "java.exe"; }
const char* runtime_platform_key() { return "windows-x64"; }

std::uint64_t total_memory_mb() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys / (1024 * 1024);
}

std::error_code write_file_synced(const fs::path& path, std::string_view bytes) {
  auto last = [] { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); };
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return last();
  std::error_code ec;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && !ec) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, p, chunk, &written, nullptr)) {
      ec = last();
      break;
    }
    p += written;
    left -= written;
  }
  if (!ec && !FlushFileBuffers(file)) ec = last();
  if (!CloseHandle(file) && !ec) ec = last();
  return ec;
}

}  // namespace arvolet::platform
