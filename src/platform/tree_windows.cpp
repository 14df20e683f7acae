// Links, walks and removals on Windows, from reparse points: a symbolic link
// or a mount point (junction) is a link, removed as itself and never entered.
#include <windows.h>

#include <cwchar>

#include "platform/platform.h"
#include "platform/windows_text.h"

namespace arvolet::platform {

namespace fs = std::filesystem;

namespace {

bool is_link_tag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

bool missing_code(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE ||
         code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME || code == ERROR_DIRECTORY ||
         code == ERROR_INVALID_NAME;
}

// The reparse tag of the reparse point at `path`, or 0 when it cannot be read.
DWORD reparse_tag(const fs::path& path) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    BOOL read = GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info);
    CloseHandle(h);
    if (read) return info.ReparseTag;
  }
  // A handle may be refused where a listing is not.
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  return found.dwReserved0;
}

EntryKind kind_of(DWORD attributes, DWORD tag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(tag)) return EntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Folder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}

// Deletes a file or a file link, clearing a read-only mark when that is all
// that refuses it.
DWORD delete_file(const fs::path& path, DWORD attributes) {
  if (DeleteFileW(path.c_str())) return 0;
  DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) &&
      SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) && DeleteFileW(path.c_str()))
    return 0;
  return missing_code(code) ? 0 : code;
}

DWORD remove_folder(const fs::path& path) {
  if (RemoveDirectoryW(path.c_str())) return 0;
  DWORD code = GetLastError();
  return missing_code(code) ? 0 : code;
}

// One entry as the listing gives it, with the attributes a removal needs.
struct Listed {
  fs::path path;
  EntryKind kind;
  DWORD attributes;
};

// The entries of `folder` into `entries`; the error code, 0 on success.
DWORD list_entries(const fs::path& folder, std::vector<Listed>& entries) {
  const fs::path pattern = (folder.empty() ? fs::path(L".") : folder) / L"*";
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return GetLastError();
  do {
    const wchar_t* name = found.cFileName;
    if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
    // For a reparse point the listing gives its tag in dwReserved0.
    entries.push_back({folder / name, kind_of(found.dwFileAttributes, found.dwReserved0), found.dwFileAttributes});
  } while (FindNextFileW(find, &found));
  DWORD code = GetLastError();
  FindClose(find);
  return code == ERROR_NO_MORE_FILES ? 0 : code;
}

DWORD remove_entry(const fs::path& path, EntryKind kind, DWORD attributes);

// Everything inside the folder `path`, then the folder itself.
DWORD remove_contents(const fs::path& path) {
  std::vector<Listed> entries;
  if (DWORD failed = list_entries(path, entries)) return missing_code(failed) ? 0 : failed;
  for (const Listed& entry : entries) {
    if (DWORD failed = remove_entry(entry.path, entry.kind, entry.attributes)) return failed;
  }
  return remove_folder(path);
}

DWORD remove_entry(const fs::path& path, EntryKind kind, DWORD attributes) {
  switch (kind) {
    case EntryKind::Missing:
      return 0;
    case EntryKind::Link:
      // A directory link or a junction is removed as a folder, which takes
      // the link alone; a file link as a file.
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? remove_folder(path) : delete_file(path, attributes);
    case EntryKind::Folder:
      return remove_contents(path);
    case EntryKind::File:
    case EntryKind::Other:
      return delete_file(path, attributes);
  }
  return 0;
}

// `path` without the "\\?\" the final path of a handle carries.
std::wstring without_long_prefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

// The final path of what `path` names, links followed; empty when it cannot
// be opened.
std::wstring final_path(const fs::path& path, DWORD& code) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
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

Result<EntryKind> entry_kind(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (missing_code(code)) return EntryKind::Missing;
    return win32_error(code);
  }
  DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? reparse_tag(path) : 0;
  return kind_of(attributes, tag);
}

Result<std::vector<FolderEntry>> list_folder(const fs::path& folder) {
  std::vector<Listed> listed;
  if (DWORD failed = list_entries(folder, listed)) return win32_error(failed);
  std::vector<FolderEntry> entries;
  entries.reserve(listed.size());
  for (Listed& entry : listed) entries.push_back({std::move(entry.path), entry.kind});
  return entries;
}

Result<void> remove_tree(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (missing_code(code)) return ok();
    return win32_error(code);
  }
  DWORD tag = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? reparse_tag(path) : 0;
  if (DWORD failed = remove_entry(path, kind_of(attributes, tag), attributes)) return win32_error(failed);
  return ok();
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
    if (!missing_code(code)) return win32_error(code);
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
