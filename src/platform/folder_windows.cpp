// Folders held open on Windows: entries opened by NtCreateFile relative to
// the folder's handle, as the system names them (no "\\?\" or device-name
// rules apply to such a name), never following a link; listings by handle,
// with the fallbacks that shares and other file systems need.
#include <windows.h>

#include <winternl.h>

#include <cstring>
#include <cwchar>
#include <functional>
#include <utility>
#include <vector>

#include "platform/files_windows_seams.h"
#include "platform/platform.h"
#include "platform/windows_path.h"
#include "platform/windows_text.h"

namespace arvolet::platform {

namespace file_seams {
std::function<unsigned long(Listing)> listing_error;
std::function<long(const std::wstring&)> open_status;
std::function<unsigned long(int)> disposition_error;
}  // namespace file_seams

namespace fs = std::filesystem;

namespace {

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

// The calls of ntdll that open or rename an entry relative to an open
// folder, which Win32 has no call for (its rename makes a relative name
// absolute from the current folder). Looked up once: ntdll is in every
// process.
using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                          PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using NtSetInformationFileCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using StatusToErrorCall = ULONG(NTAPI*)(NTSTATUS);

template <typename Call>
Call ntdll_call(const char* name) {
  FARPROC found = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), name);
  return reinterpret_cast<Call>(reinterpret_cast<void*>(found));
}

// An entry that another program has deleted while it still holds it open:
// it goes once that program lets go.
constexpr NTSTATUS kStatusDeletePending = static_cast<NTSTATUS>(0xC0000056);

// Opens (or with FILE_CREATE makes) the entry `name` of the folder open as
// `folder`, never following a link (the reparse point itself is opened);
// `options` adds FILE_DIRECTORY_FILE and the like. The Win32 error code, 0
// on success; an entry being deleted answers ERROR_DELETE_PENDING, which
// the system's own mapping would give as "access denied".
DWORD open_at(HANDLE folder, const fs::path& name, ACCESS_MASK access, ULONG options, HANDLE& out,
              ULONG disposition = FILE_OPEN) {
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
  NTSTATUS status = file_seams::open_status ? static_cast<NTSTATUS>(file_seams::open_status(text)) : 0;
  if (status == 0)
    status = create(&out, access | SYNCHRONIZE, &attributes, &io, nullptr, 0,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                    options | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
                    nullptr, 0);
  if (status >= 0) return 0;
  out = INVALID_HANDLE_VALUE;
  if (status == kStatusDeletePending) return ERROR_DELETE_PENDING;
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

// The codes with which a volume (a share, FAT, an older Windows) refuses an
// information class or a flag of one that it does not support.
bool class_refused(DWORD code) {
  return code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_LEVEL || code == ERROR_INVALID_FUNCTION ||
         code == ERROR_GEN_FAILURE || code == ERROR_NOT_SUPPORTED;
}

// Sets a disposition of the entry open as `h` (the test seam may answer in
// its place); the error code, 0 on success.
DWORD set_disposition(HANDLE h, int info_class, void* info, DWORD size) {
  if (file_seams::disposition_error) {
    if (DWORD code = file_seams::disposition_error(info_class)) return code;
  }
  return SetFileInformationByHandle(h, static_cast<FILE_INFO_BY_HANDLE_CLASS>(info_class), info, size) ? 0
                                                                                                      : GetLastError();
}

// Marks the entry open as `h` for deletion when the handle closes. With
// POSIX semantics (Windows 10 1709 and later, NTFS) its name goes as the
// handle closes, even while a scanner or the indexer still holds the file,
// so a file made again under that name, or the removal of its folder, does
// not meet it. Where that is refused, the classic deletion: a read-only
// mark that refuses it is cleared, and put back when the deletion is
// refused all the same (a folder that is not empty). The error code, 0 on
// success.
DWORD dispose(HANDLE h, DWORD attributes) {
  constexpr int kDispositionInfoEx = 21;  // FileDispositionInfoEx, newer than the headers' target
  constexpr DWORD kDelete = 0x1, kPosixSemantics = 0x2, kIgnoreReadOnly = 0x10;
  DWORD flags = kDelete | kPosixSemantics | kIgnoreReadOnly;
  DWORD code = set_disposition(h, kDispositionInfoEx, &flags, sizeof flags);
  if (!code || !class_refused(code)) return code;
  FILE_DISPOSITION_INFO disposition{TRUE};
  code = set_disposition(h, FileDispositionInfo, &disposition, sizeof disposition);
  if (code != ERROR_ACCESS_DENIED || !(attributes & FILE_ATTRIBUTE_READONLY)) return code;
  FILE_BASIC_INFO basic{};
  basic.FileAttributes = (attributes & kSettableAttributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL;
  if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic)) return code;
  code = set_disposition(h, FileDispositionInfo, &disposition, sizeof disposition);
  if (!code) return 0;
  basic.FileAttributes = (attributes & kSettableAttributes) | FILE_ATTRIBUTE_NORMAL;
  SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
  return code;
}

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Whether a listing query was answered by the test seam in its place.
DWORD seamed_listing(file_seams::Listing query) {
  return file_seams::listing_error ? static_cast<DWORD>(file_seams::listing_error(query)) : 0;
}

