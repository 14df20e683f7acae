// The console tool's command line (CLI11): the program's identity, its
// subcommands with their arguments and texts, and the one rule by which every
// outcome becomes an exit status. A new subcommand adds its arguments to Cli,
// its definition to packer_command and its body to run_packer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "authoring/console.h"
#include "common/error.h"
#include "common/net/endpoints.h"

namespace arvolet::packer {

// `packer init [CONFIG]`.
struct InitArgs {
  std::string config = "packer.json";  // as typed, relative to the current folder
};

// `packer install --workspace W --mc MC [--loader L] [--loader-version V] [--java J]`.
struct InstallArgs {
  std::string workspace;  // as typed
  std::string mc;
  std::string loader = "vanilla";  // one of the five loader texts (the parser checks)
  std::optional<std::string> loader_version;
  std::string java = "java";
};

// `packer build [CONFIG] [--no-modrinth]`.
struct BuildArgs {
  std::string config = "packer.json";  // as typed, relative to the current folder
  bool no_modrinth = false;
};

// The parsed command line: which subcommand ran, and the arguments of each.
struct Cli {
  enum class Command { None, Init, Install, Build, Help };
  Command command = Command::None;
  InitArgs init;
  InstallArgs install;
  BuildArgs build;
  std::string help_topic;  // `help SUBCOMMAND`; "" for the program's help
};

// The definition: identity "packer" 0.2.1 with its about text, `-V`/
// `--version` on the program only, exactly one subcommand of init, install,
// build and help, every option at most once; parsing fills `cli`, which must
// outlive the returned definition. Main thread.
std::unique_ptr<CLI::App> packer_command(Cli& cli);

// `packer init`: creates `config` exclusively (anything at the path, a
// dangling link included, is "{} уже существует" with the path as typed) and
// writes the sample configuration; the folder is not created. Fails with the
// system's message alone otherwise. Prints "Создан {}. …" on console.out.
// Blocking file calls; main thread.
Result<void> run_init(const InitArgs& args, const Console& console);

// Parses `argv` and runs the chosen subcommand, printing on `console`.
// Returns the exit status: 0 for success, help and version (on `console.out`);
// 2 for a command line the parser refuses (its message, the usage and a hint
// to --help on `console.err`; a value given to the flag `--no-modrinth`,
// "--no-modrinth=true" included, is refused alike) and for an empty one (the help on
// `console.err`); 1 for a subcommand that failed ("Ошибка: " + the error
// chain + "\n" on `console.err`); 101 when no HTTP client can be made for
// `install` (a fatal stop). `install` and `build` talk to `endpoints`. Main thread.
int run_packer(int argc, const char* const* argv, const Console& console,
               const net::Endpoints& endpoints = net::endpoints());

// The process entry: run_packer on the process's streams with the program's
// arguments as UTF-8 (platform::program_arguments, so a Windows path with
// Cyrillic names the file it says), its status returned to `main`. Main thread.
int packer_main(int argc, const char* const* argv);

}  // namespace arvolet::packer
