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
// In an automation build, ARVOLET_AUTOMATION_DIALOG_ANSWER (when set) is the
// answer of every dialog instead, empty for cancelled: the window tests run
// on a screen without a window manager, where the GTK chooser takes no keys.
std::unique_ptr<Service> make_dialog();

// The self-update: check, download, install and download_and_install, with
// the manifest's updater settings, the program's HTTP client and this
// program's executable as the file an update replaces. Each call runs on a
// worker thread and answers the page when it is done: check with the newer
// release ({"version", "currentVersion", "notes", "pubDate"}) or null, the
// others with null. Download progress goes to the page as the event
// "update-progress", one message each: {"event":"Started","data":
// {"contentLength":n|null}}, then {"event":"Progress","data":{"chunkLength":n}}
// per piece received, then {"event":"Finished"}.
std::unique_ptr<Service> make_updater();

// Restarting the program.
std::unique_ptr<Service> make_process();

}  // namespace arvolet::shell
