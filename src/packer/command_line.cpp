#include "packer/command_line.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "authoring/install/install.h"
#include "common/error.h"
#include "common/files.h"
#include "common/loader.h"
#include "common/net/http_client.h"
#include "common/runtime/pools.h"
#include "packer/build.h"
#include "packer/config.h"
#include "platform/platform.h"

namespace arvolet::packer {

namespace {

constexpr int kRefused = 2;
constexpr int kFailed = 1;
constexpr int kFatal = 101;

// Reports a subcommand's outcome by the failure rule.
int finish(const Result<void>& result, const Console& console) {
  if (result) return 0;
  console.err << "Ошибка: " << error_chain(result.error()) << "\n";
  console.err.flush();
  return kFailed;
}

// The parser's refusal: its message, the usage of the (sub)command it was
// reading, and where to look further.
std::string refusal(const CLI::App* app, const CLI::Error& e) {
  const CLI::App* shown = app;
  std::string name = app->get_name();
  for (auto subs = app->get_subcommands(); !subs.empty(); subs = shown->get_subcommands()) {
    shown = subs.front();
    name += " " + shown->get_name();
  }
  std::string usage;
  if (auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(shown->get_formatter()))
    usage = formatter->make_usage(shown, name);
  return std::string(e.what()) + "\n" + usage + "Run with --help for more information.\n";
}

// The parser takes "--flag=value" for any flag, and "--no-modrinth=false"
// would turn the switch off, the opposite of what was typed: a flag takes no
// value at all, "=true" and "=" included. `build`'s words are its CONFIG and
// its flags (the program's own options end the run before it), so any word
// before a "--" that begins "--no-modrinth=" is that flag with a value.
void refuse_flag_values(int argc, const char* const* argv) {
  static constexpr std::string_view kFlag = "--no-modrinth";
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") return;
    if (word.size() > kFlag.size() && word.starts_with(kFlag) && word[kFlag.size()] == '=') {
      throw CLI::ArgumentMismatch(std::string(kFlag) + ": a flag takes no value, got \"" +
                                  std::string(word.substr(kFlag.size() + 1)) + "\"");
    }
  }
}

// The five loader texts in their order, for `--loader`'s check and help.
const std::vector<std::string>& loader_texts() {
  static const std::vector<std::string> texts = {"vanilla", "fabric", "quilt", "forge", "neoforge"};
  return texts;
}

int run_install(const InstallArgs& args, const Console& console, const net::Endpoints& endpoints) {
  auto http = net::build_http_client();
  if (!http) {
    console.err << error_chain(http.error()) << "\n";
    console.err.flush();
    return kFatal;
  }
  GameInstall request;
  request.work_dir = utf8_path(args.workspace);
  request.mc = args.mc;
  // The parser let only the five texts through.
  request.loader = parse_loader(args.loader).value_or(Loader::Vanilla);
  request.loader_version = args.loader_version;
  request.java = args.java;
  auto id = install_game(*http, endpoints, console, request);
  if (!id) return finish(std::move(id).error(), console);
  console.out << "\nГотово! id версии: " << *id << "\n"
              << "Впиши его в packer.json → \"version\", положи моды в " << args.workspace
              << "/mods и запусти `packer build`.\n";
  console.out.flush();
  return 0;
}

// `help` and `help SUBCOMMAND`: the help on standard output, as `--help` gives it.
int run_help(const CLI::App& app, const std::string& topic, const Console& console) {
  if (topic.empty()) {
    // Not app.help(): that shows the help of the subcommand that ran, `help`.
    console.out << app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal);
    return 0;
  }
  for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (sub->get_name() == topic) {
      console.out << sub->help(app.get_name());
      return 0;
    }
  }
  console.err << "unknown subcommand: " << topic << "\n"
              << "Run with --help for more information.\n";
  return kRefused;
}

}  // namespace

