// Threads with a chosen stack, the own command line and starting the program again.
#include <pthread.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/platform.h"

extern char** environ;

namespace arvolet::platform {

namespace {

void* thread_main(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

Error errno_text(int code) { return Error::msg(std::strerror(code)); }

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr)) return errno_text(rc);
  int rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attr);
  if (rc) return errno_text(rc);
  pthread_join(thread, nullptr);
  return ok();
}

std::vector<std::string> command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  return args;
}

std::vector<std::string> program_arguments(int argc, const char* const* argv) {
  return std::vector<std::string>(argv, argv + argc);
}

Result<void> start_again() {
  // Not /proc/self/exe itself: after a self-update it names the replaced file.
  Result<std::filesystem::path> found = executable_path();
  if (!found) return std::move(found).error();
  const std::filesystem::path& exe = *found;
  std::vector<std::string> args = command_line();
  if (args.empty()) args.push_back(exe.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ)) return errno_text(rc);
  return ok();
}

}  // namespace arvolet::platform
