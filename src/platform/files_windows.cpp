// Opening, syncing and replacing files on Windows: always by the wide form of
// the path, since the narrow C calls read it in the ANSI code page.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "platform/platform.h"

namespace arvolet::platform {

namespace fs = std::filesystem;

std::FILE* open_stream(const fs::path& path, OpenFor how) {
  // _wopen's flags rather than a mode string: the C runtime that mingw links
  // by default knows no "x".
  int flags = _O_BINARY | _O_NOINHERIT;
  const char* mode = "wb";
  switch (how) {
    case OpenFor::Reading:
      flags |= _O_RDONLY;
      mode = "rb";
      break;
    case OpenFor::Writing:
      flags |= _O_WRONLY | _O_CREAT | _O_TRUNC;
      break;
    case OpenFor::CreatingNew:
      flags |= _O_WRONLY | _O_CREAT | _O_EXCL;
      break;
  }
  int fd = ::_wopen(path.c_str(), flags, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = ::_fdopen(fd, mode);
  if (!file) {
    int saved = errno;
    ::_close(fd);
    errno = saved;
  }
  return file;
}

std::FILE* create_temporary(const fs::path& tmp, FileAccess access) {
  (void)access;  // the data folder's own access list applies
  errno = 0;
  // Open files cannot be deleted here: that is the lock.
  int fd = ::_wopen(tmp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* out = ::_fdopen(fd, "wb");
  if (!out) {
    int saved = errno;
    ::_close(fd);
    ::_wunlink(tmp.c_str());
    errno = saved;
  }
  return out;
}

bool temporary_abandoned(const fs::path& tmp) {
  (void)tmp;
  return true;  // a file still being written refuses to be deleted
}

bool sync_stream(std::FILE* file) { return ::_commit(::_fileno(file)) == 0; }

std::error_code rename_into_place(std::FILE* out, const fs::path& tmp, const fs::path& path) {
  // An open file cannot be renamed here.
  std::error_code ec;
  if (std::fclose(out) != 0) ec = std::error_code(errno ? errno : EIO, std::generic_category());
  if (!ec) fs::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(tmp, ignored);
  }
  return ec;
}

std::error_code rename_no_replace(const fs::path& from, const fs::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING nothing at `to` is ever replaced.
  if (MoveFileExW(from.c_str(), to.c_str(), 0)) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
  return std::error_code(static_cast<int>(error), std::system_category());
}

void sync_folder(const fs::path& folder) { (void)folder; }

}  // namespace arvolet::platform
