#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "platform/platform.h"
#include "support/links.h"

namespace arvolet::test {

namespace fs = std::filesystem;

namespace {

std::string system_text(DWORD code) {
  return platform::error_text(std::error_code(static_cast<int>(code), std::system_category()));
}

// Turns the folder `at`, empty, into a mount point (junction) that leads to
// `target`; the error code, 0 on success.
DWORD set_mount_point(const fs::path& at, const fs::path& target) {
  HANDLE h = CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  const std::wstring print = target.wstring();
  const std::wstring substitute = L"\\??\\" + print;
  // REPARSE_DATA_BUFFER's mount point form, laid out by hand: mingw's headers
  // leave that structure to the driver kit.
  std::vector<char> buffer(16 + (substitute.size() + print.size() + 2) * sizeof(wchar_t));
  auto put16 = [&](std::size_t at_byte, std::size_t v) {
    const auto value = static_cast<std::uint16_t>(v);
    std::memcpy(buffer.data() + at_byte, &value, 2);
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  put16(4, buffer.size() - 8);                           // ReparseDataLength
  put16(8, 0);                                           // SubstituteNameOffset
  put16(10, substitute.size() * sizeof(wchar_t));        // SubstituteNameLength
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));  // PrintNameOffset
  put16(14, print.size() * sizeof(wchar_t));             // PrintNameLength
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  const BOOL made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                    nullptr, 0, &returned, nullptr);
  const DWORD code = made ? 0 : GetLastError();
  CloseHandle(h);
  return code;
}

bool is_reparse_point(const fs::path& at) {
  const DWORD attributes = GetFileAttributesW(at.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

}  // namespace

std::string try_make_link(const fs::path& target, const fs::path& link, FolderLink folder) {
  // A relative target is the link's folder's, as on Linux.
  const fs::path absolute = (link.parent_path() / target).lexically_normal();
  const DWORD attributes = GetFileAttributesW(absolute.c_str());
  const bool to_folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (to_folder && folder == FolderLink::Junction) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return system_text(GetLastError());
    if (DWORD code = set_mount_point(link, fs::absolute(absolute))) {
      RemoveDirectoryW(link.c_str());
      return system_text(code);
    }
  } else {
    constexpr DWORD kUnprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE: developer mode
    const DWORD flags = kUnprivileged | (to_folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    std::wstring written = target.wstring();
    for (wchar_t& c : written)
      if (c == L'/') c = L'\\';
    if (!CreateSymbolicLinkW(link.c_str(), written.c_str(), flags)) return system_text(GetLastError());
  }
  // Wine 8 answers TRUE and makes nothing.
  if (!is_reparse_point(link)) return "the system answered that it made one, and no reparse point is there";
  return {};
}

}  // namespace arvolet::test
