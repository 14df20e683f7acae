#include "packer/command_line.h"

#include "common/error.h"
#include "common/files.h"
#include "packer/build.h"

namespace arvolet::packer {

namespace {

constexpr int kRefused = 2;
constexpr int kFailed = 1;

// Reports a subcommand's outcome by the failure rule.
int finish(const Result<void>& result, const Console& console) {
  if (result) return 0;
  console.err << "Ошибка: " << error_chain(result.error()) << "\n";
  console.err.flush();
  return kFailed;
}

}  // namespace

std::unique_ptr<CLI::App> packer_command(Cli& cli) {
  auto app = std::make_unique<CLI::App>("Сборщик клиента для brakmoorarvolet", "packer");
  app->set_version_flag("-V,--version", "packer 0.2.1", "Print version");
  app->require_subcommand(1);

  CLI::App* build = app->add_subcommand("build", "Собрать сборку для заливки на хостинг");
  build->add_option("CONFIG", cli.build.config)->capture_default_str();
  build->add_flag("--no-modrinth", cli.build.no_modrinth, "Не искать моды на Modrinth, всё раздавать со своего хостинга");
  build->callback([&cli] { cli.command = Cli::Command::Build; });
  return app;
}

int run_packer(int argc, const char* const* argv, const Console& console) {
  Cli cli;
  std::unique_ptr<CLI::App> app = packer_command(cli);
  if (argc <= 1) {
    console.err << app->help();
    return kRefused;
  }
  try {
    app->parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app->exit(e, console.out, console.err);
    return status == 0 ? 0 : kRefused;
  }
  switch (cli.command) {
    case Cli::Command::Build: {
      std::optional<bool> modrinth;
      if (cli.build.no_modrinth) modrinth = false;
      return finish(build_pack(utf8_path(cli.build.config), modrinth, console), console);
    }
    case Cli::Command::None:
      break;
  }
  return kRefused;
}

int packer_main(int argc, const char* const* argv) { return run_packer(argc, argv, process_console()); }

}  // namespace arvolet::packer
