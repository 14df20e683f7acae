#pragma once
// The command table: each command's name, where it runs, how its errors become
// text, and its body with the taking of its arguments.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json/write.h"
#include "launcher/app/app_handle.h"
#include "launcher/commands/args.h"
#include "launcher/state/app_state.h"

namespace arvolet {

// What a body gets: the shared state, the shell, the call's arguments.
struct CommandContext {
  std::string_view name;
  AppState& state;
  const std::shared_ptr<AppHandle>& app;
  const Args& args;
};

enum class RunsOn { MainThread, Task };

// ErrorText: "Отменено" when cancelled anywhere, else the chain (player's
// commands). Chain: the whole chain always (administration commands, and the
// bodies that build one text of their own or never fail).
enum class Render { ErrorText, Chain };

// The text the page receives for `e` under `render`.
std::string render_error(Render render, const Error& e);

struct Command {
  std::string_view name;
  RunsOn runs_on;
  Render render;
  std::function<Result<json::Ordered>(const CommandContext&)> body;
};

// The 33 commands in the order of registration.
std::span<const Command> command_table();

}  // namespace arvolet
