/*
 * Lets the test program act as its own child process. run_self starts this same executable with
 * "--child" and an action, and in that process run_child_mode carries the action out and returns
 * the exit code. The parent learns the result from the bytes on standard output, from that code,
 * or from both.
 */
#include "child_mode.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace arvolet::test {

std::optional<int> run_child_mode(int argc, const char* const* argv) {
  const std::vector<std::string> args = platform::command_line();
  if (args.size() < 3 || args[1] != "--child") return std::nullopt;
  const std::string& what = args[2];
  ::_setmode(::_fileno(stdout), _O_BINARY);  // the bytes as written, no "\r\n"
  auto write = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  if (what == "args") {
    // Each argument is ended, not separated, by 0x1F, so empty ones still count: "a" and "" come
    // out as a, 1F, 1F.
    for (std::size_t i = 3; i < args.size(); ++i) write(args[i] + '\x1f');
    std::fflush(stdout);
    return 0;
  }
  if (what == "main-args") {
    const std::vector<std::string> utf8 = platform::program_arguments(argc, argv);
    // Two lists go out, split by 0x1E: first what program_arguments made of argv, then argv's own
    // bytes.
    for (std::size_t i = 3; i < utf8.size(); ++i) write(utf8[i] + '\x1f');
    write("\x1e");
    for (int i = 3; i < argc; ++i) write(std::string(argv[i]) + '\x1f');
    std::fflush(stdout);
    return 0;
  }
  if (what == "exit" && args.size() == 4) return static_cast<int>(std::strtol(args[3].c_str(), nullptr, 0));
  if (what == "sleep") {
    Sleep(INFINITE);
    return 0;
  }
  if (what == "lock" && args.size() == 4) {
    // Exits 2 when the attempt itself failed, 1 when it gave no lock, 0 when it gave one.
    auto lock = platform::try_lock_file(utf8_path(args[3]), false);
    if (!lock) return 2;
    return lock->has_value() ? 0 : 1;
  }
  if (what == "rendezvous" && args.size() == 5) {
    // Both events must exist already, since they are only opened here; started is set before the
    // wait, announcing that this child is running.
    HANDLE started = OpenEventW(EVENT_MODIFY_STATE, FALSE, utf8_path(args[3]).c_str());
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, utf8_path(args[4]).c_str());
    if (!started || !go) return 2;
    SetEvent(started);
    return WaitForSingleObject(go, INFINITE) == WAIT_OBJECT_0 ? 0 : 3;
  }
  if (what == "console-text" && args.size() == 4) {
    return platform::write_standard(platform::StandardStream::Output, args[3] + "\n") ? 0 : 1;
  }
  if (what == "env" && args.size() == 4) {
    write(platform::environment_variable(args[3].c_str()).value_or("<unset>"));
    std::fflush(stdout);
    return 0;
  }
  // Also reached by a known action with the wrong number of arguments, such as "exit" without a
  // code.
  return 99;
}

std::filesystem::path self() {
  auto path = platform::executable_path();
  EXPECT_TRUE(path) << error_chain(path.error());
  return path ? *path : std::filesystem::path();
}

std::string read_all(platform::PipeReader& reader) {
  std::string all;
  char buffer[4096];
  for (;;) {
    auto got = reader.read(buffer, sizeof buffer);
    // A failed read ends the loop just as the end of the pipe does, keeping what came before.
    if (!got || *got == 0) return all;
    all.append(buffer, *got);
  }
}

ChildRun run_self(const std::vector<std::string>& what) {
  std::vector<std::string> args{"--child"};
  args.insert(args.end(), what.begin(), what.end());
  auto spawned = platform::spawn_child(self(), args, std::filesystem::current_path());
  if (!spawned) {
    ADD_FAILURE() << "the child could not start: " << error_chain(spawned.error());
    return {};
  }
  ChildRun run;
  run.out = read_all(spawned->out);
  read_all(spawned->err);
  run.exit_code = spawned->child->exit_code();
  return run;
}

}  // namespace arvolet::test
