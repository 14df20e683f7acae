#pragma once
// The commands that belong to the shell itself and need no network. Each runs
// on the main thread and answers at once.

#include <optional>
#include <string>

#include "common/error.h"
#include "common/json/write.h"
#include "launcher/app/app_handle.h"
#include "launcher/state/app_state.h"

namespace arvolet {

inline constexpr const char* kLauncherVersion = "0.2.1";

// The settings in memory. Never fails.
json::Ordered get_settings(const AppState& state);

// Writes settings.json, then replaces the settings in memory. A failed write
// leaves memory unchanged and fails with save_settings_file's error.
Result<json::Ordered> save_settings(AppState& state, Settings settings);

// {totalRamMb, dataDir, launcherVersion}, memory measured now. Never fails.
json::Ordered system_info(const AppState& state);

// Whether the running-game slot is filled. Never fails.
json::Ordered is_game_running(const AppState& state);

// Raises the shared cancel flag. Never fails.
json::Ordered cancel_task(AppState& state);

// Signals the running game to stop, if one runs. Never fails.
json::Ordered kill_game(AppState& state);

// Creates and opens the data folder, or with an id the profile's game folder
// instances/<id>. Fails with one text of its own: "недопустимый id профиля: {}",
// the system's message, or the opener's message.
Result<json::Ordered> open_folder(const AppState& state, AppHandle& app, const std::optional<std::string>& profile_id);

// The account that belongs to the loaded pack's server as {name, uuid}, or null.
json::Ordered account_get(const AppState& state);

// What the start found wrong in the files kept between runs, as an array of
// texts for the page; each is answered once (AppState::take_notices). Never
// fails.
json::Ordered startup_notices(AppState& state);

}  // namespace arvolet
