// Child processes: CreateProcessW without a console window, waiting on the
// process and an auto-reset event together.
#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/windows_child.h"
#include "platform/windows_text.h"

namespace arvolet::platform {

namespace {

HANDLE as_handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t from_handle(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

void close_handle(std::intptr_t h) {
  if (h != -1 && h != 0) CloseHandle(as_handle(h));
}

// The pipe's buffer grows so that a burst of output never makes the child
// wait for our reader; the system takes it as advice.
constexpr DWORD kPipeBytes = 1 << 20;

// A pipe from a child: our end overlapped, so that writers_gone() can ask
// about it while a read waits (a synchronous handle queues every call behind
// that read); the child's end inheritable and synchronous, as an anonymous
// pipe's. Anonymous pipes cannot be made so, hence a named pipe whose name is
// made for this pipe alone and which takes no other client. False with the
// system's error set.
bool make_child_pipe(SECURITY_ATTRIBUTES& inherit, HANDLE& ours, HANDLE& childs) {
  static std::atomic<unsigned> serial{0};
  std::wstring name = L"\\\\.\\pipe\\" + to_wide(kAppIdentifier) + L"-" + std::to_wstring(GetCurrentProcessId()) +
                      L"-" + std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++serial);
  ours = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                          PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, kPipeBytes,
                          0, nullptr);
  if (ours == INVALID_HANDLE_VALUE) return false;
  childs = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, &inherit, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (childs != INVALID_HANDLE_VALUE) return true;
  DWORD code = GetLastError();
  CloseHandle(ours);
  SetLastError(code);
  return false;
}

}  // namespace

InheritOnly::InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  buffer_.resize(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
  if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
  list_ = list;
  if (!handles_.empty() && !UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                                      handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
    DeleteProcThreadAttributeList(list_);
    list_ = nullptr;
  }
}

InheritOnly::~InheritOnly() {
  if (list_) DeleteProcThreadAttributeList(list_);
}

STARTUPINFOEXW InheritOnly::startup(HANDLE in, HANDLE out, HANDLE err) const {
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in;
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = err;
  startup.lpAttributeList = list_;
  return startup;
}

HANDLE inheritable_copy(DWORD which) {
  HANDLE ours = GetStdHandle(which), copy = nullptr;
  if (ours == nullptr || ours == INVALID_HANDLE_VALUE) return nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), ours, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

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

PipeReader::PipeReader(std::intptr_t handle) : handle_(handle) {}

PipeReader::PipeReader(PipeReader&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), cancelled_(other.cancelled_.load()) {}

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    close_handle(handle_);
    handle_ = std::exchange(other.handle_, -1);
    cancelled_ = other.cancelled_.load();
  }
  return *this;
}

PipeReader::~PipeReader() { close_handle(handle_); }

Result<std::size_t> PipeReader::read(char* buffer, std::size_t size) {
  if (cancelled_) return std::size_t{0};
  // Our end is overlapped (make_child_pipe): the read waits on its own event.
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!event) return last_win32_error();
  OVERLAPPED overlapped{};
  overlapped.hEvent = event;
  HANDLE pipe = as_handle(handle_);
  DWORD got = 0, code = ERROR_SUCCESS;
  if (!ReadFile(pipe, buffer, static_cast<DWORD>(size), nullptr, &overlapped) && GetLastError() != ERROR_IO_PENDING) {
    code = GetLastError();
  } else {
    // A cancel() that came before the read was issued found nothing to cancel.
    if (cancelled_) CancelIoEx(pipe, &overlapped);
    if (!GetOverlappedResult(pipe, &overlapped, &got, TRUE)) code = GetLastError();
  }
  CloseHandle(event);
  if (cancelled_) return std::size_t{0};
  if (code == ERROR_SUCCESS) return std::size_t{got};
  if (code == ERROR_BROKEN_PIPE) return std::size_t{0};
  return win32_error(code);
}

void PipeReader::cancel() {
  cancelled_ = true;
  CancelIoEx(as_handle(handle_), nullptr);
}

bool PipeReader::writers_gone() const {
  using QueryFile = LONG(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
  static const auto query = reinterpret_cast<QueryFile>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
  constexpr ULONG kConnected = 3;  // FILE_PIPE_CONNECTED_STATE; closing once the writers are gone
  HANDLE pipe = as_handle(handle_);
  IO_STATUS_BLOCK status{};
  FILE_PIPE_LOCAL_INFORMATION info{};
  if (query && query(pipe, &status, &info, sizeof info, FilePipeLocalInformation) >= 0)
    return info.NamedPipeState != kConnected;
  // Without the state, a broken pipe tells it once the bytes before it are read.
  DWORD available = 0;
  return !PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && GetLastError() == ERROR_BROKEN_PIPE;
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
  // Only the child's ends are inheritable.
  if (!make_child_pipe(inherit, out_r, out_w)) return last_win32_error();
  if (!make_child_pipe(inherit, err_r, err_w)) {
    Error e = last_win32_error();
    CloseHandle(out_r);
    CloseHandle(out_w);
    return e;
  }
  PipeReader out_reader(from_handle(out_r)), err_reader(from_handle(err_r));
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);

  std::wstring line = creation_command_line(program, args);

  // Exactly these handles are inherited, nothing else the launcher holds.
  std::vector<HANDLE> inherited;
  if (null_in != INVALID_HANDLE_VALUE) inherited.push_back(null_in);
  inherited.push_back(out_w);
  inherited.push_back(err_w);
  InheritOnly only(inherited);

  STARTUPINFOEXW startup = only.startup(null_in == INVALID_HANDLE_VALUE ? nullptr : null_in, out_w, err_w);

  PROCESS_INFORMATION info{};
  std::wstring dir = working_dir.wstring();
  BOOL made = only.list() && CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, only.inherits(),
                                            CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                            nullptr, dir.c_str(), &startup.StartupInfo, &info);
  // The system's text may name the program ("%1 не является приложением Win32.").
  Error failure = made ? Error::msg("") : last_win32_error(path_utf8(program));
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
  std::wstring line = creation_command_line(program, args);
  // Copies of our standard handles are passed on, and nothing else; no
  // application name, so a bare name is looked up on PATH with ".exe" added.
  const HANDLE in = inheritable_copy(STD_INPUT_HANDLE), out = inheritable_copy(STD_OUTPUT_HANDLE),
               err = inheritable_copy(STD_ERROR_HANDLE);
  std::vector<HANDLE> inherited;
  for (HANDLE h : {in, out, err})
    if (h) inherited.push_back(h);
  InheritOnly only(inherited);
  STARTUPINFOEXW startup = only.startup(in, out, err);
  PROCESS_INFORMATION info{};
  std::wstring dir = working_dir.wstring();
  const BOOL made = only.list() && CreateProcessW(nullptr, line.data(), nullptr, nullptr, only.inherits(),
                                                  CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                                  dir.c_str(), &startup.StartupInfo, &info);
  const Error failed = made ? Error::msg("") : last_win32_error(path_utf8(program));
  for (HANDLE h : inherited) CloseHandle(h);
  if (!made) return failed;
  CloseHandle(info.hThread);
  DWORD code = 0;
  bool read = WaitForSingleObject(info.hProcess, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(info.hProcess, &code);
  Error failure = read ? Error::msg("") : last_win32_error();
  CloseHandle(info.hProcess);
  if (!read) return failure;
  return ExitStatus{ExitStatus::Kind::Code, static_cast<std::int32_t>(code)};
}

}  // namespace arvolet::platform
