// Child processes: posix_spawn into an own session, pidfd + eventfd waiting.
// Nothing here installs a SIGCHLD handler or reaps any pid but its own child,
// so other children of the program keep their exit statuses.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/platform.h"

extern char** environ;

namespace arvolet::platform {

namespace {

Error errno_text(int code) { return Error::msg(std::strerror(code)); }

int as_fd(std::intptr_t handle) { return static_cast<int>(handle); }

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

// Takes a pending wake-up; false when there was none (or another thread took it).
bool consume(int fd) {
  eventfd_t value = 0;
  return ::eventfd_read(fd, &value) == 0;
}

// The pipe's buffer grows from 64 KiB so that a burst of output never makes
// the child wait for our reader. A refusal (a lower per-user limit) is harmless.
constexpr int kPipeBytes = 1 << 20;

// Starts `program` with `args` under the given actions and attributes; the
// result of posix_spawn. glibc reports a failed chdir or exec here, before the
// call returns. A bare name is looked up on PATH; any other relative path is
// taken from our folder, not from the child's working folder.
int start_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const posix_spawn_file_actions_t& actions, const posix_spawnattr_t& attr, pid_t& pid) {
  std::vector<std::string> argv_text;
  argv_text.reserve(args.size() + 1);
  argv_text.push_back(program.string());
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const bool bare = program.native().find('/') == std::string::npos;
  std::error_code ignored;
  const std::filesystem::path file = bare ? program : std::filesystem::absolute(program, ignored);
  return bare ? ::posix_spawnp(&pid, file.c_str(), &actions, &attr, argv.data(), environ)
              : ::posix_spawn(&pid, file.c_str(), &actions, &attr, argv.data(), environ);
}

// Signals start unblocked and at their defaults in a child, whatever ours are.
void reset_signals(posix_spawnattr_t& attr, short extra_flags) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
}

}  // namespace

WakeEvent::WakeEvent() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (handle_ < 0) error_ = errno;
}

WakeEvent::~WakeEvent() { close_fd(as_fd(handle_)); }

bool WakeEvent::valid() const { return handle_ >= 0; }

Error WakeEvent::error() const { return errno_text(error_); }

void WakeEvent::set() {
  // The counter only grows; one read clears it, so extra sets add nothing.
  if (valid()) ::eventfd_write(as_fd(handle_), 1);
}

bool WakeEvent::wait_for(std::chrono::milliseconds timeout) {
  if (!valid()) {
    std::this_thread::sleep_for(timeout);
    return false;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (consume(as_fd(handle_))) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd pfd{as_fd(handle_), POLLIN, 0};
    // Round up, so a short wait still waits.
    ::poll(&pfd, 1, static_cast<int>(left.count()) + 1);
  }
}

PipeReader::PipeReader(std::intptr_t handle) : handle_(handle), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  // Non-blocking, so that a read waits in poll() beside the wake-up instead.
  int flags = ::fcntl(as_fd(handle_), F_GETFL);
  if (flags >= 0) ::fcntl(as_fd(handle_), F_SETFL, flags | O_NONBLOCK);
}

PipeReader::PipeReader(PipeReader&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), wake_(std::exchange(other.wake_, -1)),
      cancelled_(other.cancelled_.load()) {}

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
  if (this != &other) {
    close_fd(as_fd(handle_));
    close_fd(as_fd(wake_));
    handle_ = std::exchange(other.handle_, -1);
    wake_ = std::exchange(other.wake_, -1);
    cancelled_ = other.cancelled_.load();
  }
  return *this;
}

PipeReader::~PipeReader() {
  close_fd(as_fd(handle_));
  close_fd(as_fd(wake_));
}

