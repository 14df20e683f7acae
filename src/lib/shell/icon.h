// The window icon: PNGs rasterised from the page's favicon at build time and
// embedded in the program, decoded into pixels for the window.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "lib/shell/geometry.h"

namespace arvolet::shell {

// One embedded icon file: its size in pixels (square) and its PNG bytes.
struct IconPng {
  int size = 0;
  std::string_view png;
};

// The embedded icons, smallest first; empty when the build had no SVG
// rasteriser. Static data; any thread.
std::span<const IconPng> embedded_icon_pngs();

// The PNG's pixels, or none when `png` is no square `size` × `size` PNG
// (the window then goes without that image). Any thread.
std::optional<IconImage> decode_icon_png(const IconPng& png);

}  // namespace arvolet::shell
