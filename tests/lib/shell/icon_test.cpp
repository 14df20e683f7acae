#include "lib/shell/icon.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace arvolet::shell {
namespace {

struct Px {
  int r, g, b, a;
};

// The pixel under the favicon's view-box point (x, y) of 64 × 64.
Px at(const IconImage& img, double x, double y) {
  int px = static_cast<int>(x * img.size / 64), py = static_cast<int>(y * img.size / 64);
  const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(py) * img.size + px) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(Icon, EmbeddedImagesAreTheFavicon) {
  std::vector<int> sizes;
  for (const IconPng& png : embedded_icon_pngs()) {
    sizes.push_back(png.size);
    auto img = decode_icon_png(png);
    ASSERT_TRUE(img) << png.size;
    ASSERT_EQ(img->rgba.size(), static_cast<std::size_t>(png.size) * png.size * 4);
    EXPECT_EQ(at(*img, 1, 1).a, 0) << png.size;    // transparent around the block
    EXPECT_EQ(at(*img, 62, 62).a, 0) << png.size;
    if (png.size < 32) continue;  // small images blend the thin bands
    // One point inside each face, with the fill of that face.
    const struct {
      double x, y;
      Px fill;
    } faces[] = {
        {32, 18, {0x6c, 0xc8, 0x4a, 255}},  // top
        {19, 44, {0x8a, 0x5a, 0x36, 255}},  // left side
        {45, 44, {0x6e, 0x45, 0x28, 255}},  // right side
        {19, 29, {0x58, 0xa8, 0x3c, 255}},  // grass band, left
        {45, 29, {0x46, 0x89, 0x2f, 255}},  // grass band, right
    };
    for (const auto& f : faces) {
      Px p = at(*img, f.x, f.y);
      EXPECT_TRUE(std::abs(p.r - f.fill.r) <= 1 && std::abs(p.g - f.fill.g) <= 1 && std::abs(p.b - f.fill.b) <= 1 &&
                  p.a == 255)
          << png.size << " at " << f.x << "," << f.y << ": " << p.r << " " << p.g << " " << p.b << " " << p.a;
    }
  }
  EXPECT_EQ(sizes, std::vector<int>({16, 24, 32, 48, 64, 256}));
}

TEST(Icon, ABrokenImageIsLeftOut) {
  const IconPng& real = embedded_icon_pngs()[2];
  ASSERT_TRUE(decode_icon_png(real));
  EXPECT_FALSE(decode_icon_png({32, "not a png"}));
  EXPECT_FALSE(decode_icon_png({48, real.png}));  // not the size it claims
  EXPECT_FALSE(decode_icon_png({32, {}}));
}

}  // namespace
}  // namespace arvolet::shell
