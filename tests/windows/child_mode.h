// The test program started again as a child, to be another process for the
// platform's tests: `arvolet_windows_tests --child <what> ...`.
#pragma once

#include <filesystem>
#include <string>
#include <optional>
#include <vector>

#include "platform/platform.h"

namespace arvolet::test {

// Runs the child's part when the command line asks for one and gives its exit
// code; nothing otherwise. What a child can do:
//   args ...       writes every argument of platform::command_line() after
//                  "args", each followed by a 0x1F byte, to standard output
//   main-args ...  the same of platform::program_arguments(argc, argv), then
//                  a 0x1E byte and the same of `argv` itself
//   exit N         ends with exit code N
//   sleep          waits until it is ended
//   lock PATH      exit code 0 when it could take PATH's lock, 1 when another
//                  holder has it, 2 when it could not ask
//   rendezvous STARTED GO
//                  sets the named event STARTED, then waits for the named
//                  event GO
//   console-text TEXT
//                  writes TEXT and a line break through
//                  platform::write_standard to standard output
//   env NAME       writes platform::environment_variable(NAME), or "<unset>"
std::optional<int> run_child_mode(int argc, const char* const* argv);

// This program's own executable.
std::filesystem::path self();

// Everything `reader` gives until the end of the stream.
std::string read_all(platform::PipeReader& reader);

// Starts this program as a child doing `what` (see run_child_mode) and gives
// what it wrote to standard output and its exit code. Fails the test when it
// cannot be started.
struct ChildRun {
  std::string out;
  std::optional<std::int32_t> exit_code;
};
ChildRun run_self(const std::vector<std::string>& what);

}  // namespace arvolet::test
