// Pure pieces of the window: where a press on the undecorated window resizes
// it, and the window icon's pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace arvolet::shell {

// The side or corner of the window under the pointer.
enum class Edge { None, North, South, East, West, NorthWest, NorthEast, SouthWest, SouthEast };

// Which edge the point (x, y) of a width × height window lies on when the
// resize border is `border` pixels wide; corners take `border` * 2 along each
// side so they are easy to catch. Pure; any thread.
Edge edge_at(double x, double y, int width, int height, int border);

// One square image of the window icon: `size` × `size` pixels, RGBA, rows top
// to bottom, not premultiplied.
struct IconImage {
  int size = 0;
  std::vector<std::uint8_t> rgba;
};

}  // namespace arvolet::shell
