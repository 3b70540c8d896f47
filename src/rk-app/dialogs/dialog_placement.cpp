/*
 * Turns the main window's geometry and a dialog's logical size into the dialog's corner in
 * physical pixels. dialog_position scales the size first, then places x and y independently with
 * the same one-axis rule, and rounds only the final results.
 */
#include "rk-app/dialogs/dialog_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rk::app {

namespace {

// One axis: centred over the main window, inside [origin, origin + extent - size].
double place_axis(double main_origin, double main_extent, double size, double monitor_origin,
                  std::optional<double> monitor_extent) {
  const double centred = main_origin + (main_extent - size) * 0.5;
  if (!monitor_extent) return centred;
  // Must come before the clamp: a larger dialog would make the upper limit fall below the
  // monitor's origin.
  if (size >= *monitor_extent) return monitor_origin;
  return std::min(std::max(centred, monitor_origin), monitor_origin + *monitor_extent - size);
}

}  // namespace

std::int32_t round_to_i32(double value) {
  // NaN fails both range comparisons below, so it would otherwise reach the cast, which is
  // undefined for it.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);  // half away from zero
  constexpr double kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kMax = std::numeric_limits<std::int32_t>::max();
  // Both limits are exact as doubles, and the cast is undefined for values outside them.
  if (rounded <= kMin) return std::numeric_limits<std::int32_t>::min();
  if (rounded >= kMax) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(rounded);
}

std::pair<std::int32_t, std::int32_t> dialog_position(const MainWindowGeometry& in, double width,
                                                      double height) {
  const double w = width * in.scale;
  const double h = height * in.scale;
  std::optional<double> monitor_w, monitor_h;
  if (in.monitor_size) {
    monitor_w = in.monitor_size->first;
    monitor_h = in.monitor_size->second;
  }
  const double x = place_axis(in.x, in.width, w, in.monitor_x, monitor_w);
  const double y = place_axis(in.y, in.height, h, in.monitor_y, monitor_h);
  return {round_to_i32(x), round_to_i32(y)};
}

}  // namespace rk::app
