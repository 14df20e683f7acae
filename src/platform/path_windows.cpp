// Paths as the wide calls take them: the long form where the plain one
// would not reach, and what a "not found" for either form means.
#include <windows.h>

#include <optional>
#include <string>

#include "platform/windows_path.h"

namespace arvolet::platform {

namespace {

bool starts_with(const std::wstring& text, const wchar_t* prefix) { return text.rfind(prefix, 0) == 0; }

// A form the system takes literally, without the plain form's length limit.
bool literal_form(const std::wstring& path) { return starts_with(path, L"\\\\?\\") || starts_with(path, L"\\??\\"); }

// `path` made absolute by the system, as a call given the plain form would
// make it; nothing when the system refuses it.
std::optional<std::wstring> full_path(const std::wstring& path) {
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  for (int attempt = 0; attempt < 2 && size > 0; ++attempt) {
    std::wstring out(size, L'\0');
    const DWORD n = GetFullPathNameW(path.c_str(), size, out.data(), nullptr);
    if (n == 0) return std::nullopt;
    if (n < size) {
      out.resize(n);
      return out;
    }
    size = n;  // the current folder changed in between
  }
  return std::nullopt;
}

}  // namespace

std::wstring long_path(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  // The long form, a device's and the object namespace's "\??\" reach the
  // system as written.
  if (given.empty() || literal_form(given) || starts_with(given, L"\\\\.\\")) return given;
  // The system's own absolute form: the current folder (a share's too)
  // joined, "/" as "\", "." and ".." resolved and the dots and spaces the
  // plain form drops dropped, so both forms name the same entry. The length
  // that counts is that one's.
  const std::optional<std::wstring> full = full_path(given);
  if (!full || full->size() < kLongPathFrom) return given;
  // "//?/C:/…" is a device path that the system normalizes into "\\?\C:\…".
  if (starts_with(*full, L"\\\\?\\") || starts_with(*full, L"\\\\.\\")) return *full;
  if (starts_with(*full, L"\\\\")) return L"\\\\?\\UNC\\" + full->substr(2);
  if (full->size() >= 3 && (*full)[1] == L':' && (*full)[2] == L'\\') return L"\\\\?\\" + *full;
  return given;
}

bool missing_code(DWORD code, const std::wstring& given) {
  if (code == ERROR_FILENAME_EXCED_RANGE) return false;
  // Past the plain form's length the system answers "path not found" for
  // any path, there or not.
  if (given.size() >= kLongPathFrom && !literal_form(given)) return false;
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE ||
         code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME || code == ERROR_DIRECTORY ||
         code == ERROR_INVALID_NAME;
}

}  // namespace arvolet::platform
