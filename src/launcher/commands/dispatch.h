#pragma once
// The one command handler: routes the page's 33 commands to their bodies.

#include <memory>
#include <string_view>
#include <vector>

#include "launcher/app/app_handle.h"
#include "launcher/commands/call.h"

namespace arvolet {

// Handles `call` when its name is one of the commands (exact bytes): main-thread
// commands run and answer before this returns; task commands are started on the
// worker pool and answer when they finish. Answers false, without touching the
// responder, for any other name. The AppState is taken from `app`'s managed state.
// Called on the shell's main thread.
bool dispatch_command(const std::shared_ptr<AppHandle>& app, CommandCall call);

// The names of the commands, in the order of the table.
const std::vector<std::string_view>& command_names();

}  // namespace arvolet