Result<std::size_t> PipeReader::read(char* buffer, std::size_t size) {
  for (;;) {
    if (cancelled_) return std::size_t{0};
    ssize_t n = ::read(as_fd(handle_), buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno_text(errno);
    // Nothing yet: wait for bytes, the writers' end or cancel(), whichever comes first.
    pollfd fds[2] = {{as_fd(handle_), POLLIN, 0}, {as_fd(wake_), POLLIN, 0}};
    if (::poll(fds, wake_ >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return errno_text(errno);
  }
}

void PipeReader::cancel() {
  cancelled_ = true;
  if (wake_ >= 0) ::eventfd_write(as_fd(wake_), 1);
}

bool PipeReader::writers_gone() const {
  pollfd pfd{as_fd(handle_), POLLIN, 0};
  for (;;) {
    int n = ::poll(&pfd, 1, 0);
    if (n >= 0) return n == 1 && (pfd.revents & POLLHUP) != 0;
    if (errno != EINTR) return false;
  }
}

struct Child::Impl {
  pid_t pid = -1;
  int pidfd = -1;  // -1 on kernels without pidfd_open: then wait_or polls
  bool terminated = false;
};

Child::Child(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Child::~Child() {
  if (impl_) close_fd(impl_->pidfd);
}

std::int64_t Child::pid() const { return impl_->pid; }

Child::Wake Child::wait_or(WakeEvent& wake) {
  const int wake_fd = as_fd(wake.native());
  for (;;) {
    pollfd fds[2] = {{impl_->pidfd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // A negative descriptor is skipped by poll; without a pidfd, look at the
    // child every 50 ms instead.
    int n = ::poll(fds, 2, impl_->pidfd >= 0 ? -1 : 50);
    if (n < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (fds[1].revents & POLLIN && consume(wake_fd)) return Wake::Woken;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) return Wake::Ended;
    if (impl_->pidfd < 0 || n < 0) {
      siginfo_t info{};
      // WNOWAIT leaves the status to exit_code().
      if (::waitid(P_PID, static_cast<id_t>(impl_->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid != 0)
        return Wake::Ended;
      if (errno == ECHILD) return Wake::Ended;
    }
  }
}

Result<void> Child::terminate() {
  // The pid cannot have been reused: it stays ours until exit_code() reaps it.
  if (::kill(impl_->pid, SIGKILL) != 0 && errno != ESRCH) return errno_text(errno);
  impl_->terminated = true;
  return ok();
}

std::optional<std::int32_t> Child::exit_code() {
  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(impl_->pid, &status, 0);
    if (got == impl_->pid) break;
    if (got < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) {
    if (WTERMSIG(status) == SIGKILL && impl_->terminated) return 1;
    return 128 + WTERMSIG(status);
  }
  return std::nullopt;
}

Result<SpawnedChild> spawn_child(const std::filesystem::path& program, const std::vector<std::string>& args,
                                 const std::filesystem::path& working_dir) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return errno_text(errno);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    int code = errno;
    close_fd(out[0]);
    close_fd(out[1]);
    return errno_text(code);
  }
  ::fcntl(out[1], F_SETPIPE_SZ, kPipeBytes);
  ::fcntl(err[1], F_SETPIPE_SZ, kPipeBytes);
  PipeReader out_reader(out[0]), err_reader(err[0]);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // Descriptors some library opened without close-on-exec stay ours too.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  // Its own session: neither a terminal's Ctrl+C nor the launcher's end reach it.
  reset_signals(attr, POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  int rc = start_program(program, args, actions, attr, pid);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close_fd(out[1]);
  close_fd(err[1]);
  if (rc != 0) return errno_text(rc);

  auto impl = std::make_unique<Child::Impl>();
  impl->pid = pid;
  // Called directly: glibc's wrapper lacks C linkage in C++ here. The
  // descriptor is close-on-exec by itself.
  impl->pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  return SpawnedChild{std::make_unique<Child>(std::move(impl)), std::move(out_reader), std::move(err_reader)};
}

Result<ExitStatus> run_attached(const std::filesystem::path& program, const std::vector<std::string>& args,
                                const std::filesystem::path& working_dir) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // Descriptors 0 to 2 are shared; nothing else of ours (sockets, files).
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  // Same session and process group: a Ctrl+C at the terminal stops both.
  reset_signals(attr, 0);
  pid_t pid = -1;
  int rc = start_program(program, args, actions, attr, pid);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return errno_text(rc);

  int status = 0;
  for (;;) {
    pid_t got = ::waitpid(pid, &status, 0);
    if (got == pid) break;
    if (got < 0 && errno == EINTR) continue;
    return errno_text(got < 0 ? errno : ECHILD);
  }
  if (WIFEXITED(status)) return ExitStatus{ExitStatus::Kind::Code, WEXITSTATUS(status)};
  if (WIFSIGNALED(status)) return ExitStatus{ExitStatus::Kind::Signal, WTERMSIG(status)};
  return errno_text(ECHILD);
}

}  // namespace arvolet::platform
