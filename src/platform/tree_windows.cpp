// Paths and links on Windows: the long path form, entry kinds from reparse
// points (a symbolic link or a mount point, a junction, is a link), and the
// resolved paths of "is this the same folder" questions. Folders held open
// are folder_windows.cpp's.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <utility>

#include "platform/platform.h"
#include "platform/windows_path.h"
#include "platform/windows_text.h"

namespace arvolet::platform {

namespace fs = std::filesystem;

namespace {

bool is_link_tag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// `path` without the "\\?\" the final path of a handle carries.
std::wstring without_long_prefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// The final path of what `path` names, links followed; empty when it cannot
// be opened.
std::wstring final_path(const fs::path& path, DWORD& code) {
  HANDLE h = CreateFileW(long_path(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    code = GetLastError();
    return {};
  }
  std::wstring out(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetFinalPathNameByHandleW(h, out.data(), static_cast<DWORD>(out.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      code = GetLastError();
      out.clear();
      break;
    }
    if (n < out.size()) {
      out.resize(n);
      break;
    }
    out.resize(n + 1);
  }
  CloseHandle(h);
  return without_long_prefix(std::move(out));
}

}  // namespace

EntryKind kind_of(DWORD attributes, std::optional<DWORD> tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (!tag || is_link_tag(*tag))) return EntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}

Result<fs::path> resolved_path(const fs::path& path) {
  std::error_code ec;
  // Windows takes ".." before it follows any link, so a lexical absolute
  // path names what the system would open.
  fs::path absolute = fs::absolute(path, ec).lexically_normal();
  if (ec) return io_error(ec);
  fs::path existing = absolute;
  fs::path rest;
  for (;;) {
    DWORD code = 0;
    std::wstring final = final_path(existing, code);
    if (!final.empty()) {
      fs::path out(final);
      if (!rest.empty()) out /= rest;
      return out.lexically_normal();
    }
    if (!missing_code(code, long_path(existing))) return win32_error(code);
    if (!existing.has_relative_path()) return win32_error(code);  // not even the root is there
    rest = rest.empty() ? existing.filename() : existing.filename() / rest;
    existing = existing.parent_path();
  }
}

bool path_at_or_below(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (const fs::path& part : outer) {
    if (part.empty()) continue;  // the empty last component of "a\b\"
    if (i == inner.end()) return false;
    const std::wstring& a = i->native();
    const std::wstring& b = part.native();
    // Names are compared as the file system does: without regard to case.
    if (CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) !=
        CSTR_EQUAL)
      return false;
    ++i;
  }
  return true;
}

std::optional<std::string> environment_variable(const char* name) {
  const std::wstring wide_name = to_wide(name);
  DWORD n = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (n == 0) return std::nullopt;  // not set (an empty value still counts its terminator)
  std::wstring value(n, L'\0');
  n = GetEnvironmentVariableW(wide_name.c_str(), value.data(), n);
  value.resize(n);
  return to_utf8(value);
}

std::string error_text(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return win32_message(static_cast<DWORD>(ec.value()));
  return ec.message();
}

}  // namespace arvolet::platform
