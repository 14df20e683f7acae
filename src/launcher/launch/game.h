#pragma once
// The game process: start, output forwarding, supervision and its end.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "launcher/app/app_handle.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// The payload of "game-state": {"running":…,"exitCode":…} in that order.
struct GameStateEvent {
  bool running = false;
  std::optional<std::int32_t> exit_code;  // null while running or when unreadable
};

// Sends "game-state" with `event` to every page. Cannot fail. Any thread.
void emit_game_state(AppHandle& app, const GameStateEvent& event);

// Starts `java` with `args` in `game_dir` (which must exist) and its
// supervision tasks on the worker pool: two output readers, the "game-log"
// forwarder (one event per 100 ms at most, the last at once when the output
// closes) and the waiter. When the game ends or is killed through the slot's
// KillSignal, the waiter waits for the forwarder to send the last lines (for
// the output to close at most about a second, as a child of the game may
// hold it open; lines after that are dropped), then empties the running-game
// slot, sends "game-state" with the exit code and shows and focuses the
// window: no "game-log" of a game follows its end. Before returning it fills
// the slot, sends "game-state" running and hides the window when
// `hide_on_launch`. Fails with
// "не удалось запустить {java}" over the system's error, and then nothing
// else has happened. The game outlives the launcher. Any thread.
Result<void> start_game(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                        const std::filesystem::path& java, const std::vector<std::string>& args,
                        const std::filesystem::path& game_dir, bool hide_on_launch);

}  // namespace arvolet
