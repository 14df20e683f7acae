#pragma once
// What the backend may ask of the shell. The shell implements it over its window;
// tests use a recording double, so no command test needs a window.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json/write.h"
#include "launcher/app/managed_state.h"

namespace arvolet {

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends the event `name` with `payload` to every page of the window. Never fails;
  // a page that is gone simply misses it. Any thread.
  virtual void emit(std::string_view name, const json::Ordered& payload) = 0;

  // Hides, shows and focuses the window "main". No-ops when it is gone. Any thread.
  virtual void hide_window() = 0;
  virtual void show_window() = 0;
  virtual void focus_window() = 0;

  // Opens a URL or a folder with the system's handler. Fails with the opener's own
  // message. Any thread.
  virtual Result<void> open_with_system(const std::string& target) = 0;

  // Ends the event loop and starts the program again. Any thread.
  virtual void restart() = 0;

  // The application data folder: the platform's per-user data folder joined with
  // the identifier. Fails when the platform cannot tell it. Any thread.
  virtual Result<std::filesystem::path> app_data_dir() = 0;

  // The store that holds the one AppState. Any thread.
  virtual ManagedState& managed_state() = 0;
};

}  // namespace arvolet
