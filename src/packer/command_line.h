// The console tool's command line (CLI11): the program's identity, its
// subcommands with their arguments and texts, and the one rule by which every
// outcome becomes an exit status. A new subcommand adds its arguments to Cli,
// its definition to packer_command and its body to run_packer.
#pragma once

#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "authoring/console.h"

namespace arvolet::packer {

// `packer build [CONFIG] [--no-modrinth]`.
struct BuildArgs {
  std::string config = "packer.json";  // as typed, relative to the current folder
  bool no_modrinth = false;
};

// The parsed command line: which subcommand ran, and the arguments of each.
struct Cli {
  enum class Command { None, Build };
  Command command = Command::None;
  BuildArgs build;
};

// The definition: identity "packer" 0.2.1 with its about text, `-V`/
// `--version` on the program only, a required subcommand; parsing fills
// `cli`, which must outlive the returned definition. Main thread.
std::unique_ptr<CLI::App> packer_command(Cli& cli);

// Parses `argv` and runs the chosen subcommand, printing on `console`.
// Returns the exit status: 0 for success, help and version (on `console.out`);
// 2 for a command line the parser refuses (its message on `console.err`) and
// for an empty one (the help on `console.err`); 1 for a subcommand that failed
// ("Ошибка: " + the error chain + "\n" on `console.err`). Main thread.
int run_packer(int argc, const char* const* argv, const Console& console);

// The process entry: run_packer on the process's streams, its status returned
// to `main`. Main thread.
int packer_main(int argc, const char* const* argv);

}  // namespace arvolet::packer
