#pragma once
// The game process: start, output forwarding, supervision and its end.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "launcher/app/app_handle.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// Starts `java` with `args` in `game_dir` and its supervision tasks (two
// output readers, the "game-log" forwarder, the waiter), fills the running-game
// slot and sends "game-state" running; hides the window when `hide_on_launch`.
// Fails with "не удалось запустить {java}" over the system's error, and then
// nothing else has happened. Returns once the waiter is started. Any thread.
Result<void> start_game(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                        const std::filesystem::path& java, const std::vector<std::string>& args,
                        const std::filesystem::path& game_dir, bool hide_on_launch);

}  // namespace arvolet
