#pragma once
// Where a dialog window opens: centred over the main window and kept inside the whole rectangle
// of the main window's monitor (not its work area), in physical pixels. Pure.
//
//   auto [x, y] = dialog_position(main_geometry, 450, 172);

#include <cstdint>
#include <optional>
#include <utility>

namespace rk::app {

// What the placement needs of the main window.
struct MainWindowGeometry {
  // The outer corner and outer size, physical pixels, and the scale factor.
  double x = 0, y = 0, width = 0, height = 0;
  double scale = 1;
  // The monitor that holds the window: its origin ((0, 0) when it cannot be read) and its size
  // (none when it cannot be read: the dialog is then only centred).
  double monitor_x = 0, monitor_y = 0;
  std::optional<std::pair<double, double>> monitor_size{};
};

// The dialog's outer corner: on each axis the monitor's edge when the scaled dialog is at least
// as large as the monitor, else the centred position clamped into the monitor; rounded half away
// from zero to 32 bits (saturating, NaN as 0).
// `width` x `height` is the dialog's logical inner size.
std::pair<std::int32_t, std::int32_t> dialog_position(const MainWindowGeometry& main, double width,
                                                      double height);

// Rounds half away from zero into 32 bits: saturating at the ends, NaN as 0.
std::int32_t round_to_i32(double value);

}  // namespace rk::app
