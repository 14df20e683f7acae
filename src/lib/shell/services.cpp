/*
 * Carries out the page's calls for opening URLs and folders, choosing a file, updating the
 * launcher and restarting it. Each handle() returns false for a command it does not know and
 * leaves the responder unused, so that ShellApp::finish_ipc() can go on looking. True means the
 * call was answered or its responder was passed to a GTK signal or a worker task that answers
 * later. Updater alone keeps state between calls: one SelfUpdater, made on first use and shared
 * with the running tasks.
 */
#include "lib/shell/services.h"

#include <gtk/gtk.h>

#include <cstdlib>

#include <boost/asio/post.hpp>

#include "common/files.h"
#include "common/json/write.h"
#include "common/runtime/pools.h"
#include "launcher/state/app_state.h"
#include "lib/shell/permissions.h"
#include "lib/updater/updater.h"
#include "platform/platform.h"

extern const unsigned char arvolet_js_opener[];
extern const std::size_t arvolet_js_opener_size;

namespace arvolet::shell {

// The pointer leads into call.args, so it holds only while the call lives and its arguments stay
// unchanged. A value of another type counts as missing.
const std::string* string_arg(const ServiceCall& call, const char* key) {
  const json::Value* v = call.args.find(key);
  return v && v->kind() == json::Kind::String ? &v->as_string() : nullptr;
}

void refuse_missing(ServiceCall& call, std::string_view service, const char* key) {
  call.respond({false, "в вызове «plugin:" + std::string(service) + "|" + call.command + "» нет строки «" + key +
                           "»"});
}

namespace {


void answer_null(ServiceCall& call) { call.respond({true, "null"}); }


class Opener final : public Service {
 public:
  std::string_view name() const override { return "opener"; }
  std::string_view page_script() const override {
    // The length comes from the separate size symbol, so the script's bytes need no terminator.
    return {reinterpret_cast<const char*>(arvolet_js_opener), arvolet_js_opener_size};
  }
  bool handle(ShellContext& shell, ServiceCall& call) override {
    if (call.command == "open_url") {
      const std::string* url = string_arg(call, "url");
      // The comma runs the answer and then returns true: a refused call is still a handled one.
      if (!url) return refuse_missing(call, name(), "url"), true;
      // The earlier permission check looks at the command's name alone, so the URL itself has to
      // be tested here.
      if (!opener_allows(shell.manifest().permissions.opener, *url))
        return call.respond({false, "адрес «" + *url + "» нельзя открыть: разрешены только http, https, mailto и tel"}),
               true;
      return respond_result(call, shell.app().open_url(*url)), true;
    }
    if (call.command == "reveal_item_in_dir") {
      const std::string* path = string_arg(call, "path");
      if (!path) return refuse_missing(call, name(), "path"), true;
      // For "/home/u/a.txt" the folder "/home/u" is opened. A bare "a.txt" has no parent part, so
      // the path is opened as given.
      std::string folder = path_utf8(utf8_path(*path).parent_path());
      return respond_result(call, shell.app().open_path(folder.empty() ? *path : folder)), true;
    }
    return false;
  }

 private:
  static void respond_result(ServiceCall& call, const Result<void>& r) {
    r ? answer_null(call) : call.respond({false, error_chain(r.error())});
  }
};

class Dialog final : public Service {
 public:
  std::string_view name() const override { return "dialog"; }
  bool handle(ShellContext& shell, ServiceCall& call) override {
    if (call.command != "open") return false;
    const json::Value* dir = call.args.find("directory");
    // A missing or non-boolean "directory" means false, which gives a file chooser.
    bool directory = dir && dir->kind() == json::Kind::Bool && dir->as_bool();
    const std::string* title = string_arg(call, "title");
#ifdef ARVOLET_AUTOMATION
    // The GTK chooser answers no synthetic keys on a screen without a window
    // manager, so a driven window takes its answer from the environment: the
    // path, or cancelled when empty.
    if (const char* answer = std::getenv("ARVOLET_AUTOMATION_DIALOG_ANSWER")) {
      call.respond({true, *answer ? json::to_compact_text(json::Ordered(std::string(answer))) : "null"});
      return true;
    }
#endif
    // The reference returned here is kept past the end of handle() and released in on_response().
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title ? title->c_str() : nullptr, shell.window(),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    if (const std::string* start = string_arg(call, "defaultPath"))
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
    // The user answers long after handle() has returned, so the responder moves to the heap and
    // travels as signal data. call.respond must not be used after this.
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), new Responder(std::move(call.respond)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return true;
  }

