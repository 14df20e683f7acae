// The reference of the start-up paint benchmark: the least a WebKitGTK window
// can do to show the launcher's first heading. A 1120 x 700 window on the
// launcher's background colour whose web view holds one heading in a system
// font, in the launcher's text colour. Runs until it is killed.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* kPage =
    "<!doctype html><html lang=\"ru\"><head><meta charset=\"UTF-8\"><style>"
    "html,body{margin:0;height:100%;background:#0c0c0d;color:#ecebe6;font-family:sans-serif}"
    "h1{position:absolute;left:32px;bottom:120px;margin:0;font-size:77px;font-weight:600;"
    "text-transform:uppercase;line-height:.94;letter-spacing:-.025em}"
    "</style></head><body><h1>Нужен адрес сборки</h1></body></html>";

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(win), 1120, 700);
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new();
  const GdkRGBA ink{12 / 255.0, 12 / 255.0, 13 / 255.0, 1.0};
  webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &ink);
  gtk_container_add(GTK_CONTAINER(win), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}
