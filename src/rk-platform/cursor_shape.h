#pragma once
// The pointer shapes the program shows over its windows. Shapes the system has no picture for
// show their nearest kin: X11's cursor font has no open or closed hand, so grab and grabbing both
// show the four-way move arrows.
//
// Main thread only, while an EventLoop exists; the shape applies to the program's windows.

#include <cstdint>

namespace rk::platform {

enum class CursorShape : std::uint8_t {
  Arrow,
  Grab,
  Grabbing,
  PointingHand,
  ResizeEastWest,
  ResizeNorthSouth,
  Text,
  NotAllowed,
};

void set_cursor_shape(CursorShape shape);

}  // namespace rk::platform
