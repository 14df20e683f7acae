/*
 * Assembles the launcher's manifest from constants, build-time macros, the embedded icons and the
 * caller's asset table. Both updater macros have an empty fallback, so the code builds without
 * them. The identity is filled first because the window title is copied from it.
 */
#include "lib/app_manifest.h"

#include "lib/shell/icon.h"
#include "platform/platform.h"

#ifndef ARVOLET_UPDATE_ENDPOINT
#define ARVOLET_UPDATE_ENDPOINT ""
#endif
#ifndef ARVOLET_UPDATE_PUBKEY
#define ARVOLET_UPDATE_PUBKEY ""
#endif

namespace arvolet {

AppManifest build_app_manifest(shell::AssetTable assets) {
  AppManifest m;
  m.identity = {"Brakmoor Arvolet", "brakmoorarvolet", "0.2.1", platform::kAppIdentifier, "brakmoorarvolet",
                "brakmoor", "Minecraft-лаунчер для своих: синхронизирует сборку и запускает игру"};

  WindowConfig& w = m.window;
  w.label = "main";
  w.page = "index.html";
  w.title = m.identity.product_name;
  w.width = 1120;
  w.height = 700;
  w.min_width = 920;
  w.min_height = 600;
  w.background = {12, 12, 13, 255};

  // A blank endpoint is not added, because an empty list is what marks a build without an update
  // server.
  if (std::string endpoint = ARVOLET_UPDATE_ENDPOINT; !endpoint.empty()) m.updater.endpoints.push_back(endpoint);
  m.updater.pubkey = ARVOLET_UPDATE_PUBKEY;
  m.updater.install_mode = "passive";

  // An image that does not decode is left out; no images, no icon.
  for (const shell::IconPng& png : shell::embedded_icon_pngs())
    if (auto image = shell::decode_icon_png(png)) m.icon.push_back(std::move(*image));
  m.assets = assets;
  m.permissions = shell::default_permissions();
  return m;
}

}  // namespace arvolet
