#include "packer/build.h"

#include <cstdlib>
#include <system_error>
#include <vector>

#include "authoring/build.h"
#include "authoring/store.h"
#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/net/http_client.h"
#include "packer/config.h"
#include "packer/injector.h"
#include "packer/pack_folder.h"
#include "platform/platform.h"

namespace arvolet::packer {

namespace fs = std::filesystem;

namespace {

// Without an HTTP client nothing can be built: a fatal stop, as at the
// launcher's start.
net::HttpClient http_client_or_stop() {
  auto http = net::build_http_client();
  if (!http) {
    process_console().err << error_chain(http.error()) << "\n";
    std::exit(101);
  }
  return std::move(*http);
}

// Builds one profile; gives its summary and its manifest's file, which is
// written only once every profile is built.
Result<ProfileSummary> build_one(const fs::path& base, const fs::path& profiles_dir, const net::HttpClient& http,
                                 const ProfileConfig& profile, BuildOutput& output, bool use_modrinth,
                                 const Console& console, const net::Endpoints& endpoints,
                                 std::vector<OutputFile>& files) {
  console.out << "\n== " << profile.title << " (" << profile.id << ")\n";
  auto built = build_profile(base, http, profile, output, use_modrinth, console, endpoints);
  if (!built) return std::move(built).error();
  std::string bytes = write_profile_manifest(built->manifest);
  ProfileSummary summary = std::move(built->summary);
  summary.manifest = "profiles/" + profile.id + ".json";
  summary.sha1 = sha1_hex(bytes);
  files.push_back({profiles_dir / utf8_path(profile.id + ".json"), std::move(bytes)});
  return summary;
}

Result<platform::FileLock> lock_output(const fs::path& out) {
  auto lock = platform::try_lock_file(out / kBuildLock, /*create=*/true);
  if (!lock) return std::move(lock).error();
  if (!lock->has_value()) return Error::msg("папка " + path_utf8(out) + " уже собирается другим запуском packer");
  return std::move(**lock);
}

}  // namespace

Result<void> build_pack(const fs::path& config_path, std::optional<bool> modrinth, const Console& console,
                        const net::Endpoints& endpoints) {
  auto loaded = read_packer_config(config_path);
  if (!loaded) return std::move(loaded).error();
  for (const std::string& warning : loaded->warnings) console.err << warning << "\n";
  const PackerConfig& config = loaded->config;
  const fs::path& base = loaded->base;

  const fs::path out = (base / utf8_path(config.output)).make_preferred();  // shown in messages
  const fs::path profiles_dir = out / "profiles";
  const fs::path objects_dir = out / "objects";
  std::error_code ec;
  for (const fs::path& dir : {profiles_dir, objects_dir}) {
    fs::create_directories(dir, ec);
    if (ec) return io_error(ec);
  }

  auto ids = check_profile_ids(config.profiles);
  if (!ids) return std::move(ids).error();
  // Held to the end: two builds of one folder would race on its objects, its
  // manifests and the removal of what is no longer named. Taken after the
  // id check, which leaves nothing but the two folders.
  auto building = lock_output(out);
  if (!building) return std::move(building).error();
  // What an earlier build of ours listed: only those manifests may go stale.
  const std::optional<std::set<std::string>> previous_ids = previous_profile_ids(out / "index.json");

  net::HttpClient http = http_client_or_stop();
  const bool use_modrinth = modrinth.value_or(config.modrinth);
  BuildOutput output;
  output.objects_dir = objects_dir;

  PackIndex index;
  index.format = 1;
  index.name = config.name;
  index.message = config.message;
  index.launcher = config.launcher;
  // The manifests and then the index, written once everything is built: a
  // build that fails on the way leaves what players load as it was.
  std::vector<OutputFile> files;
  for (const ProfileConfig& profile : config.profiles) {
    auto summary = build_one(base, profiles_dir, http, profile, output, use_modrinth, console, endpoints, files);
    if (!summary) return std::move(summary).error().wrap("профиль " + profile.id);
    index.profiles.push_back(std::move(*summary));
  }

  if (config.auth) {
    auto auth = build_auth_config(*config.auth, http, base, output, console, endpoints);
    if (!auth) return std::move(auth).error().wrap("auth");
    index.auth = std::move(*auth);
  }

  files.push_back({out / "index.json", index_file_text(index)});
  if (auto r = replace_in_order(files); !r) return r;
  if (auto r = remove_stale_manifests(profiles_dir, *ids, previous_ids); !r) return r;
  auto removed = clean_objects(objects_dir, output.objects);
  if (!removed) return std::move(removed).error();

  fs::path shown = fs::absolute(out, ec);
  if (ec) return io_error(ec);
  console.out << "\nГотово: " << path_utf8(shown.lexically_normal()) << "\n";
  console.out << "На хостинге: " << output.objects.size() << " файлов, " << format_mib(output.total_bytes) << " (новых "
              << format_mib(output.new_bytes) << ", удалено старых " << removed->files << " на "
              << format_mib(removed->bytes) << ")\n";
  console.out << "Залей папку целиком на хостинг и укажи в лаунчере адрес до index.json.\n";
  return ok();
}

}  // namespace arvolet::packer
