// The application object, its main-loop marshalling, and the builder.
#include "lib/shell/shell_app.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

#include "common/files.h"
#include "platform/platform.h"

namespace arvolet::shell {

// A caller that already owns the main context, such as a GTK handler, gets f run at once, before
// this returns; from another thread it is queued. Code after the call must allow for both. The
// copy on the heap is freed by the last argument either way.
void post_to_main(std::function<void()> f) {
  using Fn = std::function<void()>;
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Fn*>(data))();
        // Makes the callback run once instead of being repeated.
        return G_SOURCE_REMOVE;
      },
      new Fn(std::move(f)), [](gpointer data) { delete static_cast<Fn*>(data); });
}

ShellApp::ShellApp(AppManifest manifest, std::vector<std::unique_ptr<Service>> services, CommandHandler commands,
                   bool automation_on)
    : automation(automation_on),
      manifest_(std::move(manifest)),
      services_(std::move(services)),
      commands_(std::move(commands)) {}

// The payload is turned into text on the calling thread, so it need not outlive this call.
void ShellApp::emit(std::string_view name, const json::Ordered& payload) {
  emit_json(name, json::to_compact_text(payload));
}

// payload_json is pasted in as it is and must be valid JSON; the name is quoted here. Name "tick"
// with payload 5 gives window.__arvolet&&window.__arvolet.dispatch("tick",5). The && makes the
// script do nothing on a page that has not set up that object.
void ShellApp::emit_json(std::string_view name, std::string_view payload_json) {
  static constexpr std::string_view kHead = "window.__arvolet&&window.__arvolet.dispatch(";
  std::string event = json::Ordered(std::string(name)).dump();
  std::string script;
  // Sized once: a game-log payload can be megabytes.
  script.reserve(kHead.size() + event.size() + payload_json.size() + 2);
  script.append(kHead).append(event).append(",").append(payload_json).append(")");
  // The view and the listeners are read inside the posted function, so only the main loop touches
  // them. The shared pointer keeps this object alive until then.
  post_to_main([self = shared_from_this(), event = std::string(name), script = std::move(script)] {
    // Only a page that subscribed gets the script; a page that is gone misses it.
    if (!self->view || self->listeners_.count(event) == 0) return;
    webkit_web_view_evaluate_javascript(self->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
}

// The window is tested when the function runs, not when it is posted, because it may close in
// between.
void ShellApp::hide_window() {
  post_to_main([self = shared_from_this()] {
    if (self->window_) gtk_widget_hide(GTK_WIDGET(self->window_));
  });
}

void ShellApp::show_window() {
  post_to_main([self = shared_from_this()] {
    if (self->window_) gtk_widget_show(GTK_WIDGET(self->window_));
  });
}

void ShellApp::focus_window() {
  post_to_main([self = shared_from_this()] {
    if (self->window_) gtk_window_present(self->window_);
  });
}

namespace {

// The error names `shown`, what the caller asked for, and not the file URI that open_path()
// derives from it.
Result<void> launch_uri(const std::string& uri, const std::string& shown) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string cause = error ? error->message : "нет программы для этого адреса";
    g_clear_error(&error);
    return Error::msg(cause).wrap("не удалось открыть «" + shown + "»");
  }
  return ok();
}

}  // namespace

Result<void> ShellApp::open_url(const std::string& url) { return launch_uri(url, url); }

Result<void> ShellApp::open_path(const std::string& path) {
  GError* error = nullptr;
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(utf8_path(path), ec);
  // GLib accepts only absolute paths here, hence the step before. If that step failed, `error`
  // stays null and the message comes from `ec`.
  gchar* uri = ec ? nullptr : g_filename_to_uri(abs.c_str(), nullptr, &error);
  if (!uri) {
    std::string cause = error ? error->message : io_message(ec);
    g_clear_error(&error);
    return Error::msg(cause).wrap("не удалось открыть «" + path + "»");
  }
  // Copied so that GLib's buffer can be freed before the launch, whatever its outcome.
  std::string text = uri;
  g_free(uri);
  return launch_uri(text, path);
}

// Only sets a flag and ends the loop; Builder::run() starts the new process once the loop has
// returned.
void ShellApp::restart() {
  post_to_main([self = shared_from_this()] {
    self->restart_requested_ = true;
    self->quit(0);
  });
}

Result<std::filesystem::path> ShellApp::app_data_dir() { return platform::data_dir(); }

void ShellApp::quit(int status) {
  exit_status_ = status;
  if (window_) {
    GtkWidget* w = GTK_WIDGET(window_);
    // Both pointers are cleared before the destroy, so code that runs during it or is posted later
    // finds no window to use.
    window_ = nullptr;
    view = nullptr;
    gtk_widget_destroy(w);
  }
  gtk_main_quit();
}

// The window is already going, so this only forgets it and ends the loop. The exit status is left
// as it was.
void ShellApp::on_window_destroyed() {
  window_ = nullptr;
  view = nullptr;
  gtk_main_quit();
}

void fatal_stop(std::string_view message) {
  std::fwrite(message.data(), 1, message.size(), stderr);
  std::fputc('\n', stderr);
  // Needed because _Exit() does not promise to flush the streams.
  std::fflush(stderr);
  std::_Exit(101);
}

Builder::Builder() = default;
Builder::~Builder() = default;

Builder& Builder::service(std::unique_ptr<Service> s) {
  services_.push_back(std::move(s));
  return *this;
}

Builder& Builder::setup(SetupStep step) {
  setup_ = std::move(step);
  return *this;
}

Builder& Builder::commands(CommandHandler handler) {
  commands_ = std::move(handler);
  return *this;
}

int Builder::run(AppManifest manifest) {
  bool automation = false;
#ifdef ARVOLET_AUTOMATION
  // "--page=test.html" starts on "test.html", 7 being the length of the prefix. If the option is
  // repeated, the last one wins.
  for (const auto& arg : platform::command_line()) {
    if (arg == "--automation") automation = true;
    // Another embedded page to start on, e.g. the shell's own test page.
    if (arg.starts_with("--page=")) manifest.window.page = arg.substr(7);
  }
#else
  // No remote inspector in a release build, whatever the environment says.
  g_unsetenv("WEBKIT_INSPECTOR_SERVER");
  g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
#endif
  if (!gtk_init_check(nullptr, nullptr)) fatal_stop("не удалось запустить окно лаунчера: нет доступа к экрану");

  // The services and the handler are moved out of the builder, which is why run() works only once.
  // The object must be owned by a shared_ptr, since its methods call shared_from_this().
  auto app = std::make_shared<ShellApp>(std::move(manifest), std::move(services_), std::move(commands_), automation);
  for (auto& s : app->services())
    if (auto started = s->init(*app); !started)
      fatal_stop("не удалось запустить службу «" + std::string(s->name()) + "»: " + error_chain(started.error()));
  if (auto made = app->create_window(); !made)
    fatal_stop("не удалось подготовить лаунчер: " + error_chain(made.error()));
  // The window exists by now but the loop has not started, so the page's calls wait until this
  // step is done.
  if (setup_)
    if (auto done = setup_(*app); !done) fatal_stop("не удалось подготовить лаунчер: " + error_chain(done.error()));

  gtk_main();

  // Reached only after the loop has ended. A failed start is printed and leaves the exit status
  // unchanged.
  if (app->restart_requested())
    if (auto again = platform::start_again(); !again)
      std::fprintf(stderr, "не удалось перезапустить лаунчер: %s\n", error_chain(again.error()).c_str());
  return app->exit_status();
}

}  // namespace arvolet::shell
