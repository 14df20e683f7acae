// The launcher's fixed description of itself for the shell: identity, the one
// window, the updater's settings, the window icon, the page files and the
// window's permissions. Every value is settled at build time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/shell/assets.h"
#include "lib/shell/geometry.h"
#include "lib/shell/permissions.h"

namespace arvolet {

struct AppIdentity {
  std::string product_name;  // also the window and page title
  std::string main_binary;
  std::string version;
  std::string identifier;  // names the data folder
  std::string package_name;
  std::string authors;
  std::string description;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The window "main". Settings the launcher does not list keep the shell's defaults.
struct WindowConfig {
  std::string label;
  std::string page;  // path inside the page files
  std::string title;
  int width = 0, height = 0;
  int min_width = 0, min_height = 0;  // no maximum
  bool centered = true;
  bool visible = true, focused = true;
  bool decorations = false;  // the page draws its own top bar
  bool file_drop = false;    // dropped files reach the page as HTML drag events
  Rgba background;
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false, always_on_top = false, skip_taskbar = false;
  bool zoom_hotkeys = false;
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;  // empty: this build knows no update server
  std::string pubkey;                  // Base64 of a minisign public-key file
  std::string install_mode;
};

struct AppManifest {
  AppIdentity identity;
  WindowConfig window;
  UpdaterConfig updater;
  std::vector<shell::IconImage> icon;  // empty: the window has no icon of its own
  shell::AssetTable assets;
  shell::Permissions permissions;
};

// Builds the manifest around the page-file table `assets`. Has no failure of
// its own. Called once per run, on the start-up thread.
AppManifest build_app_manifest(shell::AssetTable assets);

}  // namespace arvolet
