#include "support/environment.h"

#include <windows.h>

#include <cstdlib>

#include "platform/windows_text.h"

namespace arvolet::test {

// Both the system's copy (what GetEnvironmentVariableW and children see) and
// the C runtime's (what getenv sees).
void set_env(const char* name, const char* value) {
  std::wstring wide_name = platform::to_wide(name), wide_value = platform::to_wide(value);
  SetEnvironmentVariableW(wide_name.c_str(), wide_value.c_str());
  _wputenv_s(wide_name.c_str(), wide_value.c_str());
}

void set_env(const char* name, const std::filesystem::path& value) {
  SetEnvironmentVariableW(platform::to_wide(name).c_str(), value.c_str());
  _wputenv_s(platform::to_wide(name).c_str(), value.c_str());
}

void unset_env(const char* name) {
  std::wstring wide_name = platform::to_wide(name);
  SetEnvironmentVariableW(wide_name.c_str(), nullptr);
  _wputenv_s(wide_name.c_str(), L"");
}

bool running_as_root() { return false; }

bool under_wine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

}  // namespace arvolet::test
