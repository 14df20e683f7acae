#include "lib/startup.h"

#include <cstdlib>
#include <optional>
#include <system_error>

#include "common/files.h"
#include "common/runtime/pools.h"
#include "launcher/commands/dispatch.h"
#include "launcher/state/app_state.h"
#include "lib/shell/services.h"
#include "lib/shell/shell.h"
#include "platform/platform.h"

namespace arvolet {

namespace fs = std::filesystem;

Result<void> setup_app(AppHandle& app) {
  // Here, not in the first command that needs one.
  if (auto pools = rt::start_pools(); !pools) return pools;
  Result<fs::path> dir = app.app_data_dir();
  if (!dir) return std::move(dir).error();
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (!ec && !fs::is_directory(*dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return io_error(ec);
  Result<std::shared_ptr<AppState>> state = AppState::create(*dir);
  if (!state) return std::move(state).error();
  app.managed_state().manage(std::move(*state));
  return ok();
}

AppManifest manifest_on_startup_thread(const std::function<AppManifest()>& build) {
  std::optional<AppManifest> manifest;
  Result<void> started = platform::run_on_thread_with_stack(kStartupStackBytes, [&] {
    try {
      manifest = build();
    } catch (...) {
      manifest.reset();
    }
  });
  if (!started) shell::fatal_stop("unable to create thread with 8MiB stack: " + error_chain(started.error()));
  if (!manifest) shell::fatal_stop("не удалось создать манифест приложения");
  return std::move(*manifest);
}

void run() {
  shell::Builder builder;
  builder.service(shell::make_opener())
      .service(shell::make_dialog())
      .service(shell::make_updater())
      .service(shell::make_process());
  builder.setup(setup_app).commands(dispatch_command);
  shell::AssetTable page = shell::embedded_page();
  AppManifest manifest = manifest_on_startup_thread([page] { return build_app_manifest(page); });
  std::exit(builder.run(std::move(manifest)));
}

}  // namespace arvolet
