// The desktop shell over GTK 3 and WebKitGTK: one window with one web view that
// shows the embedded page, carries the page's calls to the command handler and
// the shell's services, and the backend's events to the page. Start-up builds
// it like this:
//   shell::Builder b;  b.service(...) ...; b.setup(step).commands(handler);
//   int status = b.run(manifest);
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "common/json/dom.h"
#include "launcher/app/app_handle.h"
#include "launcher/commands/call.h"
#include "lib/app_manifest.h"

typedef struct _GtkWindow GtkWindow;

namespace arvolet::shell {

// What a service may use of the shell. Main thread unless said otherwise.
class ShellContext {
 public:
  virtual ~ShellContext() = default;
  // The window "main"; nullptr before it exists and after it is gone.
  virtual GtkWindow* window() = 0;
  // The backend's view of the shell. Any thread.
  virtual AppHandle& app() = 0;
  // The same, for work that may outlive the window (a worker's task). Any thread.
  virtual std::shared_ptr<AppHandle> app_handle() = 0;
  virtual const AppManifest& manifest() const = 0;
};

// One service call from the page, permission already checked.
struct ServiceCall {
  std::string command;
  json::Value args;  // a JSON object
  Responder respond;
};

// The string under `key` in a service call's arguments, or nullptr. Pure.
const std::string* string_arg(const ServiceCall& call, const char* key);

// Answers the call with the text for a missing string argument `key`.
void refuse_missing(ServiceCall& call, std::string_view service, const char* key);

// A shell service (opener, dialog, updater, process). The shell initialises the
// services and installs their page scripts in the order they were registered.
class Service {
 public:
  virtual ~Service() = default;
  // The name in "plugin:<name>|<command>".
  virtual std::string_view name() const = 0;
  // Runs once before the window exists; an error stops the program. Main thread.
  virtual Result<void> init(ShellContext&) { return ok(); }
  // JavaScript run at the start of every page, or "".
  virtual std::string_view page_script() const { return {}; }
  // Handles `call`: answers through its responder, now or later from any
  // thread. False, without answering, for a command it does not implement.
  // Main thread.
  virtual bool handle(ShellContext& shell, ServiceCall& call) = 0;
};

// The set-up step: runs once on the main thread after the services are ready
// and before the page's first call is served. An error is a fatal stop.
using SetupStep = std::function<Result<void>(AppHandle&)>;
// The command handler: answers false for a name it does not know.
using CommandHandler = std::function<bool(const std::shared_ptr<AppHandle>&, CommandCall)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder& service(std::unique_ptr<Service> s);
  Builder& setup(SetupStep step);
  Builder& commands(CommandHandler handler);

  // Initialises the services, creates the window from `manifest`, runs the
  // set-up step and then the event loop until the window closes or a restart
  // is asked for; answers the loop's exit status. No display, a service that
  // fails to start, a window that cannot be made and a failed set-up step are
  // fatal stops (standard error, exit status 101). Main thread, once.
  int run(AppManifest manifest);

 private:
  std::vector<std::unique_ptr<Service>> services_;
  SetupStep setup_;
  CommandHandler commands_;
};

// Writes `message` and a line break to standard error and ends the process
// with exit status 101, running no exit handlers. Any thread.
[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace arvolet::shell
