#pragma once
// Runs one of our programs as a child process, as a person would from a
// terminal: arguments, extra environment variables and a working folder in,
// the exit status and everything it printed out.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace arvolet::test {

// What a finished program left.
struct ProgramRun {
  int status = -1;  // the exit status; 128 + N for a death by signal N; -1 when it could not start
  std::string out;  // standard output, whole
  std::string err;  // standard error, whole
};

// Starts `program` with `args` in `cwd`, its environment the test's own with
// `env` set on top, standard input from /dev/null, and waits for it to end.
// Blocks the calling thread.
ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::filesystem::path& cwd, const std::map<std::string, std::string>& env = {});

}  // namespace arvolet::test
