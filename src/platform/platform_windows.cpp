#include <windows.h>
#include <shlobj.h>

#include "platform/platform.h"
#include "platform/windows_path.h"
#include "platform/windows_text.h"

namespace arvolet::platform {

namespace fs = std::filesystem;

Result<fs::path> data_dir() {
  PWSTR roaming = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming))) {
    CoTaskMemFree(roaming);
    return Error::msg("не найдена папка AppData");
  }
  fs::path base(roaming);
  CoTaskMemFree(roaming);
  return base / kAppIdentifier;
}

Machine machine() { return {"windows", "x86_64", "10.0"}; }
const char* natives_key() { return "windows"; }
const char* class_path_separator() { return ";"; }
fs::path java_program(const fs::path& runtime_dir) { return runtime_dir / "bin" / "java.exe"; }
const char* runtime_platform_key() { return "windows-x64"; }

std::uint64_t total_memory_mb() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) return 0;
  return status.ullTotalPhys / (1024 * 1024);
}

std::error_code write_file_synced(const fs::path& path, std::string_view bytes) {
  auto last = [] { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); };
  HANDLE file = CreateFileW(long_path(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return last();
  std::error_code ec;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0 && !ec) {
    DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, p, chunk, &written, nullptr)) {
      ec = last();
      break;
    }
    p += written;
    left -= written;
  }
  if (!ec && !FlushFileBuffers(file)) ec = last();
  if (!CloseHandle(file) && !ec) ec = last();
  return ec;
}

}  // namespace arvolet::platform

// Token protection: DPAPI for the current user, Base64 after the prefix.
#include <wincrypt.h>

namespace arvolet::platform {

namespace {

std::string to_base64(const BYTE* data, DWORD size) {
  DWORD n = 0;
  CryptBinaryToStringA(data, size, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, nullptr, &n);
  std::string out(n, '\0');
  CryptBinaryToStringA(data, size, CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF, out.data(), &n);
  out.resize(n);
  return out;
}

}  // namespace

Result<std::string> protect_secret(std::string_view secret) {
  DATA_BLOB in{static_cast<DWORD>(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.data()))};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return Error::msg("не удалось защитить токен");
  std::string text = std::string(kProtectedPrefix) + to_base64(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return text;
}

Result<std::string> unprotect_secret(std::string_view text) {
  if (text.substr(0, kProtectedPrefix.size()) != kProtectedPrefix) return Error::msg("токен не защищён");
  std::string b64(text.substr(kProtectedPrefix.size()));
  DWORD n = 0;
  if (!CryptStringToBinaryA(b64.c_str(), 0, CRYPT_STRING_BASE64, nullptr, &n, nullptr, nullptr))
    return Error::msg("защищённый токен повреждён");
  std::string raw(n, '\0');
  CryptStringToBinaryA(b64.c_str(), 0, CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(raw.data()), &n, nullptr, nullptr);
  DATA_BLOB in{n, reinterpret_cast<BYTE*>(raw.data())};
  DATA_BLOB out{};
  // The user's key is the system's (a profile copied from another user or
  // machine, or a reset password, loses it): the player can only sign in again.
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return last_win32_error().wrap("не удалось расшифровать токен ключом этого пользователя Windows");
  std::string clear(reinterpret_cast<char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return clear;
}

Result<void> set_runtime_executable(const fs::path&) { return ok(); }

Result<void> create_runtime_link(const fs::path&, const std::string&) { return ok(); }

}  // namespace arvolet::platform

// Threads with a chosen stack, the own command line and starting the program again.
#include <shellapi.h>

namespace arvolet::platform {

namespace {

DWORD WINAPI thread_main(LPVOID arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return 0;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  HANDLE thread = CreateThread(nullptr, stack_bytes, thread_main, const_cast<std::function<void()>*>(&body),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return last_win32_error();
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return ok();
}

std::vector<std::string> command_line() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(to_utf8(argv[i]));
  LocalFree(argv);
  return args;
}

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
  std::vector<std::string> args = command_line();
  if (args.empty()) args.assign(argv, argv + argc);  // better the ANSI text than none
  return args;
}

Result<void> start_again() {
  wchar_t exe[32768];
  if (!GetModuleFileNameW(nullptr, exe, 32768)) return last_win32_error();
  std::wstring line = GetCommandLineW();
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return last_win32_error(to_utf8(exe));
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return ok();
}

}  // namespace arvolet::platform
