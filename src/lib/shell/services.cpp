#include "lib/shell/services.h"

#include <gtk/gtk.h>

#include <boost/asio/post.hpp>

#include "common/files.h"
#include "common/json/write.h"
#include "common/runtime/pools.h"
#include "lib/shell/permissions.h"

extern const unsigned char arvolet_js_opener[];
extern const std::size_t arvolet_js_opener_size;

namespace arvolet::shell {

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
    return {reinterpret_cast<const char*>(arvolet_js_opener), arvolet_js_opener_size};
  }
  bool handle(ShellContext& shell, ServiceCall& call) override {
    if (call.command == "open_url") {
      const std::string* url = string_arg(call, "url");
      if (!url) return refuse_missing(call, name(), "url"), true;
      if (!opener_allows(shell.manifest().permissions.opener, *url))
        return call.respond({false, "адрес «" + *url + "» нельзя открыть: разрешены только http, https, mailto и tel"}),
               true;
      return respond_result(call, shell.app().open_url(*url)), true;
    }
    if (call.command == "reveal_item_in_dir") {
      const std::string* path = string_arg(call, "path");
      if (!path) return refuse_missing(call, name(), "path"), true;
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
    bool directory = dir && dir->kind() == json::Kind::Bool && dir->as_bool();
    const std::string* title = string_arg(call, "title");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title ? title->c_str() : nullptr, shell.window(),
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    if (const std::string* start = string_arg(call, "defaultPath"))
      gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
    g_signal_connect(chooser, "response", G_CALLBACK(on_response), new Responder(std::move(call.respond)));
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    return true;
  }

 private:
  // Answers the chosen path, or null when the user cancelled.
  static void on_response(GtkNativeDialog* chooser, gint response, Responder* respond) {
    json::Ordered result;
    if (response == GTK_RESPONSE_ACCEPT) {
      if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
        result = path_utf8(std::filesystem::path(file));
        g_free(file);
      }
    }
    (*respond)({true, json::to_compact_text(result)});
    delete respond;
    g_object_unref(chooser);
  }
};

class NoUpdates final : public UpdateSource {
 public:
  Result<std::optional<json::Ordered>> check() override { return std::optional<json::Ordered>(); }
  Result<void> download_and_install(const json::Ordered&, const std::function<void(json::Ordered)>&) override {
    return Error::msg("обновление недоступно: у этой сборки лаунчера нет сервера обновлений");
  }
};

class Updater final : public Service {
 public:
  explicit Updater(std::unique_ptr<UpdateSource> source) : source_(std::move(source)) {}
  std::string_view name() const override { return "updater"; }
  bool handle(ShellContext& shell, ServiceCall& call) override {
    const std::string& c = call.command;
    if (c != "check" && c != "download" && c != "install" && c != "download_and_install") return false;
    json::Ordered update = call.args.find("update") ? json::to_ordered(*call.args.find("update")) : json::Ordered();
    // The task may still run when the window is gone: it keeps the shell alive.
    std::shared_ptr<AppHandle> app = shell.app_handle();
    boost::asio::post(rt::workers(), [source = source_, app, c, update, respond = call.respond] {
      if (c == "check") {
        auto found = source->check();
        if (!found) return respond({false, error_chain(found.error())});
        return respond({true, found->has_value() ? json::to_compact_text(**found) : "null"});
      }
      auto done = source->download_and_install(update, [app](json::Ordered m) { app->emit("update-progress", m); });
      respond(done ? Answer{true, "null"} : Answer{false, error_chain(done.error())});
    });
    return true;
  }

 private:
  std::shared_ptr<UpdateSource> source_;  // shared with running calls
};

class Process final : public Service {
 public:
  std::string_view name() const override { return "process"; }
  bool handle(ShellContext& shell, ServiceCall& call) override {
    if (call.command != "restart") return false;
    answer_null(call);
    shell.app().restart();
    return true;
  }
};

}  // namespace

std::unique_ptr<Service> make_opener() { return std::make_unique<Opener>(); }
std::unique_ptr<Service> make_dialog() { return std::make_unique<Dialog>(); }
std::unique_ptr<UpdateSource> no_updates() { return std::make_unique<NoUpdates>(); }
std::unique_ptr<Service> make_updater(std::unique_ptr<UpdateSource> source) {
  return std::make_unique<Updater>(std::move(source));
}
std::unique_ptr<Service> make_process() { return std::make_unique<Process>(); }

}  // namespace arvolet::shell
