#include "launcher/commands/local.h"

#include <system_error>

#include "common/files.h"
#include "common/ids.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

json::Ordered get_settings(const AppState& state) { return settings_to_json(state.settings()); }

Result<json::Ordered> save_settings(AppState& state, Settings settings) {
  if (auto w = save_settings_file(state.data_dir(), settings); !w) return std::move(w).error();
  state.set_settings(std::move(settings));
  return json::Ordered(nullptr);
}

json::Ordered system_info(const AppState& state) {
  json::Ordered o = json::Ordered::object();
  o["totalRamMb"] = platform::total_memory_mb();
  o["dataDir"] = path_utf8(state.data_dir());
  o["launcherVersion"] = kLauncherVersion;
  return o;
}

json::Ordered is_game_running(const AppState& state) { return state.game() != nullptr; }

json::Ordered cancel_task(AppState& state) {
  state.cancel().store(true);
  return nullptr;
}

json::Ordered kill_game(AppState& state) {
  state.signal_game();
  return nullptr;
}

Result<json::Ordered> open_folder(const AppState& state, AppHandle& app, const std::optional<std::string>& profile_id) {
  fs::path folder = state.data_dir();
  if (profile_id) {
    if (!validate_id(*profile_id)) return Error::msg("недопустимый id профиля: " + *profile_id);
    folder = folder / "instances" / utf8_path(*profile_id);
  }
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return io_error(ec);
  if (auto opened = app.open_path(path_utf8(folder)); !opened) {
    return Error::msg(error_chain(opened.error()));
  }
  return json::Ordered(nullptr);
}

json::Ordered account_get(const AppState& state) {
  auto current = current_account(state);
  if (!current) return nullptr;
  return account_view(current->account);
}

json::Ordered startup_notices(AppState& state) {
  json::Ordered out = json::Ordered::array();
  for (std::string& text : state.take_notices()) out.push_back(std::move(text));
  return out;
}

}  // namespace arvolet
