#include "launcher/launch/play.h"

#include <system_error>

#include "common/files.h"
#include "common/hash/sha1.h"
#include "common/ids.h"
#include "common/net/fetch.h"
#include "common/text/white_space.h"
#include "launcher/account/online_launch.h"
#include "launcher/install/install.h"
#include "launcher/install/progress.h"
#include "launcher/launch/command_line.h"
#include "launcher/launch/game.h"
#include "launcher/pack/locations.h"

namespace arvolet {

namespace fs = std::filesystem;

namespace {

// Code points of valid UTF-8: every byte that does not continue a sequence.
std::size_t count_code_points(std::string_view text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

bool nickname_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

const ProfileSummary* find_profile(const PackIndex& index, std::string_view id) {
  for (const auto& p : index.profiles)
    if (p.id == id) return &p;
  return nullptr;
}

// Replaces the cached copy; the folder is made on the first play.
Result<void> store_cached_manifest(const fs::path& file, std::string_view bytes) {
  const std::string failed = "не удалось сохранить профиль сборки в " + path_utf8(file);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return io_error(ec).wrap(failed);
  if (auto w = write_file_atomic(file, bytes); !w) return std::move(w).error().wrap(failed);
  return ok();
}

// Frees `busy` when the run that took it ends, however it ends.
class BusyGuard {
 public:
  explicit BusyGuard(std::atomic<bool>& busy) : busy_(busy) {}
  ~BusyGuard() { busy_.store(false); }
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  std::atomic<bool>& busy_;
};

}  // namespace

Result<void> check_offline_nickname(std::string_view nickname) {
  const std::size_t n = count_code_points(nickname);
  if (n < 3 || n > 16) return Error::msg("Ник должен быть длиной от 3 до 16 символов");
  for (char c : nickname)
    if (!nickname_char(c)) return Error::msg("В нике можно использовать только латиницу, цифры и _");
  return ok();
}

std::set<std::string> selected_optional_groups(const ProfileManifest& manifest, const Settings& settings) {
  const std::map<std::string, bool>* chosen = nullptr;
  if (auto it = settings.optionals.find(manifest.id); it != settings.optionals.end()) chosen = &it->second;
  std::set<std::string> on;
  for (const auto& group : manifest.optionals) {
    bool is_on = group.defaultOn;
    if (chosen) {
      if (auto c = chosen->find(group.id); c != chosen->end()) is_on = c->second;
    }
    if (is_on) on.insert(group.id);
  }
  return on;
}

std::optional<fs::path> java_override(const Settings& settings) {
  const std::string_view trimmed = trim_white_space(settings.javaPath);
  if (trimmed.empty()) return std::nullopt;
  return utf8_path(trimmed);
}

Result<ProfileManifest> load_profile_manifest(AppState& state, const LoadedPack& pack, std::string_view profile_id) {
  const ProfileSummary* entry = find_profile(pack.index, profile_id);
  if (!entry) return Error::msg("профиль не найден в сборке");
  if (!validate_id(entry->id)) return Error::msg("недопустимый id профиля: " + entry->id);

  // Named after the index entry: that is the id the cache is looked up by.
  const fs::path cache_file = state.data_dir() / "cache" / "profiles" / utf8_path(entry->id + ".json");
  std::string bytes;
  if (auto cached = read_file(cache_file); cached && same_digest(sha1_hex(*cached), entry->sha1)) {
    bytes = std::move(*cached);
  } else {
    auto url = resolve_pack_location(pack, entry->manifest);
    if (!url) return std::move(url).error();
    auto fetched = net::fetch_bytes(state.http(), *url);
    if (!fetched) return std::move(fetched).error();
    if (!same_digest(sha1_hex(*fetched), entry->sha1)) {
      return Error::msg(
          "профиль на сервере не совпадает с index.json — возможно, сборку как раз обновляют; "
          "попробуй через минуту");
    }
    // Kept before it is read, so a copy that matches the index stays even if
    // this launcher cannot read it.
    if (auto stored = store_cached_manifest(cache_file, *fetched); !stored) return std::move(stored).error();
    bytes = std::move(*fetched);
  }

  auto manifest = parse_profile_manifest(bytes);
  if (!manifest) return std::move(manifest).error().wrap("битый профиль сборки");
  if (manifest->format >= 2) return Error::msg("сборка сделана для более новой версии лаунчера — обнови лаунчер");
  for (const std::string* name : {&manifest->id, &manifest->java.component, &manifest->assetIndex.id}) {
    if (!validate_id(*name)) return Error::msg("недопустимое имя в сборке: " + *name);
  }
  if (!validate_version_id(manifest->versionId)) return Error::msg("недопустимое имя в сборке: " + manifest->versionId);
  return manifest;
}

PlayStages PlayStages::real(const net::Endpoints& endpoints) {
  return PlayStages{
      .install = [endpoints](const InstallRequest& r) { return install_profile(r, endpoints); },
      .command_line = [](const LaunchRequest& r) { return build_launch_command(r); },
      .start = [](const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                  const std::filesystem::path& java, const std::vector<std::string>& args,
                  const std::filesystem::path& game_dir,
                  bool hide_on_launch) { return start_game(app, state, java, args, game_dir, hide_on_launch); },
  };
}

PlayStages PlayStages::real() { return real(net::endpoints()); }

PlayStages PlayStages::for_app(AppHandle& app) {
  auto endpoints = app.managed_state().get<net::Endpoints>();
  return endpoints ? real(*endpoints) : real();
}

Result<void> run_play(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                      std::string_view profile_id, bool full_check, const PlayStages& stages) {
  if (state->game()) return Error::msg("Игра уже запущена");
  // A cancel pressed before this play belongs to no run.
  state->cancel().store(false);

  const Settings settings = state->settings();
  const std::shared_ptr<const LoadedPack> pack = state->loaded_pack();
  if (!pack) return Error::msg("сборка ещё не загружена");
  const ProgressSink sink(app);

  std::optional<LaunchAccount> account;
  if (pack->index.auth) {
    auto prepared = prepare_online_launch(*state, *pack, *pack->index.auth, sink);
    if (!prepared) return std::move(prepared).error();
    account = std::move(*prepared);
  } else if (auto nick = check_offline_nickname(settings.nickname); !nick) {
    return nick;
  }

  sink(stage::kManifest);
  auto manifest = load_profile_manifest(*state, *pack, profile_id);
  if (!manifest) return std::move(manifest).error();
  const std::set<std::string> groups = selected_optional_groups(*manifest, settings);

  const InstallRequest install{
      .java_override = java_override(settings),
      .selected_groups = groups,
      .full_check = full_check,
      .app_state = *state,
      .pack = *pack,
      .profile_manifest = *manifest,
      .sink = sink,
  };
  auto java = stages.install(install);
  if (!java) return std::move(java).error();

  sink(stage::kLaunch);
  const LaunchRequest launch{
      .data_dir = state->data_dir(),
      .manifest = *manifest,
      .settings = settings,
      .pack_name = pack->index.name,
      .account = account ? &*account : nullptr,
  };
  auto args = stages.command_line(launch);
  if (!args) return std::move(args).error();

  const fs::path game_dir = state->data_dir() / "instances" / utf8_path(manifest->id);
  return stages.start(app, state, *java, *args, game_dir, settings.hideOnLaunch);
}

Result<void> play(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                  std::string_view profile_id, bool full_check, const PlayStages& stages) {
  // The flag belongs to whoever set it: a refused call leaves it alone.
  if (state->busy().exchange(true)) return Error::msg("Подготовка игры уже идёт");
  BusyGuard release(state->busy());
  return run_play(app, state, profile_id, full_check, stages);
}

}  // namespace arvolet
