#include "lib/app_manifest.h"

#include <gtest/gtest.h>

namespace arvolet {
namespace {

TEST(AppManifest, IdentityAndWindowAsShipped) {
  const shell::Asset page[] = {{"/index.html", "<html>", 6}};
  AppManifest m = build_app_manifest(page);
  EXPECT_EQ(m.identity.product_name, "Brakmoor Arvolet");
  EXPECT_EQ(m.identity.version, "0.2.1");
  EXPECT_EQ(m.identity.identifier, "com.brakmoor.arvolet");
  EXPECT_EQ(m.identity.description, "Minecraft-лаунчер для своих: синхронизирует сборку и запускает игру");

  const WindowConfig& w = m.window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.page, "index.html");
  EXPECT_EQ(w.title, "Brakmoor Arvolet");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1120, 700));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(920, 600));
  EXPECT_TRUE(w.centered && w.visible && w.focused && w.resizable && w.maximizable && w.minimizable && w.closable);
  EXPECT_FALSE(w.decorations || w.file_drop || w.fullscreen || w.maximized || w.always_on_top || w.skip_taskbar ||
               w.zoom_hotkeys);
  EXPECT_EQ(std::vector<int>({w.background.r, w.background.g, w.background.b, w.background.a}),
            std::vector<int>({12, 12, 13, 255}));

  EXPECT_EQ(m.updater.install_mode, "passive");
  std::vector<int> sizes;
  for (const auto& img : m.icon) sizes.push_back(img.size);
  EXPECT_EQ(sizes, std::vector<int>({16, 24, 32, 48, 64, 256}));
  ASSERT_EQ(m.assets.size(), 1u);
  EXPECT_EQ(m.assets[0].path, "/index.html");
  EXPECT_EQ(m.permissions.allowed.size(), 100u);
}

}  // namespace
}  // namespace arvolet
