// Inside the shell: the one application object behind the window. Only the
// shell's own files include this header.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/shell/ipc.h"
#include "lib/shell/shell.h"

namespace arvolet::shell {

// Runs `f` on the main loop: at once when called there, else soon. Any thread.
void post_to_main(std::function<void()> f);

class ShellApp final : public AppHandle, public ShellContext, public std::enable_shared_from_this<ShellApp> {
 public:
  ShellApp(AppManifest manifest, std::vector<std::unique_ptr<Service>> services, CommandHandler commands,
           bool automation);

  // AppHandle (any thread)
  void emit(std::string_view name, const json::Ordered& payload) override;
  void emit_json(std::string_view name, std::string_view payload_json) override;
  void hide_window() override;
  void show_window() override;
  void focus_window() override;
  Result<void> open_url(const std::string& url) override;
  Result<void> open_path(const std::string& path) override;
  void restart() override;
  Result<std::filesystem::path> app_data_dir() override;
  ManagedState& managed_state() override { return state_; }

  // ShellContext (main thread)
  GtkWindow* window() override { return window_; }
  AppHandle& app() override { return *this; }
  std::shared_ptr<AppHandle> app_handle() override { return shared_from_this(); }
  const AppManifest& manifest() const override { return manifest_; }

  std::vector<std::unique_ptr<Service>>& services() { return services_; }

  // Creates the window "main" and its web view and starts loading the page.
  // Fails with the cause when either cannot be made. Main thread. (window.cpp)
  Result<void> create_window();
  // Ends the event loop with `status`. Main thread.
  void quit(int status);
  bool restart_requested() const { return restart_requested_; }
  int exit_status() const { return exit_status_; }

  // Serves one request of the app: scheme. Main thread. (scheme.cpp)
  void serve(WebKitURISchemeRequest* request);
  // Runs a shell-core call (app, event, window, webview); false when the
  // command is not one of them. Main thread. (core_services.cpp)
  bool handle_core(const std::string& service, ServiceCall& call);

  // The page of the window was replaced: its event subscriptions go. Main thread.
  void page_committed() { listeners_.clear(); }

  // The last press of a mouse button on the web view, for window dragging.
  struct Press {
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  };
  Press last_press;
  WebKitWebView* view = nullptr;
  bool automation = false;
  bool view_taken_by_automation = false;
  bool resize_cursor = false;  // the pointer shows a resize cursor over the border

 private:
  AppManifest manifest_;
  std::vector<std::unique_ptr<Service>> services_;
  CommandHandler commands_;
  ManagedState state_;
  GtkWindow* window_ = nullptr;
  std::map<std::string, int> listeners_;  // event name → subscriptions of the current page
  bool restart_requested_ = false;
  int exit_status_ = 0;

  void on_window_destroyed();
  void finish_ipc(WebKitURISchemeRequest* request, DecodedCall call);
};

// Finishes `request` with `reply`. Main thread.
void finish_request(WebKitURISchemeRequest* request, const HttpReply& reply);

}  // namespace arvolet::shell
