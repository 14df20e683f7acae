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

}  // namespace
}  // namespace arvolet::shell
