// Opening, syncing and replacing files on Windows: always by the wide form of
// the path, since the narrow C calls read it in the ANSI code page, and
// always sharing delete access, so a file one of our readers holds can still
// be replaced.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/files_windows_seams.h"
#include "platform/platform.h"
#include "platform/windows_path.h"
#include "platform/windows_text.h"

namespace arvolet::platform {

namespace fs = std::filesystem;

namespace file_seams {
std::function<void(int)> before_retry;
std::function<void()> flushed;
std::function<unsigned long(int)> open_moved_error;
}  // namespace file_seams

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A C stream over a handle CreateFileW opened, not inherited by children.
// Null with errno set; the handle is closed then.
std::FILE* stream_of(HANDLE handle, bool writing) {
  if (handle == INVALID_HANDLE_VALUE) {
    set_errno_from(GetLastError());
    return nullptr;
  }
  int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_BINARY | (writing ? 0 : _O_RDONLY));
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* file = ::_fdopen(fd, writing ? "wb" : "rb");
  if (!file) {
    int saved = errno;
    ::_close(fd);
    errno = saved;
  }
  return file;
}

// Whether a rename refused now may pass in a moment: another program (a
// virus scanner, an indexer) holds one of the files without sharing delete.
bool held_by_another(DWORD code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED; }

// Runs `attempt` (the error code, 0 on success) until it passes or fails
// otherwise than held_by_another, for about a second at most: such holders
// let go within moments.
template <class Attempt>
DWORD retried_while_held(Attempt attempt) {
  for (int n = 1;; ++n) {
    const DWORD code = attempt();
    if (code == 0 || !held_by_another(code) || n == 21) return code;
    Sleep(50);
    if (file_seams::before_retry) file_seams::before_retry(n + 1);
  }
}

// FlushFileBuffers, which the tests count.
BOOL flush_to_disk(HANDLE handle) {
  if (file_seams::flushed) file_seams::flushed();
  return FlushFileBuffers(handle);
}

// Renames the file open as `handle` to `path`, replacing what is there with
// POSIX semantics: a file that readers hold open (sharing delete access, as
// ours do) is replaced all the same, and they go on reading the old bytes.
// The error code, 0 on success.
DWORD rename_by_handle(HANDLE handle, const fs::path& path) {
  // FILE_RENAME_INFO as FileRenameInfoEx reads it, laid out here since the
  // headers offer its flags only to newer targets.
  struct RenameInfo {
    DWORD flags;
    HANDLE root;
    DWORD name_bytes;
    WCHAR name[1];
  };
  constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  const std::wstring name = long_path(path);
  std::vector<char> buffer(sizeof(RenameInfo) + name.size() * sizeof(WCHAR));
  auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
  info->flags = kReplaceIfExists | kPosixSemantics;
  info->root = nullptr;
  info->name_bytes = static_cast<DWORD>(name.size() * sizeof(WCHAR));
  std::memcpy(info->name, name.c_str(), (name.size() + 1) * sizeof(WCHAR));
  if (SetFileInformationByHandle(handle, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()))) return 0;
  return GetLastError();
}

}  // namespace

std::FILE* open_stream(const fs::path& path, OpenFor how) {
  DWORD access = GENERIC_WRITE;
  DWORD disposition = CREATE_NEW;
  switch (how) {
    case OpenFor::Reading:
      access = GENERIC_READ;
      disposition = OPEN_EXISTING;
      break;
    case OpenFor::Writing:
      // Truncated below rather than by CREATE_ALWAYS, which refuses a hidden file.
      disposition = OPEN_ALWAYS;
      break;
    case OpenFor::CreatingNew:
      break;
  }
  HANDLE handle = CreateFileW(long_path(path).c_str(), access, kShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle != INVALID_HANDLE_VALUE && how == OpenFor::Writing && !SetEndOfFile(handle)) {
    DWORD code = GetLastError();
    CloseHandle(handle);
    SetLastError(code);
    handle = INVALID_HANDLE_VALUE;
  }
  return stream_of(handle, how != OpenFor::Reading);
}

