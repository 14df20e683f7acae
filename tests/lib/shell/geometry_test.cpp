#include "lib/shell/geometry.h"

#include <gtest/gtest.h>

namespace arvolet::shell {
namespace {

TEST(Geometry, EdgeUnderThePointer) {
  // A 1120 × 700 window with a 5-pixel border; corners reach 10 pixels.
  struct Case {
    double x, y;
    Edge edge;
  } cases[] = {
      {500, 300, Edge::None},      {0, 300, Edge::West},          {4.9, 300, Edge::West},
      {5, 300, Edge::None},        {1119, 300, Edge::East},       {1115, 300, Edge::East},
      {500, 0, Edge::North},       {500, 699, Edge::South},       {0, 0, Edge::NorthWest},
      {9, 2, Edge::NorthWest},     {2, 9, Edge::NorthWest},       {10, 2, Edge::North},
      {1119, 0, Edge::NorthEast},  {0, 699, Edge::SouthWest},     {1119, 699, Edge::SouthEast},
      {1112, 697, Edge::SouthEast}, {-1, 300, Edge::None},        {1120, 300, Edge::None},
  };
  for (const auto& c : cases) EXPECT_EQ(edge_at(c.x, c.y, 1120, 700, 5), c.edge) << c.x << "," << c.y;
}

struct Px {
  int r, g, b, a;
};

Px pixel(const IconImage& img, double fx, double fy) {
  int x = static_cast<int>(fx * img.size), y = static_cast<int>(fy * img.size);
  const std::uint8_t* p = &img.rgba[(static_cast<std::size_t>(y) * img.size + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(Geometry, IconIsAGrassBlock) {
  for (int size : {16, 32, 256}) {
    IconImage img = render_icon(size);
    ASSERT_EQ(img.rgba.size(), static_cast<std::size_t>(size) * size * 4);
    Px corner = pixel(img, 0.01, 0.01), top = pixel(img, 0.5, 0.28);
    Px left = pixel(img, 0.28, 0.75), right = pixel(img, 0.72, 0.75);
    Px left_band = pixel(img, 0.28, 0.46);
    EXPECT_EQ(corner.a, 0) << size;
    EXPECT_EQ(top.a, 255) << size;
    EXPECT_GT(top.g, top.r) << size;  // green on top
    EXPECT_GT(left.r, left.g) << size;  // brown sides
    EXPECT_GT(right.r, right.g) << size;
    EXPECT_GT(left.r + left.g + left.b, right.r + right.g + right.b) << size;  // the left side lighter
    EXPECT_GT(left_band.g, left_band.r) << size;  // green band under the top
    EXPECT_LT(left_band.g, top.g) << size;        // darker than the top
  }
}

}  // namespace
}  // namespace arvolet::shell
