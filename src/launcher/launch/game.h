#pragma once
// The game process: start, output forwarding, supervision and its end.

#include <cstdint>
#include <filesystem>
#include <functional>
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

// Code-level seams into a game's supervision, nothing the page can reach:
// tests hold the output readers back as a loaded machine would, without
// loading it, and the benchmark times the game's own end. Each is empty by
// default.
struct GameSeams {
  // Runs on an output reader's thread before each of its reads.
  std::function<void()> before_read;
  // Runs on the waiter's thread as soon as the game's process has ended,
  // before its last lines are waited for.
  std::function<void()> exited;
  // Runs on the waiter's thread when the wait for the outputs to close has
  // reached its bound and those still held open are cut off; the outputs
  // that have closed are read to their end after it.
  std::function<void()> bound_reached;
  // Runs on an output reader's thread once it has stopped reading, whether
  // its output ended or was cut off.
  std::function<void()> reader_ended;
};

// Starts `java` with `args` in `game_dir` (which must exist) and its
// supervision tasks on the worker pool: two output readers, the "game-log"
// forwarder (one event per 100 ms at most, the last at once when the output
// closes) and the waiter. When the game ends or is killed through the slot's
// KillSignal, the waiter waits for the forwarder to send the last lines: an
// output whose writers are all gone is read to its end, however long that
// takes; one that a child of the game still holds open is waited for about a
// second from the game's end, then cut off, its unfinished last line sent
// with the last batch, its later lines dropped and its reader's wait given
// up, so no worker stays with it. Then it empties the
// running-game slot, sends "game-state" with the exit code and shows and
// focuses the window: no "game-log" of a game follows its end. Before
// returning it fills the slot, sends "game-state" running and hides the
// window when `hide_on_launch`. Fails with "не удалось запустить {java}" over
// the system's error, and then nothing else has happened. The game outlives
// the launcher. Any thread.
Result<void> start_game(const std::shared_ptr<AppHandle>& app, const std::shared_ptr<AppState>& state,
                        const std::filesystem::path& java, const std::vector<std::string>& args,
                        const std::filesystem::path& game_dir, bool hide_on_launch, const GameSeams& seams = {});

}  // namespace arvolet
