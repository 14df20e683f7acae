#include "lib/shell/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace arvolet::shell {

Edge edge_at(double x, double y, int width, int height, int border) {
  if (x < 0 || y < 0 || x >= width || y >= height) return Edge::None;
  const double corner = border * 2.0;
  bool left = x < border, right = x >= width - border, top = y < border, bottom = y >= height - border;
  bool near_left = x < corner, near_right = x >= width - corner;
  bool near_top = y < corner, near_bottom = y >= height - corner;
  if ((top && near_left) || (left && near_top)) return Edge::NorthWest;
  if ((top && near_right) || (right && near_top)) return Edge::NorthEast;
  if ((bottom && near_left) || (left && near_bottom)) return Edge::SouthWest;
  if ((bottom && near_right) || (right && near_bottom)) return Edge::SouthEast;
  if (top) return Edge::North;
  if (bottom) return Edge::South;
  if (left) return Edge::West;
  if (right) return Edge::East;
  return Edge::None;
}

namespace {

struct Pt {
  double x, y;
};

// True when p is inside the convex polygon (corners in clockwise screen order).
bool inside(const std::array<Pt, 4>& poly, Pt p) {
  for (std::size_t i = 0; i < poly.size(); ++i) {
    Pt a = poly[i], b = poly[(i + 1) % poly.size()];
    if ((b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x) < 0) return false;
  }
  return true;
}

struct Rgb {
  double r, g, b;
};

// The block in unit coordinates: top T, left L, right R, centre C, bottom B.
constexpr Pt T{0.5, 0.06}, L{0.06, 0.28}, R{0.94, 0.28}, C{0.5, 0.50}, B{0.5, 0.94}, LB{0.06, 0.72},
    RB{0.94, 0.72};
constexpr double kBand = 0.13;  // height of the green band under the top

// The colour at a unit point, or false outside the block.
bool colour_at(Pt p, Rgb& out) {
  static const std::array<Pt, 4> top{T, R, C, L}, left{L, C, B, LB}, right{C, R, RB, B};
  if (inside(top, p)) {
    out = {118, 196, 74};
  } else if (inside(left, p)) {
    double edge = L.y + (p.x - L.x) * (C.y - L.y) / (C.x - L.x);
    out = p.y - edge < kBand ? Rgb{84, 152, 52} : Rgb{156, 110, 70};
  } else if (inside(right, p)) {
    double edge = C.y + (p.x - C.x) * (R.y - C.y) / (R.x - C.x);
    out = p.y - edge < kBand ? Rgb{62, 118, 40} : Rgb{108, 74, 46};
  } else {
    return false;
  }
  return true;
}

}  // namespace

IconImage render_icon(int size) {
  IconImage img{size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
  constexpr int kSamples = 4;  // per axis, for smooth edges
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Rgb sum{0, 0, 0};
      int hits = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          Pt p{(x + (sx + 0.5) / kSamples) / size, (y + (sy + 0.5) / kSamples) / size};
          Rgb c;
          if (!colour_at(p, c)) continue;
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b};
          ++hits;
        }
      }
      if (!hits) continue;
      std::uint8_t* px = &img.rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      px[0] = static_cast<std::uint8_t>(std::lround(sum.r / hits));
      px[1] = static_cast<std::uint8_t>(std::lround(sum.g / hits));
      px[2] = static_cast<std::uint8_t>(std::lround(sum.b / hits));
      px[3] = static_cast<std::uint8_t>(std::lround(255.0 * hits / (kSamples * kSamples)));
    }
  }
  return img;
}

}  // namespace arvolet::shell
