#include "launcher/launch/command_line.h"

#include <set>
#include <system_error>

#include "common/files.h"
#include "common/formats/rules.h"
#include "common/ids.h"
#include "common/pack_path.h"
#include "common/text/white_space.h"
#include "launcher/launch/asset_layout.h"
#include "launcher/launch/launch_args.h"
#include "launcher/launch/natives.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

// Texts of the folders named on the command line: the data folder as it
// stands, then each added name after the platform's separator.
class PathText {
 public:
  PathText(std::string base, char separator) : text_(std::move(base)), separator_(separator) {}
  PathText operator/(std::string_view name) const {
    PathText out = *this;
    out.text_.push_back(separator_);
    out.text_.append(name);
    return out;
  }
  const std::string& str() const { return text_; }

 private:
  std::string text_;
  char separator_;
};

// The class path: allowed libraries with an artifact, each path once (the
// first place wins), then the client jar.
Result<std::string> class_path(const LaunchRequest& request, const LaunchPlatform& platform, const PathText& data) {
  std::vector<std::string> entries;
  std::set<std::vector<std::string_view>> seen;
  for (const Library& library : request.manifest.libraries) {
    if (!library.artifact || !rules_allow(library.rules, {}, platform.machine)) continue;
    const std::string& path = library.artifact->path;
    if (!pack_path_allowed(path)) return Error::msg("недопустимый путь в сборке: " + path);
    if (!seen.insert(path_components(path)).second) continue;
    entries.push_back((data / "libraries" / path).str());
  }
  const std::string& version = request.manifest.versionId;
  entries.push_back((data / "versions" / version / (version + ".jar")).str());
  std::string joined;
  for (const std::string& entry : entries) {
    if (!joined.empty()) joined += platform.class_path_separator;
    joined += entry;
  }
  return joined;
}

}  // namespace

LaunchPlatform this_launch_platform() {
  return {platform::machine(), platform::natives_key(), platform::class_path_separator(),
          static_cast<char>(std::filesystem::path::preferred_separator)};
}

Result<std::vector<std::string>> build_launch_command(const LaunchRequest& request, const LaunchPlatform& platform) {
  const ProfileManifest& manifest = request.manifest;
  const Settings& settings = request.settings;
  // These become folder names; run_play has checked them, this keeps the
  // builder safe on its own.
  for (const std::string* id : {&manifest.id, &manifest.assetIndex.id}) {
    if (!validate_id(*id)) return Error::msg("недопустимое имя в сборке: " + *id);
  }
  if (!validate_version_id(manifest.versionId)) return Error::msg("недопустимое имя в сборке: " + manifest.versionId);
  const PathText data(path_utf8(request.data_dir), platform.path_separator);

  fs::path game_dir = request.data_dir / "instances" / utf8_path(manifest.id);
  std::error_code ec;
  fs::create_directories(game_dir, ec);
  if (ec) return io_error(ec);

  Result<fs::path> natives = extract_natives(request.data_dir, manifest, platform.machine, platform.natives_key);
  if (!natives) return std::move(natives).error();

  if (auto r = lay_out_assets(request.data_dir, game_dir, manifest.assetIndex.id); !r) return std::move(r).error();

  Result<std::string> classpath = class_path(request, platform, data);
  if (!classpath) return std::move(classpath).error();

  const std::optional<std::string> join_server =
      settings.autoJoin ? manifest.server : std::nullopt;  // "" is a server too
  const bool quick_play = has_quick_play_support(manifest.arguments);
  const Features features = launch_features(join_server.has_value() && quick_play);

  std::string name;
  std::string uuid;
  std::string access_token;
  if (request.account != nullptr) {
    name = request.account->name;
    uuid = request.account->uuid;
    access_token = request.account->access_token;
  } else {
    name = settings.nickname;
    uuid = offline_uuid(name);
    access_token = "0";
  }

  const Placeholders values = {
      {"auth_player_name", name},
      {"auth_uuid", uuid},
      {"auth_access_token", access_token},
      {"auth_session", "0"},
      {"auth_xuid", "0"},
      {"clientid", "0"},
      {"user_type", quick_play ? "msa" : "legacy"},
      {"user_properties", "{}"},
      {"version_name", manifest.versionId},
      {"version_type", request.pack_name},
      {"game_directory", (data / "instances" / manifest.id).str()},
      {"assets_root", (data / "assets").str()},
      {"game_assets", (data / "assets" / "virtual" / manifest.assetIndex.id).str()},
      {"assets_index_name", manifest.assetIndex.id},
      {"natives_directory", (data / "versions" / manifest.versionId / "natives").str()},
      {"library_directory", (data / "libraries").str()},
      {"classpath", *classpath},
      {"classpath_separator", platform.class_path_separator},
      {"launcher_name", "brakmoorarvolet"},
      {"launcher_version", "0.2.1"},
      {"resolution_width", "925"},
      {"resolution_height", "530"},
      {"quickPlayMultiplayer", join_server.value_or("")},
      {"quickPlayPath", ""},
      {"quickPlaySingleplayer", ""},
      {"quickPlayRealms", ""},
  };

  std::vector<std::string> args = {
      memory_option(settings.ramMb),
      "-Dfile.encoding=UTF-8",
      "-Dstdout.encoding=UTF-8",
      "-Dstderr.encoding=UTF-8",
      "-Dlog4j2.formatMsgNoLookups=true",
  };
  if (const LaunchAccount* account = request.account) {
    args.push_back("-javaagent:" + path_utf8(account->injector_jar) + "=" + account->auth_url);
    if (account->prefetched) args.push_back("-Dauthlibinjector.yggdrasil.prefetched=" + *account->prefetched);
    args.push_back("-Dauthlibinjector.noShowServerName");
  }
  args.insert(args.end(), manifest.jvmArgs.begin(), manifest.jvmArgs.end());
  for (std::string_view piece : split_white_space(settings.jvmArgs)) args.emplace_back(piece);
  for (const std::string& text : flatten_arguments(manifest.arguments.jvm, features, platform.machine)) {
    args.push_back(substitute_placeholders(text, values));
  }
  args.push_back(manifest.mainClass);
  for (const std::string& text : flatten_arguments(manifest.arguments.game, features, platform.machine)) {
    args.push_back(substitute_placeholders(text, values));
  }
  if (join_server && !quick_play) {
    for (std::string& text : server_arguments(*join_server)) args.push_back(std::move(text));
  }
  return args;
}

Result<std::vector<std::string>> build_launch_command(const LaunchRequest& request) {
  return build_launch_command(request, this_launch_platform());
}

}  // namespace arvolet
