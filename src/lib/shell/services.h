// The four services start-up registers, in this order: opener, dialog,
// updater, process.
#pragma once

#include <memory>
#include <optional>

#include "common/error.h"
#include "common/json/write.h"
#include "lib/shell/shell.h"

namespace arvolet::shell {

// Opening URLs (within the manifest's opener scope) and folders with the
// system's handler; its page script sends qualifying link clicks there too.
std::unique_ptr<Service> make_opener();

// The folder (or file) open dialog. Alert and confirm of the page become
// native message boxes through the web view itself, not through this service.
std::unique_ptr<Service> make_dialog();

// Where updates come from. The release flow plugs its own source in later.
class UpdateSource {
 public:
  virtual ~UpdateSource() = default;
  // The newer release ({"version": …, …}), or none. Worker thread.
  virtual Result<std::optional<json::Ordered>> check() = 0;
  // Downloads and installs `update`, reporting each message (started, one per
  // chunk, finished) through `progress`. Worker thread.
  virtual Result<void> download_and_install(const json::Ordered& update,
                                            const std::function<void(json::Ordered)>& progress) = 0;
};

// A source for builds without an update server: no update ever, and installing
// one fails.
std::unique_ptr<UpdateSource> no_updates();

// check, download, install and download_and_install over `source`. Progress
// goes to the page as the event "update-progress".
std::unique_ptr<Service> make_updater(std::unique_ptr<UpdateSource> source);

// Restarting the program.
std::unique_ptr<Service> make_process();

}  // namespace arvolet::shell
