#pragma once
// The play command: from a profile id to a running game. Snapshots the
// settings and the loaded pack, checks who plays, gets the profile manifest
// (from its verified cache, else from the pack), installs, builds the command
// line and starts the game.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/formats/profile_manifest.h"
#include "common/net/endpoints.h"
#include "launcher/app/app_handle.h"
#include "launcher/launch/records.h"
#include "launcher/state/app_state.h"
#include "launcher/state/settings.h"

namespace arvolet {

// The offline nickname rule, on the name as stored (nothing trimmed): 3 to 16
// characters (code points, not bytes), each an ASCII letter, digit or "_".
// Fails with "Ник должен быть длиной от 3 до 16 символов" or "В нике можно
// использовать только латиницу, цифры и _". Pure; any thread.
Result<void> check_offline_nickname(std::string_view nickname);

// The ids of the manifest's optional groups that are on: the player's choice
// saved under the manifest's id where there is one, else the group's default.
// Choices for groups the manifest does not name are ignored. Pure.
std::set<std::string> selected_optional_groups(const ProfileManifest& manifest, const Settings& settings);

// The player's Java program: `javaPath` without surrounding white space, none
// when nothing is left. Pure.
std::optional<std::filesystem::path> java_override(const Settings& settings);

// The checked manifest of `profile_id` in `pack`. The cache
// <data>/cache/profiles/<index id>.json is used when its SHA-1 matches the
// index; otherwise the manifest is fetched, compared with the index and cached
// before it is read. Fails with the texts of the play command's failure table,
// or with the fetch's or the file system's error unchanged. Blocks on the
// fetch and the cache file: call it on a worker thread.
Result<ProfileManifest> load_profile_manifest(AppState& state, const LoadedPack& pack, std::string_view profile_id);

// The three stages run_play hands over to. The defaults are the real ones;
// tests put in their own to watch what each stage is given.
struct PlayStages {
  std::function<Result<std::filesystem::path>(const InstallRequest&)> install;
  std::function<Result<std::vector<std::string>>(const LaunchRequest&)> command_line;
  std::function<Result<void>(const std::shared_ptr<AppHandle>&, const std::shared_ptr<AppState>&,
                             const std::filesystem::path& java, const std::vector<std::string>& args,
                             const std::filesystem::path& game_dir, bool hide_on_launch)>
      start;

  // install_profile, build_launch_command and start_game; installation
  // reaches the vendor at `endpoints`, or at the program's own.
  static PlayStages real(const net::Endpoints& endpoints);
  static PlayStages real();
  // real() with the vendor addresses registered in the shell's managed state
  // (a mirror, a test server), else the program's own.
  static PlayStages for_app(AppHandle& app);
};

// One run of the pipeline, up to the game process running. Fails at the first
// step that fails ("Игра уже запущена", "сборка ещё не загружена", the
// nickname texts offline or prepare_online_launch's error online, the
// manifest's, installation's, command line's or start's error); nothing
// written before is undone. Does not touch `busy`. Blocks: call it on a
// worker thread.
Result<void> run_play(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                      std::string_view profile_id, bool full_check, const PlayStages& stages = PlayStages::real());

// The command body: takes `busy` (refusing with "Подготовка игры уже идёт"
// when another task holds it, which then keeps it), runs run_play and frees
// `busy` however the run ends. Blocks: call it on a worker thread.
Result<void> play(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                  std::string_view profile_id, bool full_check, const PlayStages& stages = PlayStages::real());

}  // namespace arvolet
