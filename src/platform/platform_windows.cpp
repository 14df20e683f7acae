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

Result<void> set_runtime_executable(const fs::path&) { return ok(); }

Result<void> create_runtime_link(const fs::path&, const std::string&) { return ok(); }

}  // namespace arvolet::platform
