// The launcher's start-up: the shell's services in order, the set-up step,
// the command handler, and the manifest built on a thread of its own.
#pragma once

#include <cstddef>
#include <functional>

#include "common/error.h"
#include "launcher/app/app_handle.h"
#include "lib/app_manifest.h"

namespace arvolet {

// The stack of the start-up thread.
inline constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;

// Starts the launcher and never returns: when the window's event loop ends,
// the process exits with the loop's exit status. Every failure at start is a
// fatal stop (standard error, exit status 101). Main thread, once.
[[noreturn]] void run();

// The set-up step: starts the thread pools, creates the data folder with its
// parents and registers the one AppState; an AppState registered already
// stays and the new one is dropped. Fails with start_pools' error, the data
// folder's error, the system's error when the folder cannot be made, or the
// state's own error. Main thread.
Result<void> setup_app(AppHandle& app);

// Runs `build` on a new thread with an 8 MiB stack, waits for it and answers
// its manifest. A thread that cannot be made is a fatal stop naming the cause;
// a `build` that throws is a fatal stop with one fixed line. Main thread.
AppManifest manifest_on_startup_thread(const std::function<AppManifest()>& build);

}  // namespace arvolet
