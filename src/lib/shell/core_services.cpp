// The shell's own services: app, event, window and webview. Only what the
// page uses, and a few cheap queries, are implemented; the other granted
// commands answer that they are not supported.
#include <gtk/gtk.h>

#include "common/json/write.h"
#include "lib/shell/shell_app.h"

namespace arvolet::shell {

namespace {

// Sends a success reply with the value as compact JSON; errors call respond directly with false
// and plain text.
void answer(ServiceCall& call, const json::Ordered& value) { call.respond({true, json::to_compact_text(value)}); }

}  // namespace

// Returns true once a branch has dealt with the call, even if the reply is an error, and false
// when no branch matched and nothing was sent, so the caller still has to reply. The comma
// expressions send the answer first and then yield true.
bool ShellApp::handle_core(const std::string& service, ServiceCall& call) {
  const std::string& c = call.command;
  if (service == "app") {
    if (c == "version") return answer(call, manifest_.identity.version), true;
    if (c == "identifier") return answer(call, manifest_.identity.identifier), true;
    if (c == "supports_multiple_windows") return answer(call, false), true;
    if (c == "shell_version") {
      std::string v = "webkitgtk " + std::to_string(webkit_get_major_version()) + "." +
                      std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
      return answer(call, v), true;
    }
    return false;
  }

  if (service == "event") {
    const std::string* event = string_arg(call, "event");
    if (c == "listen" || c == "unlisten" || c == "emit" || c == "emit_to") {
      // This check comes first because the branches below dereference the event name.
      if (!event) return refuse_missing(call, service, "event"), true;
    }
    if (c == "listen") {
      // Listeners are counted per event name; operator[] starts a new name at 0, so two listens
      // give 2.
      ++listeners_[*event];
      return answer(call, nullptr), true;
    }
    if (c == "unlisten") {
      auto it = listeners_.find(*event);
      // After two listens the first unlisten leaves 1 and the second erases the entry. An unknown
      // name changes nothing and still succeeds.
      if (it != listeners_.end() && --it->second <= 0) listeners_.erase(it);
      return answer(call, nullptr), true;
    }
    if (c == "emit" || c == "emit_to") {
      const json::Value* payload = call.args.find("payload");
      // The payload is optional: without one the event carries a default json::Ordered. The event
      // goes out before the call is answered.
      emit(*event, payload ? json::to_ordered(*payload) : json::Ordered());
      return answer(call, nullptr), true;
    }
    return false;
  }

  if (service == "window") {
    GtkWindow* w = window_;
    // The branches below hand w to GTK, so a missing window is answered here with an error.
    if (!w) return call.respond({false, "окна уже нет"}), true;
    if (c == "start_dragging") {
      // GTK needs the button, root position and time of the press that started the drag. Button 0
      // means no press is recorded; the call then succeeds without moving the window.
      if (last_press.button)
        gtk_window_begin_move_drag(w, static_cast<int>(last_press.button), static_cast<int>(last_press.x_root),
                                   static_cast<int>(last_press.y_root), last_press.time);
      return answer(call, nullptr), true;
    }
    if (c == "internal_toggle_maximize" || c == "toggle_maximize") {
      gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
      return answer(call, nullptr), true;
    }
    if (c == "minimize") return gtk_window_iconify(w), answer(call, nullptr), true;
    if (c == "close") {
      // The reply is sent before the close is requested, while the page waiting for it still
      // exists.
      answer(call, nullptr);
      gtk_window_close(w);
      return true;
    }
    // gboolean is an int; the cast makes the answer a JSON boolean, here and in the queries below.
    if (c == "is_maximized") return answer(call, static_cast<bool>(gtk_window_is_maximized(w))), true;
    if (c == "is_visible") return answer(call, static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w)))), true;
    if (c == "is_focused") return answer(call, static_cast<bool>(gtk_window_is_active(w))), true;
    if (c == "is_decorated") return answer(call, static_cast<bool>(gtk_window_get_decorated(w))), true;
    if (c == "is_resizable") return answer(call, static_cast<bool>(gtk_window_get_resizable(w))), true;
    if (c == "title") return answer(call, std::string(gtk_window_get_title(w))), true;
    if (c == "scale_factor") return answer(call, gtk_widget_get_scale_factor(GTK_WIDGET(w))), true;
    if (c == "inner_size") {
      // GTK reports logical pixels, so a window 1120 wide still answers 1120 at scale factor 2.
      int width = 0, height = 0;
      gtk_window_get_size(w, &width, &height);
      return answer(call, json::Ordered{{"width", width}, {"height", height}}), true;
    }
    return false;
  }

  if (service == "webview" && c == "internal_toggle_devtools") {
#ifdef ARVOLET_AUTOMATION
    // Without a view nothing opens, yet the call is still answered as a success.
    if (view) webkit_web_inspector_show(webkit_web_view_get_inspector(view));
    return answer(call, nullptr), true;
#else
    return call.respond({false, "инструменты разработчика есть только в тестовой сборке"}), true;
#endif
  }
  return false;
}

}  // namespace arvolet::shell