// The records of one listing query, appended to `entries` as entries of
// `folder`. FILE_ID_BOTH_DIR_INFO and FILE_FULL_DIR_INFO alike give a
// reparse point's tag in EaSize.
template <class Record>
void add_records(const unsigned char* buffer, const fs::path& folder, std::vector<FolderEntry>& entries) {
  for (std::size_t at = 0;;) {
    const auto* info = reinterpret_cast<const Record*>(buffer + at);
    const std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
    if (name != L"." && name != L"..") {
      std::optional<DWORD> tag;
      if (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) tag = info->EaSize;
      entries.push_back({folder / name, kind_of(info->FileAttributes, tag)});
    }
    if (info->NextEntryOffset == 0) break;
    at += info->NextEntryOffset;
  }
}

// The entries of the folder open as `h` through one pair of listing
// classes, from its first entry on; the error code, 0 on success.
template <class Record>
DWORD list_by_handle(HANDLE h, FILE_INFO_BY_HANDLE_CLASS restart, FILE_INFO_BY_HANDLE_CLASS next,
                     file_seams::Listing restart_query, file_seams::Listing next_query, const fs::path& folder,
                     std::vector<FolderEntry>& entries) {
  std::vector<std::uint64_t> aligned(8 * 1024);  // 64 KiB, aligned as the records need
  auto* buffer = reinterpret_cast<unsigned char*>(aligned.data());
  const auto size = static_cast<DWORD>(aligned.size() * sizeof(std::uint64_t));
  for (bool first = true;; first = false) {
    DWORD code = seamed_listing(first ? restart_query : next_query);
    if (!code && !GetFileInformationByHandleEx(h, first ? restart : next, buffer, size)) code = GetLastError();
    if (code == ERROR_NO_MORE_FILES) return 0;
    // An empty folder may answer its first query so (STATUS_NO_SUCH_FILE):
    // a drive root has not even "." in it.
    if (first && code == ERROR_FILE_NOT_FOUND) return 0;
    if (code) return code;
    add_records<Record>(buffer, folder, entries);
  }
}

// The entries of `folder` by the FindFirstFile listing of its path, which
// every file system answers; the error code, 0 on success.
DWORD list_by_path(const fs::path& folder, std::vector<FolderEntry>& entries) {
  std::wstring pattern = long_path(folder.empty() ? fs::path(L".") : folder);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE find = INVALID_HANDLE_VALUE;
  DWORD code = seamed_listing(file_seams::Listing::FindFirst);
  if (!code) {
    find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                            FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) code = GetLastError();
  }
  if (code == ERROR_FILE_NOT_FOUND) return 0;  // nothing in it, not even "."
  if (code) return code;
  do {
    const wchar_t* name = found.cFileName;
    if (std::wcscmp(name, L".") == 0 || std::wcscmp(name, L"..") == 0) continue;
    // For a reparse point the listing gives its tag in dwReserved0.
    entries.push_back({folder / name, kind_of(found.dwFileAttributes, found.dwReserved0)});
  } while (FindNextFileW(find, &found));
  code = GetLastError();
  FindClose(find);
  return code == ERROR_NO_MORE_FILES ? 0 : code;
}