 private:
  // Answers the chosen path, or null when the user cancelled.
  static void on_response(GtkNativeDialog* chooser, gint response, Responder* respond) {
    // Stays null unless a path is accepted, so cancelling and a choice without a local file name
    // give the same answer.
    json::Ordered result;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        result = path_utf8(std::filesystem::path(file));
        g_free(file);
      }
    }
    (*respond)({true, json::to_compact_text(result)});
    // Releases what handle() left behind, the responder and the chooser. Neither may be touched
    // afterwards, so the answer has to come first.
    delete respond;
    g_object_unref(chooser);
  }
};

class Updater final : public Service {
 public:
  std::string_view name() const override { return "updater"; }
  bool handle(ShellContext& shell, ServiceCall& call) override {
    const std::string& c = call.command;
    // Checked before the updater is made, so an unknown command creates nothing. The task below
    // relies on this list: whatever is not "check", "download" or "install" is run as
    // download_and_install.
    if (c != "check" && c != "download" && c != "install" && c != "download_and_install") return false;
    auto updater = self_updater(shell);
    if (!updater) return call.respond({false, error_chain(updater.error())}), true;
    // The task may still run when the window is gone: it keeps the shell alive.
    std::shared_ptr<AppHandle> app = shell.app_handle();
    // The task outlives this call, so it takes its own copies of the command name, the responder
    // and the shared updater instead of references. Running it on a worker keeps the main loop
    // free during the transfer.
    boost::asio::post(rt::workers(), [updater = *updater, app, c, respond = call.respond] {
      if (c == "check") {
        auto found = updater->check();
        if (!found) return respond({false, error_chain(found.error())});
        // The first star opens the Result and the second the optional inside. An empty optional is
        // a successful check that found no release to offer.
        return respond({true, found->has_value() ? json::to_compact_text(**found) : "null"});
      }
      // Usable from the worker because emit() moves the script to the main loop itself. Progress
      // travels as events, since the responder settles the call just once.
      auto progress = [app](json::Ordered m) { app->emit("update-progress", m); };
      Result<void> done = c == "download" ? updater->download(progress)
                          : c == "install" ? updater->install()
                                           : updater->download_and_install(progress);
      respond(done ? Answer{true, "null"} : Answer{false, error_chain(done.error())});
    });
    return true;
  }

 private:
  // Made at the first call: the program's HTTP client exists only once the
  // set-up step has run. Main thread.
  Result<std::shared_ptr<updater::SelfUpdater>> self_updater(ShellContext& shell) {
    // Only a finished updater is stored, so a call that fails below leaves this empty and the next
    // one tries again. No lock is needed, as tasks use their own copy of the pointer.
    if (updater_) return updater_;
    std::shared_ptr<AppState> state = shell.app().managed_state().get<AppState>();
    if (!state) return Error::msg("лаунчер ещё не готов");
    auto exe = platform::executable_path();
    if (!exe) return std::move(exe).error().wrap("не удалось найти файл лаунчера");
    const UpdaterConfig& config = shell.manifest().updater;
    // Only the first endpoint is used; an empty list gives an empty address.
    updater::UpdaterSettings settings{config.endpoints.empty() ? std::string() : config.endpoints.front(),
                                      config.pubkey, shell.manifest().identity.version, *exe};
    updater_ = std::make_shared<updater::SelfUpdater>(std::move(settings), state->http());
    return updater_;
  }

  std::shared_ptr<updater::SelfUpdater> updater_;  // shared with running calls
};

class Process final : public Service {
 public:
  std::string_view name() const override { return "process"; }
  bool handle(ShellContext& shell, ServiceCall& call) override {
    if (call.command != "restart") return false;
    // The answer goes first. On the main thread restart() quits at once and destroys the web view
    // waiting for the reply.
    answer_null(call);
    shell.app().restart();
    return true;
  }
};

}  // namespace

// Callers get only the Service interface, as the classes themselves are local to this file.
std::unique_ptr<Service> make_opener() { return std::make_unique<Opener>(); }
std::unique_ptr<Service> make_dialog() { return std::make_unique<Dialog>(); }
std::unique_ptr<Service> make_updater() { return std::make_unique<Updater>(); }
std::unique_ptr<Service> make_process() { return std::make_unique<Process>(); }

}  // namespace arvolet::shell
