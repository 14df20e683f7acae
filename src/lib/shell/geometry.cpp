/*
 * Sorts a pointer position into a window's resize zones by comparing it with bands along the four
 * sides. Corners are tested before plain sides, because a point in a corner zone also lies in a
 * side band.
 */
#include "lib/shell/geometry.h"

namespace arvolet::shell {

Edge edge_at(double x, double y, int width, int height, int border) {
  if (x < 0 || y < 0 || x >= width || y >= height) return Edge::None;
  const double corner = border * 2.0;
  bool left = x < border, right = x >= width - border, top = y < border, bottom = y >= height - border;
  bool near_left = x < corner, near_right = x >= width - corner;
  bool near_top = y < corner, near_bottom = y >= height - corner;
  // In a 100 × 100 window with border 5, (8, 2) is in the top band and within 10 of the left side:
  // NorthWest. (8, 8) is in no side band and gives None.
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

}  // namespace arvolet::shell
