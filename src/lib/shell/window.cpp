// The window "main" and its web view: settings, the page's origin, navigation
// policy, edge resizing of the undecorated window, native alert and confirm,
// and the automation hook of test builds.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "lib/shell/geometry.h"
#include "lib/shell/shell_app.h"

extern const unsigned char arvolet_js_window[];
extern const std::size_t arvolet_js_window_size;

namespace arvolet::shell {

namespace {

constexpr int kResizeBorder = 5;  // pixels along each edge that resize the window

GdkWindowEdge gdk_edge(Edge e) {
  switch (e) {
    case Edge::North: return GDK_WINDOW_EDGE_NORTH;
    case Edge::South: return GDK_WINDOW_EDGE_SOUTH;
    case Edge::East: return GDK_WINDOW_EDGE_EAST;
    case Edge::West: return GDK_WINDOW_EDGE_WEST;
    case Edge::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case Edge::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case Edge::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    default: return GDK_WINDOW_EDGE_SOUTH_EAST;
  }
}

const char* cursor_name(Edge e) {
  switch (e) {
    case Edge::North: return "n-resize";
    case Edge::South: return "s-resize";
    case Edge::East: return "e-resize";
    case Edge::West: return "w-resize";
    case Edge::NorthWest: return "nw-resize";
    case Edge::NorthEast: return "ne-resize";
    case Edge::SouthWest: return "sw-resize";
    default: return "se-resize";
  }
}

Edge edge_under(ShellApp* self, GtkWidget* widget, double x, double y) {
  GtkWindow* win = self->window();
  if (!win || gtk_window_is_maximized(win) || !gtk_window_get_resizable(win)) return Edge::None;
  return edge_at(x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget),
                 kResizeBorder);
}

gboolean on_press(GtkWidget* widget, GdkEventButton* event, ShellApp* self) {
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  if (event->button == 1) {
    Edge edge = edge_under(self, widget, event->x, event->y);
    if (edge != Edge::None) {
      gtk_window_begin_resize_drag(self->window(), gdk_edge(edge), event->button, static_cast<int>(event->x_root),
                                   static_cast<int>(event->y_root), event->time);
      return TRUE;
    }
  }
  self->last_press = {event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, ShellApp* self) {
  GdkWindow* gdk_win = gtk_widget_get_window(widget);
  Edge edge = (event->state & GDK_BUTTON1_MASK) ? Edge::None : edge_under(self, widget, event->x, event->y);
  if (edge == Edge::None) {
    if (self->resize_cursor && gdk_win) gdk_window_set_cursor(gdk_win, nullptr);
    self->resize_cursor = false;
    return FALSE;
  }
  if (gdk_win) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk_win), cursor_name(edge));
    gdk_window_set_cursor(gdk_win, cursor);
    if (cursor) g_object_unref(cursor);
  }
  self->resize_cursor = true;
  return TRUE;  // the page must not put its own cursor back over the border
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          ShellApp* self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Leaving the page is refused; a link the user followed goes to the system's handler.
  bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (uri && clicked && opener_allows(self->manifest().permissions.opener, uri)) {
    if (auto opened = self->open_url(uri); !opened)
      std::fprintf(stderr, "%s\n", error_chain(opened.error()).c_str());
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_dialog_response(GtkDialog* box, gint response, WebKitScriptDialog* dialog) {
  if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  webkit_script_dialog_close(dialog);
  webkit_script_dialog_unref(dialog);
  gtk_widget_destroy(GTK_WIDGET(box));
}

// alert and confirm become native message boxes whose answer arrives later.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, ShellApp* self) {
  WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* box = gtk_message_dialog_new(self->window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                          alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), self->manifest().identity.product_name.c_str());
  webkit_script_dialog_ref(dialog);
  g_signal_connect(box, "response", G_CALLBACK(on_dialog_response), dialog);
  gtk_widget_show(box);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, ShellApp* self) {
  if (event == WEBKIT_LOAD_COMMITTED) self->page_committed();
}

gboolean on_web_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason, ShellApp*) {
  std::fprintf(stderr, "процесс страницы завершился (%d)\n", static_cast<int>(reason));
  return FALSE;
}

