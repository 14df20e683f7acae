// Links, walks and removals on Windows, from reparse points: a symbolic link
// or a mount point (junction) is a link, removed as itself and never entered.
#include <windows.h>

#include <winternl.h>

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

// The reparse tag of the reparse point at `path`; nothing when it cannot be
// read.
std::optional<DWORD> reparse_tag(const std::wstring& path) {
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
  if (find == INVALID_HANDLE_VALUE) return std::nullopt;
  FindClose(find);
  if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return std::nullopt;
  return found.dwReserved0;
}

// The attributes a folder that is being removed may be given back.
constexpr DWORD kSettableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                      FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_OFFLINE |
                                      FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Deletes a file or a file link, clearing a read-only mark when that is all
// that refuses it.
DWORD delete_file(const std::wstring& path, DWORD attributes) {
  if (DeleteFileW(path.c_str())) return 0;
  DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) &&
      SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) && DeleteFileW(path.c_str()))
    return 0;
  return missing_code(code, path) ? 0 : code;
}

// Removes an empty folder or a folder link. A read-only mark (Explorer sets
// one on a folder whose icon was customised) is cleared when it refuses the
// removal, and put back when the folder stays after all.
DWORD remove_folder(const std::wstring& path, DWORD attributes) {
  if (RemoveDirectoryW(path.c_str())) return 0;
  DWORD code = GetLastError();
  if (code == ERROR_ACCESS_DENIED && (attributes & FILE_ATTRIBUTE_READONLY) &&
      SetFileAttributesW(path.c_str(), (attributes & kSettableAttributes & ~FILE_ATTRIBUTE_READONLY) |
                                           FILE_ATTRIBUTE_NORMAL)) {
    if (RemoveDirectoryW(path.c_str())) return 0;
    code = GetLastError();
    SetFileAttributesW(path.c_str(), attributes & kSettableAttributes);
  }
  return missing_code(code, path) ? 0 : code;
}

// One entry as the listing gives it, with the attributes a removal needs.
struct Listed {
  fs::path path;
  EntryKind kind;
  DWORD attributes;
};

// The entries of `folder` into `entries`; the error code, 0 on success.
DWORD list_entries(const fs::path& folder, std::vector<Listed>& entries) {
  std::wstring pattern = long_path(folder.empty() ? fs::path(L".") : folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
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
DWORD remove_contents(const fs::path& path, DWORD attributes) {
  std::vector<Listed> entries;
  if (DWORD failed = list_entries(path, entries)) return missing_code(failed, long_path(path)) ? 0 : failed;
  for (const Listed& entry : entries) {
    if (DWORD failed = remove_entry(entry.path, entry.kind, entry.attributes)) return failed;
  }
  return remove_folder(long_path(path), attributes);
}

DWORD remove_entry(const fs::path& path, EntryKind kind, DWORD attributes) {
  switch (kind) {
    case EntryKind::Missing:
      return 0;
    case EntryKind::Link:
      // A directory link or a junction is removed as a folder, which takes
      // the link alone; a file link as a file.
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? remove_folder(long_path(path), attributes)
                                                     : delete_file(long_path(path), attributes);
    case EntryKind::Folder:
      return remove_contents(path, attributes);
    case EntryKind::File:
    case EntryKind::Other:
      return delete_file(long_path(path), attributes);
  }
  return 0;
}

// The calls of ntdll that open an entry relative to an open folder, which
// Win32 has no call for. Looked up once: ntdll is in every process.
using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                          PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using StatusToErrorCall = ULONG(NTAPI*)(NTSTATUS);

template <typename Call>
Call ntdll_call(const char* name) {
  FARPROC found = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name);
  return reinterpret_cast<Call>(reinterpret_cast<void*>(found));
}

// Opens the entry `name` of the folder open as `folder`, never following a
// link (the reparse point itself is opened); `options` adds
// FILE_DIRECTORY_FILE and the like. The Win32 error code, 0 on success.
DWORD open_at(HANDLE folder, const fs::path& name, ACCESS_MASK access, ULONG options, HANDLE& out) {
  static const NtCreateFileCall create = ntdll_call<NtCreateFileCall>("NtCreateFile");
  static const StatusToErrorCall to_error = ntdll_call<StatusToErrorCall>("RtlNtStatusToDosError");
  if (!create || !to_error) return ERROR_PROC_NOT_FOUND;
  std::wstring text = name.native();
  if (text.empty() || text.size() > 32767 || text.find_first_of(L"\\/") != std::wstring::npos) return ERROR_INVALID_NAME;
  UNICODE_STRING unicode{static_cast<USHORT>(text.size() * sizeof(wchar_t)),
                         static_cast<USHORT>(text.size() * sizeof(wchar_t)), text.data()};
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &unicode, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  NTSTATUS status = create(&out, access | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                           options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
                           nullptr, 0);
  if (status >= 0) return 0;
  out = INVALID_HANDLE_VALUE;
  return to_error(status);
}

// The attributes and reparse tag of an open handle; the error code, 0 on success.
DWORD handle_info(HANDLE h, FILE_ATTRIBUTE_TAG_INFO& info) {
  return GetFileInformationByHandleEx(h, FileAttributeTagInfo, &info, sizeof info) ? 0 : GetLastError();
}

EntryKind kind_of_info(const FILE_ATTRIBUTE_TAG_INFO& info) {
  return kind_of(info.FileAttributes, (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
                                          ? std::optional<DWORD>(info.ReparseTag)
                                          : std::nullopt);
}

bool gone_code(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_DELETE_PENDING;
}

// Marks the entry open as `h` for deletion when the handle closes. A
// read-only mark that refuses it is cleared, and put back when the deletion
// is refused all the same (a folder that is not empty). The error code, 0
// on success.
DWORD dispose(HANDLE h, DWORD attributes) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) return 0;
  DWORD code = GetLastError();
  if (code != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) return code;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = (attributes & kSettableAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return code;
  if (SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition)) return 0;
  code = GetLastError();
  basic.FileAttributes = (attributes & kSettableAttributes) | FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
  return code;
}

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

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