std::unique_ptr<CLI::App> packer_command(Cli& cli) {
  auto app = std::make_unique<CLI::App>("Сборщик клиента для brakmoorarvolet", "packer");
  app->set_version_flag("-V,--version", "packer 0.2.1", "Print version");
  app->require_subcommand(1);
  // "/tmp/x/packer.json" is a path on every system, never a Windows-style
  // option (CLI11 reads it so on Windows by default); subcommands inherit this.
  app->allow_windows_style_options(false);
  // Subcommands and their options take these when they are made: an option
  // given twice is refused, not the later value taken.
  app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  app->failure_message(refusal);

  CLI::App* init = app->add_subcommand("init", "Создать packer.json с примером настроек");
  init->add_option("CONFIG", cli.init.config)->capture_default_str();
  init->callback([&cli] { cli.command = Cli::Command::Init; });

  CLI::App* install = app->add_subcommand("install", "Установить Minecraft и загрузчик модов в рабочую папку");
  install->add_option("--workspace", cli.install.workspace, "Рабочая папка клиента, например workspaces/main")
      ->type_name("WORKSPACE")
      ->required();
  install->add_option("--mc", cli.install.mc, "Версия Minecraft, например 1.21.1")->type_name("MC")->required();
  install->add_option("--loader", cli.install.loader)
      ->type_name("LOADER")
      ->capture_default_str()
      ->check(CLI::IsMember(loader_texts()));
  install->add_option("--loader-version", cli.install.loader_version,
                      "Версия загрузчика (по умолчанию — последняя стабильная)")
      ->type_name("LOADER_VERSION");
  install->add_option("--java", cli.install.java, "Java для установщиков Forge/NeoForge")
      ->type_name("JAVA")
      ->capture_default_str();
  install->callback([&cli] { cli.command = Cli::Command::Install; });

  CLI::App* build = app->add_subcommand("build", "Собрать сборку для заливки на хостинг");
  build->add_option("CONFIG", cli.build.config)->capture_default_str();
  build->add_flag("--no-modrinth", cli.build.no_modrinth, "Не искать моды на Modrinth, всё раздавать со своего хостинга")
      ->multi_option_policy(CLI::MultiOptionPolicy::Throw);
  build->callback([&cli] { cli.command = Cli::Command::Build; });

  CLI::App* help = app->add_subcommand("help", "Print this help message or the help of the given subcommand");
  help->add_option("SUBCOMMAND", cli.help_topic);
  help->callback([&cli] { cli.command = Cli::Command::Help; });
  return app;
}

Result<void> run_init(const InitArgs& args, const Console& console) {
  // Created exclusively, so nothing already at the path is ever overwritten,
  // a dangling link included.
  FileHandle file = open_file(utf8_path(args.config), OpenFor::CreatingNew);
  if (!file) {
    if (errno == EEXIST) return Error::msg(args.config + " уже существует");
    return errno_error();
  }
  bool written = std::fwrite(kSampleConfig.data(), 1, kSampleConfig.size(), file.get()) == kSampleConfig.size();
  Error failure = written ? Error::msg("") : errno_error();
  if (std::fclose(file.release()) != 0 && written) {
    written = false;
    failure = errno_error();
  }
  if (!written) return failure;
  console.out << "Создан " << args.config << ". Дальше: packer install, затем впиши id версии в профиль.\n";
  return ok();
}

int run_packer(int argc, const char* const* argv, const Console& console, const net::Endpoints& endpoints) {
  Cli cli;
  std::unique_ptr<CLI::App> app = packer_command(cli);
  if (argc <= 1) {
    console.err << app->help();
    return kRefused;
  }
  try {
    app->parse(argc, argv);
    if (cli.command == Cli::Command::Build) refuse_flag_values(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app->exit(e, console.out, console.err);
    return status == 0 ? 0 : kRefused;
  }
  // The builds hash and download on the pools: made here, where a thread
  // the system refuses is one clear error.
  if (cli.command == Cli::Command::Install || cli.command == Cli::Command::Build) {
    if (auto pools = rt::start_pools(); !pools) return finish(pools, console);
  }
  switch (cli.command) {
    case Cli::Command::Init:
      return finish(run_init(cli.init, console), console);
    case Cli::Command::Install:
      return run_install(cli.install, console, endpoints);
    case Cli::Command::Build: {
      std::optional<bool> modrinth;
      if (cli.build.no_modrinth) modrinth = false;
      return finish(build_pack(utf8_path(cli.build.config), modrinth, console, endpoints), console);
    }
    case Cli::Command::Help:
      return run_help(*app, cli.help_topic, console);
    case Cli::Command::None:
      break;
  }
  return kRefused;
}

int packer_main(int argc, const char* const* argv) {
  const std::vector<std::string> args = platform::program_arguments(argc, argv);
  std::vector<const char*> utf8;
  for (const std::string& arg : args) utf8.push_back(arg.c_str());
  utf8.push_back(nullptr);
  return run_packer(static_cast<int>(args.size()), utf8.data(), process_console());
}

}  // namespace arvolet::packer