void on_view_close(WebKitWebView*, ShellApp* self) {
  if (GtkWindow* w = self->window()) gtk_window_close(w);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<ShellApp*>(self)->serve(request);
}

WebKitWebView* on_automation_view(WebKitAutomationSession*, ShellApp* self) {
  // The driver gets the one real window once; it cannot open more.
  if (self->view_taken_by_automation || !self->view) return nullptr;
  self->view_taken_by_automation = true;
  return self->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, ShellApp* self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->manifest().identity.main_binary.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(self->manifest().identity.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

void set_icon(GtkWindow* win, const std::vector<IconImage>& images) {
  GList* list = nullptr;
  for (const IconImage& img : images) {
    GBytes* bytes = g_bytes_new(img.rgba.data(), img.rgba.size());
    GdkPixbuf* pb =
        gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, img.size, img.size, img.size * 4);
    g_bytes_unref(bytes);
    if (pb) list = g_list_append(list, pb);
  }
  if (list) gtk_window_set_icon_list(win, list);
  g_list_free_full(list, g_object_unref);
}

void set_background(GtkWidget* win, Rgba c) {
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = "window { background-color: rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," +
                     std::to_string(c.b) + "); }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

void add_script(WebKitUserContentManager* ucm, std::string_view source) {
  if (source.empty()) return;
  std::string text(source);
  WebKitUserScript* script = webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

}  // namespace

Result<void> ShellApp::create_window() {
  const WindowConfig& cfg = manifest_.window;
  WebKitWebContext* ctx = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(ctx, "app", on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, "app");
  // Not registered as local: WebKit then refuses every blob read of the page
  // (a chosen file's bytes, object-URL images, canvas blobs).
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
  if (automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), this);
  }

#ifdef ARVOLET_AUTOMATION
  const gboolean devtools = TRUE;
#else
  const gboolean devtools = FALSE;
#endif
  WebKitSettings* settings = webkit_settings_new();
  g_object_set(settings, "enable-developer-extras", devtools, "enable-write-console-messages-to-stdout", devtools,
               "javascript-can-open-windows-automatically", FALSE, "enable-back-forward-navigation-gestures", FALSE,
               nullptr);

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  add_script(ucm, std::string_view(reinterpret_cast<const char*>(arvolet_js_window), arvolet_js_window_size));
  for (const auto& s : services_) add_script(ucm, s->page_script());

  GObject* made = G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "settings", settings,
                                        "user-content-manager", ucm, "is-controlled-by-automation",
                                        automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_object_unref(ucm);
  if (!made || !WEBKIT_IS_WEB_VIEW(made)) return Error::msg("не удалось создать веб-представление окна");
  view = WEBKIT_WEB_VIEW(made);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  window_ = GTK_WINDOW(win);
  gtk_window_set_title(window_, cfg.title.c_str());
  gtk_window_set_default_size(window_, cfg.width, cfg.height);
  GdkGeometry hints{};
  hints.min_width = cfg.min_width;
  hints.min_height = cfg.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, cfg.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  gtk_window_set_decorated(window_, cfg.decorations);
  gtk_window_set_resizable(window_, cfg.resizable);
  gtk_window_set_keep_above(window_, cfg.always_on_top);
  gtk_window_set_skip_taskbar_hint(window_, cfg.skip_taskbar);
  set_icon(window_, manifest_.icon);
  set_background(win, cfg.background);

  GdkRGBA bg{cfg.background.r / 255.0, cfg.background.g / 255.0, cfg.background.b / 255.0,
             cfg.background.a / 255.0};
  webkit_web_view_set_background_color(view, &bg);
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));

  g_signal_connect_swapped(win, "destroy", G_CALLBACK(+[](ShellApp* self) { self->on_window_destroyed(); }), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_gone), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  // Under automation the driver answers the page's dialogs itself.
  if (!automation) g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);

  std::string page = std::string(kAppOrigin) + "/" + cfg.page;
  webkit_web_view_load_uri(view, page.c_str());
  gtk_widget_show_all(win);
  if (cfg.focused) gtk_window_present(window_);
  return ok();
}

}  // namespace arvolet::shell