// Opens the folder `path` as open_folder does, a link at its end followed;
// the error code, 0 on success.
DWORD open_folder_handle(const fs::path& path, HANDLE& out) {
  out = CreateFileW(long_path(path.empty() ? fs::path(L".") : path).c_str(),
                    FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (out == INVALID_HANDLE_VALUE) return GetLastError();
  FILE_ATTRIBUTE_TAG_INFO info{};
  DWORD code = handle_info(out, info);
  if (!code && !(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) code = ERROR_DIRECTORY;
  if (code) {
    CloseHandle(out);
    out = INVALID_HANDLE_VALUE;
  }
  return code;
}

// `path` split into the folder that holds its entry and the entry's name,
// a separator at its end left out; nothing for a root, or a name that is
// "." or "..", which have no folder of their own to ask.
std::optional<std::pair<fs::path, fs::path>> parent_and_name(const fs::path& path) {
  fs::path target = path;
  if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();  // "dir\" names dir
  if (!target.has_relative_path()) return std::nullopt;
  fs::path name = target.filename();
  if (name.empty() || name == L"." || name == L"..") return std::nullopt;
  return std::make_pair(target.parent_path(), std::move(name));
}

// Renames the entry open as `h` to `name` in the folder open as `folder`;
// the error code, 0 on success.
DWORD rename_within(HANDLE h, HANDLE folder, const fs::path& name) {
  static const NtSetInformationFileCall set_information = ntdll_call<NtSetInformationFileCall>("NtSetInformationFile");
  static const StatusToErrorCall to_error = ntdll_call<StatusToErrorCall>("RtlNtStatusToDosError");
  if (!set_information || !to_error) return ERROR_PROC_NOT_FOUND;
  constexpr ULONG kFileRenameInformation = 10;
  // FILE_RENAME_INFORMATION, laid out as FILE_RENAME_INFO is.
  const std::wstring& text = name.native();
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + text.size() * sizeof(WCHAR));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = folder;
  info->FileNameLength = static_cast<DWORD>(text.size() * sizeof(WCHAR));
  std::memcpy(info->FileName, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = set_information(h, &io, info, static_cast<ULONG>(buffer.size()), kFileRenameInformation);
  return status >= 0 ? 0 : to_error(status);
}

}  // namespace

Result<EntryKind> entry_kind(const fs::path& path) {
  // Asked of the folder that holds it, by its name as it is.
  if (auto split = parent_and_name(path)) {
    HANDLE parent;
    DWORD code = open_folder_handle(split->first, parent);
    if (!code) return OpenFolder(reinterpret_cast<std::intptr_t>(parent), split->first).kind(split->second);
    if (missing_code(code, long_path(split->first))) return EntryKind::Missing;
    // A folder that may be passed through but not listed: asked by path.
  }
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
  auto opened = open_folder(folder);
  if (!opened) return std::move(opened).error();
  return opened->list();
}

Result<void> remove_tree(const fs::path& path) {
  auto split = parent_and_name(path);
  if (!split) return win32_error(ERROR_INVALID_NAME);
  HANDLE parent;
  if (DWORD code = open_folder_handle(split->first, parent)) {
    if (missing_code(code, long_path(split->first))) return ok();  // nothing there
    return win32_error(code);
  }
  return OpenFolder(reinterpret_cast<std::intptr_t>(parent), split->first).remove_tree(split->second);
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
  // Read from the handle itself, from its first entry on each call. Older
  // server shares, SMB1 boxes, virtual machines' shared folders and some
  // other file systems refuse the query with file ids, some the full one
  // too; the listing by path is the last resort.
  std::vector<FolderEntry> entries;
  DWORD code = list_by_handle<FILE_ID_BOTH_DIR_INFO>(native(handle_), FileIdBothDirectoryRestartInfo,
                                                      FileIdBothDirectoryInfo, file_seams::Listing::IdBothFirst,
                                                      file_seams::Listing::IdBothNext, path_, entries);
  if (class_refused(code)) {
    entries.clear();
    code = list_by_handle<FILE_FULL_DIR_INFO>(native(handle_), FileFullDirectoryRestartInfo, FileFullDirectoryInfo,
                                              file_seams::Listing::FullFirst, file_seams::Listing::FullNext, path_,
                                              entries);
  }
  if (class_refused(code)) {
    entries.clear();
    code = list_by_path(path_, entries);
  }
  if (code) return win32_error(code);
  return entries;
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
  if (DWORD code = open_at(native(handle_), name, FILE_READ_ATTRIBUTES, 0, h)) {
    if (gone_code(code)) return std::uint64_t{0};
    return win32_error(code);
  }
  FILE_STANDARD_INFO info{};
  BOOL read = GetFileInformationByHandleEx(h, FileStandardInfo, &info, sizeof info);
  DWORD code = read ? 0 : GetLastError();
  CloseHandle(h);
  if (code) return win32_error(code);
  return static_cast<std::uint64_t>(info.EndOfFile.QuadPart);
}

Result<void> OpenFolder::remove_entry(const fs::path& name) const {
  HANDLE h;
  if (DWORD code = open_at(native(handle_), name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, h)) {
    if (gone_code(code)) return ok();
    return win32_error(code);
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  DWORD code = handle_info(h, info);
  if (!code) code = dispose(h, info.FileAttributes);
  CloseHandle(h);  // the deletion happens here
  if (code) return win32_error(code);
  return ok();
}

Result<void> OpenFolder::make_folder(const fs::path& name) const {
  HANDLE h;
  if (DWORD code = open_at(native(handle_), name, FILE_LIST_DIRECTORY, FILE_DIRECTORY_FILE, h, FILE_CREATE))
    return win32_error(code);
  CloseHandle(h);
  return ok();
}

Result<void> OpenFolder::replace_link_by_folder(const fs::path& made, const fs::path& link) const {
  // Windows renames no folder over a link: the link goes first.
  HANDLE h;
  DWORD code = open_at(native(handle_), link, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, 0, h);
  if (code && !gone_code(code)) return win32_error(code);
  if (!code) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    code = handle_info(h, info);
    if (!code && kind_of_info(info) == EntryKind::Folder) {
      CloseHandle(h);
      return remove_entry(made);  // a real folder there by now stays
    }
    if (!code) code = dispose(h, info.FileAttributes);
    CloseHandle(h);
    if (code) return win32_error(code);
  }
  HANDLE folder;
  if (DWORD failed = open_at(native(handle_), made, DELETE, FILE_DIRECTORY_FILE, folder)) return win32_error(failed);
  code = rename_within(folder, native(handle_), link);
  CloseHandle(folder);
  if (code) return win32_error(code);
  return ok();
}

Result<FolderId> OpenFolder::id() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(native(handle_), &info)) return last_win32_error();
  return FolderId{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

Result<OpenFolder> OpenFolder::open_parent(const FolderId& expected, fs::path path) const {
  // No relative open takes "..": the parent is opened by its path, and
  // whatever the path leads to now must be the folder that was left.
  HANDLE h;
  if (DWORD code = open_folder_handle(path, h)) return win32_error(code);
  OpenFolder parent(reinterpret_cast<std::intptr_t>(h), std::move(path));
  auto id = parent.id();
  if (!id) return std::move(id).error();
  if (!(*id == expected)) return win32_error(ERROR_PATH_NOT_FOUND);
  return parent;
}

Result<OpenFolder> open_folder(const fs::path& path) {
  // Opened by its path, a link at the end followed, as list_folder does.
  HANDLE h;
  if (DWORD code = open_folder_handle(path, h)) return win32_error(code);
  return OpenFolder(reinterpret_cast<std::intptr_t>(h), path);
}

}  // namespace arvolet::platform
