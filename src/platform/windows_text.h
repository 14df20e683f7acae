// Text and errors at the Windows edge, for the *_windows.cpp files only: the
// wide calls take and give UTF-16, the rest of the program speaks UTF-8.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace arvolet::platform {

// UTF-8 to UTF-16 and back; invalid input becomes U+FFFD. Pure.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view wide);

// The command line of CreateProcessW for `program` and `args`, each quoted
// so that the C runtime's parser splits it back into the same arguments.
// Pure.
std::wstring creation_command_line(const std::filesystem::path& program, const std::vector<std::string>& args);

// The system's message for a Win32 error code, as UTF-8 without the line
// break FormatMessage ends it with; "Windows error N" when it has none. Its
// first insert ("%1", in «%1 не является приложением Win32.») becomes
// `insert` when one is given (a program's path); other inserts stay as they
// are. Pure.
std::string win32_message(DWORD code, std::string_view insert = {});

// That message as the error alone, for `code` or the calling thread's last
// error.
Error win32_error(DWORD code, std::string_view insert = {});
Error last_win32_error(std::string_view insert = {});

// The errno value the C runtime would give for a Win32 error code, for calls
// that report through errno. Pure.
int errno_of(DWORD code);

// Sets errno to errno_of(`code`) and keeps `code` beside it, as the C
// runtime does for its own failures, so that errno_code finds it. The
// calling thread's.
void set_errno_from(DWORD code);

}  // namespace arvolet::platform
