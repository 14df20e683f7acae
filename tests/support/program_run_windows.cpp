#include "support/program_run.h"

#include <windows.h>

#include <cwchar>
#include <map>
#include <vector>

#include "platform/windows_child.h"
#include "platform/windows_text.h"
#include "support/temp_dir.h"

namespace arvolet::test {

namespace {

// Our environment with `env` set on top, as CreateProcessW takes it: sorted
// by name without regard to case, each "NAME=VALUE" ended by a zero, and one
// more zero at the end.
std::wstring environment_block(const std::map<std::string, std::string>& env) {
  struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
  };
  std::map<std::wstring, std::wstring, NoCase> merged;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
      // Names such as "=C:" start with "=", which is part of the name.
      const wchar_t* eq = std::wcschr(e + 1, L'=');
      if (eq != nullptr) merged[std::wstring(e, eq)] = std::wstring(eq + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : env) merged[platform::to_wide(name)] = platform::to_wide(value);
  std::wstring out;
  for (const auto& [name, value] : merged) {
    out += name + L"=" + value;
    out += L'\0';
  }
  out += L'\0';
  return out;
}

HANDLE inheritable_file(const std::filesystem::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.wstring().c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd, const std::map<std::string, std::string>& env) {
  // The output goes to files: no pipe can fill up while we wait.
  TempDir capture;
  ProgramRun run;
  HANDLE in = inheritable_file(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritable_file(capture / "out", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritable_file(capture / "err", GENERIC_WRITE, CREATE_ALWAYS);
  std::wstring line = platform::creation_command_line(program, args);
  std::wstring block = environment_block(env);
  // Exactly its three streams reach it, nothing else this process holds.
  const bool opened = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE;
  platform::InheritOnly only(opened ? std::vector<HANDLE>{in, out, err} : std::vector<HANDLE>{});
  STARTUPINFOEXW si = only.startup(in, out, err);
  PROCESS_INFORMATION pi{};
  BOOL made = opened && only.list() != nullptr &&
              CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT,
                             block.data(), cwd.wstring().c_str(), &si.StartupInfo, &pi);
  DWORD code = GetLastError();
  for (HANDLE h : {in, out, err})
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!made) {
    run.err = platform::win32_message(code);
    return run;
  }
  CloseHandle(pi.hThread);
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD exit = 0;
  GetExitCodeProcess(pi.hProcess, &exit);
  CloseHandle(pi.hProcess);
  run.status = static_cast<int>(exit);
  run.out = read_file(capture / "out");
  run.err = read_file(capture / "err");
  return run;
}

}  // namespace arvolet::test
