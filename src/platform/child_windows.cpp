// Child processes: CreateProcessW without a console window, waiting on the
// process and an auto-reset event together.
#include <windows.h>

#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_text.h"

namespace arvolet::platform {

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t from_handle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

void close_handle(std::intptr_t h) {
  if (h != -1 && h != 0) CloseHandle(as_handle(h));
}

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

WakeEvent::WakeEvent() {
  HANDLE h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  handle_ = h ? from_handle(h) : -1;
  if (!h) error_ = static_cast<int>(GetLastError());
}

WakeEvent::~WakeEvent() { close_handle(handle_); }

bool WakeEvent::valid() const { return handle_ != -1; }

Error WakeEvent::error() const { return win32_error(static_cast<DWORD>(error_)); }

void WakeEvent::set() {
  if (valid()) SetEvent(as_handle(handle_));
}

bool WakeEvent::wait_for(std::chrono::milliseconds timeout) {
  if (!valid()) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  return WaitForSingleObject(as_handle(handle_), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

PipeReader::PipeReader(PipeReader&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    close_handle(handle_);
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

PipeReader::~PipeReader() { close_handle(handle_); }

Result<std::size_t> PipeReader::read(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (ReadFile(as_handle(handle_), buffer, static_cast<DWORD>(size), &got, nullptr)) return std::size_t{got};
  if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
  return last_win32_error();
}

struct Child::Impl {
  HANDLE process = nullptr;
  DWORD pid = 0;
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Child::~Child() {
  if (impl_ && impl_->process) CloseHandle(impl_->process);
}

std::int64_t Child::pid() const { return impl_->pid; }

Child::Wake Child::wait_or(WakeEvent& wake) {
  HANDLE handles[2] = {impl_->process, as_handle(wake.native())};
  DWORD count = wake.valid() ? 2 : 1;
  DWORD r = WaitForMultipleObjects(count, handles, FALSE, INFINITE);
  return r == WAIT_OBJECT_0 + 1 ? Wake::Woken : Wake::Ended;
}

Result<void> Child::terminate() {
  if (TerminateProcess(impl_->process, 1)) return ok();
  // Refused because it has ended already: that counts as done.
  if (GetLastError() == ERROR_ACCESS_DENIED && WaitForSingleObject(impl_->process, 0) == WAIT_OBJECT_0)
    return ok();
  return last_win32_error();
}

std::optional<std::int32_t> Child::exit_code() {
  WaitForSingleObject(impl_->process, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(impl_->process, &code)) return std::nullopt;
  return static_cast<std::int32_t>(code);
}

Result<SpawnedChild> spawn_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& working_dir) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr;
  if (!CreatePipe(&out_r, &out_w, &inherit, 0)) return last_win32_error();
  if (!CreatePipe(&err_r, &err_w, &inherit, 0)) {
    Error e = last_win32_error();
    CloseHandle(out_r);
    CloseHandle(out_w);
    return e;
  }
  // Only the child's ends are inherited.
  SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  PipeReader out_reader(from_handle(out_r)), err_reader(from_handle(err_r));
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);

  std::wstring line;
  append_quoted(line, program.wstring());
  for (const auto& a : args) {
    line += L' ';
    append_quoted(line, to_wide(a));
  }

  // Exactly these handles are inherited, nothing else the launcher holds.
  std::vector<HANDLE> inherited;
  if (null_in != INVALID_HANDLE_VALUE) inherited.push_back(null_in);
  inherited.push_back(out_w);
  inherited.push_back(err_w);
  SIZE_T attr_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
  std::vector<char> attr_buffer(attr_size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buffer.data());
  InitializeProcThreadAttributeList(attrs, 1, 0, &attr_size);
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                            inherited.size() * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = null_in == INVALID_HANDLE_VALUE ? nullptr : null_in;
  startup.StartupInfo.hStdOutput = out_w;
  startup.StartupInfo.hStdError = err_w;
  startup.lpAttributeList = attrs;

  PROCESS_INFORMATION info{};
  std::wstring dir = working_dir.wstring();
  BOOL made = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                             CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                             dir.c_str(), &startup.StartupInfo, &info);
  Error failure = made ? Error::msg("") : last_win32_error();
  DeleteProcThreadAttributeList(attrs);
  if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
  CloseHandle(out_w);
  CloseHandle(err_w);
  if (!made) return failure;
  CloseHandle(info.hThread);

  auto impl = std::make_unique<Child::Impl>();
  impl->process = info.hProcess;
  impl->pid = info.dwProcessId;
  return SpawnedChild{std::make_unique<Child>(std::move(impl)), std::move(out_reader), std::move(err_reader)};
}

Result<ExitStatus> run_attached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir) {
  std::wstring line;
  append_quoted(line, program.wstring());
  for (const auto& a : args) {
    line += L' ';
    append_quoted(line, to_wide(a));
  }
  // Our standard handles are passed on; no application name, so a bare name
  // is looked up on PATH with ".exe" added.
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  std::wstring dir = working_dir.wstring();
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT, nullptr, dir.c_str(),
                      &startup, &info))
    return last_win32_error();
  CloseHandle(info.hThread);
  DWORD code = 0;
  bool read = WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &code);
  Error failure = read ? Error::msg("") : last_win32_error();
  CloseHandle(info.hProcess);
  if (!read) return failure;
  return ExitStatus{ExitStatus::Kind::Code, static_cast<std::int32_t>(code)};
}

}  // namespace arvolet::platform