Result<EntryKind> entry_kind(const fs::path& path) {
  const std::wstring given = long_path(path);
  DWORD attributes = GetFileAttributesW(given.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (missing_code(code, given)) return EntryKind::Missing;
    return win32_error(code);
  }
  std::optional<DWORD> tag;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) tag = reparse_tag(given);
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
  const std::wstring given = long_path(path);
  DWORD attributes = GetFileAttributesW(given.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD code = GetLastError();
    if (missing_code(code, given)) return ok();
    return win32_error(code);
  }
  std::optional<DWORD> tag;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) tag = reparse_tag(given);
  if (DWORD failed = remove_entry(path, kind_of(attributes, tag), attributes)) return win32_error(failed);
  return ok();
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(native(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (handle_ != -1) CloseHandle(native(handle_));
}

Result<std::vector<FolderEntry>> OpenFolder::list() const {
  // Read from the handle itself, from its first entry on each call.
  std::vector<FolderEntry> entries;
  std::vector<std::uint64_t> aligned(8 * 1024);  // 64 KiB, aligned as the records need
  auto* buffer = reinterpret_cast<unsigned char*>(aligned.data());
  const auto size = static_cast<DWORD>(aligned.size() * sizeof(std::uint64_t));
  for (bool first = true;; first = false) {
    if (!GetFileInformationByHandleEx(native(handle_), first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                                      buffer, size)) {
      DWORD code = GetLastError();
      if (code == ERROR_NO_MORE_FILES) return entries;
      return win32_error(code);
    }
    for (std::size_t at = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
      const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        // For a reparse point the listing gives its tag in EaSize.
        std::optional<DWORD> tag;
        if (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) tag = info->EaSize;
        entries.push_back({path_ / name, kind_of(info->FileAttributes, tag)});
      }
      if (info->NextEntryOffset == 0) break;
      at += info->NextEntryOffset;
    }
  }
}

Result<EntryKind> OpenFolder::kind(const fs::path& name) const {
  HANDLE h;
  if (DWORD code = open_at(native(handle_), name, FILE_READ_ATTRIBUTES, 0, h)) {
    if (gone_code(code)) return EntryKind::Missing;
    return win32_error(code);
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  DWORD code = handle_info(h, info);
  CloseHandle(h);
  if (code) return win32_error(code);
  return kind_of_info(info);
}

Result<std::optional<OpenFolder>> OpenFolder::enter(const fs::path& name) const {
  HANDLE h;
  if (DWORD code = open_at(native(handle_), name, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, FILE_DIRECTORY_FILE, h)) {
    if (gone_code(code) || code == ERROR_DIRECTORY) return std::optional<OpenFolder>();
    return win32_error(code);
  }
  // A directory link or a junction opens as itself: refused after opening.
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (DWORD code = handle_info(h, info)) {
    CloseHandle(h);
    return win32_error(code);
  }
  if (kind_of_info(info) != EntryKind::Folder) {
    CloseHandle(h);
    return std::optional<OpenFolder>();
  }
  return std::optional<OpenFolder>(OpenFolder(reinterpret_cast<std::intptr_t>(h), path_ / name));
}

Result<bool> OpenFolder::remove_file(const fs::path& name) const {
  HANDLE h;
  if (DWORD code = open_at(native(handle_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, h)) {
    if (gone_code(code)) return false;
    return win32_error(code);
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  DWORD code = handle_info(h, info);
  if (!code && kind_of_info(info) == EntryKind::Folder) {
    CloseHandle(h);
    return false;
  }
  if (!code) code = dispose(h, info.FileAttributes);
  CloseHandle(h);  // the deletion happens here
  if (code) return win32_error(code);
  return true;
}

Result<bool> OpenFolder::remove_empty_folder(const fs::path& name) const {
  HANDLE h;
  if (DWORD code = open_at(native(handle_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                           FILE_DIRECTORY_FILE, h)) {
    if (gone_code(code) || code == ERROR_DIRECTORY) return false;
    return win32_error(code);
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  DWORD code = handle_info(h, info);
  if (!code && kind_of_info(info) != EntryKind::Folder) {
    CloseHandle(h);
    return false;
  }
  if (!code) code = dispose(h, info.FileAttributes);
  CloseHandle(h);
  if (code == ERROR_DIR_NOT_EMPTY) return false;
  if (code) return win32_error(code);
  return true;
}

Result<std::uint64_t> OpenFolder::file_size(const fs::path& name) const {
  HANDLE h;
  if (DWORD code = open_at(native(handle_), name, FILE_READ_ATTRIBUTES, 0, h)) return win32_error(code);
  FILE_STANDARD_INFO info{};
  BOOL read = GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
  DWORD code = read ? 0 : GetLastError();
  CloseHandle(h);
  if (code) return win32_error(code);
  return static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
}

Result<OpenFolder> open_folder(const fs::path& path) {
  // Opened by its path, a link at the end followed, as list_folder does.
  HANDLE h = CreateFileW(long_path(path.empty() ? fs::path(L".") : path).c_str(),
                         FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return last_win32_error();
  FILE_ATTRIBUTE_TAG_INFO info{};
  DWORD code = handle_info(h, info);
  if (!code && !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) code = ERROR_DIRECTORY;
  if (code) {
    CloseHandle(h);
    return win32_error(code);
  }
  return OpenFolder(reinterpret_cast<std::intptr_t>(h), path);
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
