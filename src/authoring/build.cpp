#include "authoring/build.h"

#include <system_error>
#include <utility>

#include "authoring/game_files.h"
#include "authoring/libraries.h"
#include "common/net/fetch.h"
#include "authoring/version_chain.h"
#include "common/files.h"
#include "common/hash/sha1.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The launch data the merged document must hold: main class, client jar,
// asset index and Java; the arguments come from launch_arguments.
Result<void> fill_launch_data(const VersionJson& merged, ProfileManifest& manifest) {
  if (!merged.mainClass) return Error::msg("в version.json нет mainClass");
  manifest.mainClass = *merged.mainClass;

  const Download* client = nullptr;
  if (merged.downloads) {
    if (auto it = merged.downloads->find("client"); it != merged.downloads->end()) client = &it->second;
  }
  if (!client) return Error::msg("в version.json нет ссылки на client.jar");
  if (!client->sha1) return Error::msg("у client.jar нет sha1");
  if (auto http_only = net::require_http_url(client->url); !http_only) return std::move(http_only).error();
  manifest.client = FileRef{*client->sha1, client->size.value_or(0), client->url};

  if (!merged.assetIndex) return Error::msg("в version.json нет assetIndex");
  if (auto http_only = net::require_http_url(merged.assetIndex->url); !http_only) return std::move(http_only).error();
  manifest.assetIndex = *merged.assetIndex;

  manifest.java = merged.javaVersion ? JavaSpec{merged.javaVersion->component, merged.javaVersion->majorVersion}
                                     : JavaSpec{"jre-legacy", 8};
  return ok();
}

std::uint32_t count_mods(const std::vector<GameFile>& files) {
  std::uint32_t mods = 0;
  for (const GameFile& file : files) {
    if (starts_with(file.path, "mods/") && ends_with(file.path, ".jar")) ++mods;
  }
  return mods;
}

Result<std::string> store_background(const fs::path& path, BuildOutput& output) {
  auto sha1 = sha1_file(path);
  if (!sha1) return std::move(sha1).error().wrap("нет картинки " + path_utf8(path));
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return io_error(ec).wrap("нет картинки " + path_utf8(path));
  return store_object(output, path, *sha1, static_cast<std::uint64_t>(size));
}

}  // namespace

Result<BuiltProfile> build_profile(const fs::path& base, const net::HttpClient& http, const ProfileConfig& config,
                                   BuildOutput& output, bool use_modrinth, Console console,
                                   const net::Endpoints& endpoints) {
  // Preferred separators: the folder shows in messages as the system writes it.
  const fs::path ws = (base / utf8_path(config.workspace)).make_preferred();
  std::error_code ec;
  if (!fs::is_directory(ws, ec)) {
    return Error::msg("нет рабочей папки " + path_utf8(ws) + ": сначала выполни `packer install`");
  }

  auto chain = load_version_chain(ws, config.version, http, endpoints);
  if (!chain) return std::move(chain).error();
  const VersionJson merged = merge_version_chain(*chain);

  BuiltProfile built;
  ProfileManifest& manifest = built.manifest;
  manifest.format = 1;
  manifest.id = config.id;
  manifest.title = config.title;
  manifest.minecraft = chain->back().id;
  manifest.versionId = chain->front().id;
  manifest.loader = loader_text(merged);
  console.out << "Minecraft " << manifest.minecraft << ", " << manifest.loader << "\n";

  if (auto filled = fill_launch_data(merged, manifest); !filled) return std::move(filled).error();
  auto arguments = launch_arguments(merged);
  if (!arguments) return std::move(arguments).error();
  manifest.arguments = std::move(*arguments);

  console.out << "Библиотеки…\n";
  auto libraries = resolve_libraries(merged.libraries, ws, output, http, console, endpoints);
  if (!libraries) return std::move(libraries).error();
  manifest.libraries = std::move(libraries->libraries);
  if (starts_with(manifest.loader, "Forge") || starts_with(manifest.loader, "NeoForge")) {
    auto extra = collect_installer_files(ws, libraries->known_paths, config.libraryExclude, output, console);
    if (!extra) return std::move(extra).error();
    manifest.extraLibraries = std::move(*extra);
  }

  console.out << "Файлы игры…\n";
  auto files = collect_game_files(ws, config, output, http, use_modrinth, console, endpoints);
  if (!files) return std::move(files).error();
  manifest.files = std::move(*files);
  const std::uint32_t mods = count_mods(manifest.files);
  console.out << "Модов: " << mods << ", всего файлов: " << manifest.files.size() << "\n";

  for (const OptionalConfig& group : config.optionals) {
    manifest.optionals.push_back(OptionalGroup{group.id, group.name, group.description, group.defaultOn});
  }
  manifest.strict = config.strict;
  manifest.jvmArgs = config.jvmArgs;
  manifest.server = config.server;

  ProfileSummary& summary = built.summary;
  summary.id = config.id;
  summary.title = config.title;
  summary.description = config.description;
  summary.minecraft = manifest.minecraft;
  summary.loader = manifest.loader;
  summary.server = config.server;
  summary.recommendedRamMb = config.recommendedRamMb;
  summary.mods = mods;
  summary.optionals = manifest.optionals;
  if (config.background) {
    auto url = store_background(base / utf8_path(*config.background), output);
    if (!url) return std::move(url).error();
    summary.background = std::move(*url);
  }
  return built;
}

}  // namespace arvolet
