// UTF-16 conversions, the system's messages in UTF-8, its key of file names, and text written to a console.
#include "platform/windows_text.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cwctype>

#include "platform/platform.h"

namespace arvolet::platform {

namespace {

// One argument quoted the way the C runtime's parser splits it again.
void append_quoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') line.append(slashes * 2 + 1, L'\\');
    else line.append(slashes, L'\\');
    slashes = 0;
    line += c;
  }
  line.append(slashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::wstring creation_command_line(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::wstring line;
  append_quoted(line, program.wstring());
  for (const auto& a : args) {
    line += L' ';
    append_quoted(line, to_wide(a));
  }
  return line;
}

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::string win32_message(DWORD code, std::string_view insert) {
  wchar_t* text = nullptr;
  // Inserts left as they are: a message may name more of them than we have,
  // and FormatMessage would read past the arguments given.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text ? text : L"", n);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  if (message.empty()) return "Windows error " + std::to_string(code);
  if (!insert.empty()) {
    // "%1", also with its format ("%1!s!"); "%10" is another insert.
    const std::wstring wide = to_wide(insert);
    for (std::size_t at = message.find(L"%1"); at != std::wstring::npos; at = message.find(L"%1", at)) {
      std::size_t end = at + 2;
      if (end < message.size() && std::iswdigit(message[end])) {
        at = end;
        continue;
      }
      if (end < message.size() && message[end] == L'!') {
        const std::size_t close = message.find(L'!', end + 1);
        if (close != std::wstring::npos) end = close + 1;
      }
      message.replace(at, end - at, wide);
      at += wide.size();
    }
  }
  return to_utf8(message);
}

Error win32_error(DWORD code, std::string_view insert) { return Error::msg(win32_message(code, insert)); }

Error last_win32_error(std::string_view insert) { return win32_error(GetLastError(), insert); }

std::string name_key(std::string_view name) {
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, nullptr, 0);
  if (n <= 0) return std::string(name);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), size, wide.data(), n);
  // Without LCMAP_LINGUISTIC_CASING: the file system's casing, one unit for one.
  std::wstring upper(wide.size(), L'\0');
  const int mapped = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), n, upper.data(), n, nullptr,
                                   nullptr, 0);
  if (mapped != n) return std::string(name);
  return to_utf8(upper);
}

int errno_of(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

void set_errno_from(DWORD code) {
  errno = errno_of(code);
  _doserrno = code;
}

std::error_code errno_code() {
  const int value = errno ? errno : EIO;
  // The C runtime keeps the Win32 code of its last failure beside errno,
  // and set_errno_from does the same; it counts while errno is still what
  // it became.
  const DWORD code = _doserrno;
  const bool said_more = code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION ||
                         code == ERROR_WRITE_PROTECT || errno_of(code) == EIO;
  if (errno && code != 0 && errno_of(code) == value && said_more) {
    return std::error_code(static_cast<int>(code), std::system_category());
  }
  return std::error_code(value, std::generic_category());
}

}  // namespace arvolet::platform

namespace arvolet::platform {

namespace {

HANDLE standard_handle(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool standard_is_console(StandardStream stream) {
  HANDLE handle = standard_handle(stream);
  DWORD mode = 0;
  return handle && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

}  // namespace

bool write_standard(StandardStream stream, std::string_view text) {
  std::FILE* c_stream = stream == StandardStream::Output ? stdout : stderr;
  if (!standard_is_console(stream)) {
    // Binary: a text-mode stream would turn each "\n" into "\r\n".
    std::fflush(c_stream);
    _setmode(_fileno(c_stream), _O_BINARY);
    return std::fwrite(text.data(), 1, text.size(), c_stream) == text.size() && std::fflush(c_stream) == 0;
  }
  std::fflush(c_stream);
  const std::wstring wide = to_wide(text);
  HANDLE console = standard_handle(stream);
  // In pieces, as older consoles refuse long writes; a surrogate pair stays whole.
  constexpr std::size_t kPiece = 8192;
  for (std::size_t at = 0; at < wide.size();) {
    std::size_t piece = std::min(kPiece, wide.size() - at);
    if (piece > 1 && at + piece < wide.size() && IS_HIGH_SURROGATE(wide[at + piece - 1])) --piece;
    DWORD written = 0;
    if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(piece), &written, nullptr) || written == 0)
      return false;
    at += written;
  }
  return true;
}

}  // namespace arvolet::platform
