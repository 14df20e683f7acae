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

  // The same with the payload already written as compact JSON text, for
  // payloads too large to build as a value. The default parses it back and
  // calls emit(); malformed text is dropped. Any thread.
  virtual void emit_json(std::string_view name, std::string_view payload_json);

  // Hides, shows and focuses the window "main". No-ops when it is gone. Any thread.
  virtual void hide_window() = 0;
  virtual void show_window() = 0;
  virtual void focus_window() = 0;

  // Opens a URL with the system's handler; the caller has checked it against the
  // opener's scope. Fails with the opener's own message. Any thread.
  virtual Result<void> open_url(const std::string& url) = 0;

  // Opens a local file or folder (UTF-8 path) with the system's handler, never
  // read as a URL whatever its text. Fails with the opener's own message. Any thread.
  virtual Result<void> open_path(const std::string& path) = 0;

  // Ends the event loop and starts the program again. Any thread.
  virtual void restart() = 0;

  // The application data folder: the platform's per-user data folder joined with
  // the identifier. Fails when the platform cannot tell it. Any thread.
  virtual Result<std::filesystem::path> app_data_dir() = 0;

  // The store that holds the one AppState. Any thread.
  virtual ManagedState& managed_state() = 0;
};

}  // namespace arvolet