std::FILE* create_temporary(const fs::path& tmp, FileAccess access) {
  (void)access;  // the data folder's own access list applies
  // Shared for reading and for the rename into place, never for writing:
  // temporary_abandoned asks for that and is refused while this is open.
  // DELETE access: the rename into place goes through this handle.
  HANDLE handle = CreateFileW(long_path(tmp).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  std::FILE* out = stream_of(handle, true);
  if (!out && handle != INVALID_HANDLE_VALUE) {
    int saved = errno;
    DeleteFileW(long_path(tmp).c_str());
    errno = saved;
  }
  return out;
}

bool temporary_abandoned(const fs::path& tmp) {
  // Sharing nothing: refused while a writer still holds the file.
  HANDLE handle = CreateFileW(long_path(tmp).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

bool sync_stream(std::FILE* file) {
  if (file_seams::flushed) file_seams::flushed();
  return ::_commit(::_fileno(file)) == 0;
}

std::error_code rename_into_place(std::FILE* out, const fs::path& tmp, const fs::path& path, bool sync) {
  // Renamed while still open, so until it is in place it counts as in use.
  HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(out)));
  const DWORD code = retried_while_held([&] {
    DWORD code = rename_by_handle(handle, path);
    // Without POSIX renames (before Windows 10, FAT, Wine) a file that is
    // open cannot be replaced; the classic rename still serves the rest.
    if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION)
      code = MoveFileExW(long_path(tmp).c_str(), long_path(path).c_str(), MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0))
                 ? 0
                 : GetLastError();
    return code;
  });
  if (code == 0 && sync) flush_to_disk(handle);  // the new name with the file's own metadata
  std::fclose(out);                              // after a successful commit a failing close loses nothing
  if (code != 0) DeleteFileW(long_path(tmp).c_str());
  return code ? std::error_code(static_cast<int>(code), std::system_category()) : std::error_code();
}

std::error_code replace_file(const fs::path& from, const fs::path& path, bool sync) {
  // Opened for the rename by handle, and (with sync) to flush the new name
  // after it; again on each attempt until it opens, since a scanner may
  // refuse it for a moment, and the classic rename serves that attempt
  // alone (it refuses a target that our readers hold).
  HANDLE handle = INVALID_HANDLE_VALUE;
  int attempt = 0;
  const DWORD code = retried_while_held([&] {
    ++attempt;
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD refused = file_seams::open_moved_error ? file_seams::open_moved_error(attempt) : 0;
      if (!refused)
        handle = CreateFileW(long_path(from).c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    DWORD code = handle == INVALID_HANDLE_VALUE ? ERROR_INVALID_FUNCTION : rename_by_handle(handle, path);
    if (code == ERROR_INVALID_PARAMETER || code == ERROR_NOT_SUPPORTED || code == ERROR_INVALID_FUNCTION)
      code = MoveFileExW(long_path(from).c_str(), long_path(path).c_str(), MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0))
                 ? 0
                 : GetLastError();
    return code;
  });
  if (handle != INVALID_HANDLE_VALUE) {
    if (code == 0 && sync) flush_to_disk(handle);
    CloseHandle(handle);
  }
  return code ? std::error_code(static_cast<int>(code), std::system_category()) : std::error_code();
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING nothing at `to` is ever replaced. A
  // folder does not move while a file below it is open, which a scanner or
  // an indexer does for a moment after each write.
  const DWORD error = retried_while_held([&] { return MoveFileExW(long_path(from).c_str(), long_path(to).c_str(), 0) ? 0 : GetLastError(); });
  if (error == 0) return {};
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
  return std::error_code(static_cast<int>(error), std::system_category());
}

// The rename was written through.
void sync_folder(const fs::path& folder) { (void)folder; }

}  // namespace arvolet::platform
