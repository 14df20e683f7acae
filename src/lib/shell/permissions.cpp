/*
 * Decides whether a page may run a service command and whether a URL may be handed to the opener.
 * default_permissions() expands a compiled-in table into a Permissions value, and the two checks
 * read just the value they are given, so they share no changing state. Command keys are looked up
 * whole, while window labels and URLs go through glob_match(). Both checks refuse whatever no rule
 * admits, and a deny entry wins over an allow entry.
 */
#include "lib/shell/permissions.h"

#include <initializer_list>

namespace arvolet::shell {

namespace {

struct ServiceSet {
  const char* service;
  // The list merely points at its backing array, which lasts because kAllowed is initialised in
  // place at namespace scope.
  std::initializer_list<const char*> commands;
};

// The shell's default sets plus the few the page needs on top of them.
const ServiceSet kAllowed[] = {
    {"app",
     {"bundle_type", "identifier", "register_listener", "remove_listener", "supports_multiple_windows",
      "shell_version", "version"}},
    {"dialog", {"open"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "insert", "is_checked", "is_enabled", "items", "popup", "prepend", "remove",
      "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp", "set_as_window_menu",
      "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
      "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
      "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
      "is_minimizable", "is_minimized", "is_resizable", "is_visible", "minimize", "monitor_from_point",
      "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "start_dragging",
      "theme", "title", "toggle_maximize"}},
};

}  // namespace

// The entry {"dialog", {"open"}} becomes the key "plugin:dialog|open" with a single grant.
// Assignment replaces, so a command listed twice in one service still ends with one grant.
Permissions default_permissions() {
  Permissions p;
  for (const auto& set : kAllowed)
    for (const char* command : set.commands)
      p.allowed[std::string("plugin:") + set.service + "|" + command] = {Grant{{"main"}, true}};
  p.opener.allow = {"mailto:*", "tel:*", "http://*", "https://*"};
  return p;
}

// Pattern "a*bc" on "abbc": the star first takes nothing and "b" matches, then "c" meets the
// second "b". The star takes one character more, and "bc" fits the rest.
bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy matching with one back-track point: enough for "*" alone.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, or a "*" in the text would use up the pattern's star
    // as an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Retries just after the last star, with that star one character longer. Earlier stars need
      // no second try, since the latest one can absorb whatever they could.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

Result<void> check_service_call(const Permissions& p, std::string_view key, std::string_view window,
                                bool local_origin) {
  auto refused = [&] {
    return Error::msg("команда «" + std::string(key) + "» не разрешена окну «" + std::string(window) + "»");
  };
  // Comes before the grants, so a denied key is refused whatever it was granted.
  if (p.denied.count(std::string(key))) return refused();
  auto it = p.allowed.find(std::string(key));
  if (it == p.allowed.end()) return refused();
  // One fitting grant is enough; one that does not fit is skipped, not taken as a refusal. A grant
  // without windows admits none.
  for (const Grant& g : it->second) {
    if (g.local_only && !local_origin) continue;
    for (const auto& pattern : g.windows)
      if (glob_match(pattern, window)) return ok();
  }
  return refused();
}

bool opener_allows(const OpenerScope& scope, std::string_view url) {
  for (const auto& d : scope.deny)
    if (glob_match(d, url)) return false;
  for (const auto& a : scope.allow)
    if (glob_match(a, url)) return true;
  return false;
}

}  // namespace arvolet::shell
