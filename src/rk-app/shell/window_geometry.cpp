/*
 * Checks a remembered window rectangle against the attached monitors, sizes the strip above the
 * picture, and records the window's rectangle for a delayed save. Tracking puts the rectangle in
 * the settings and sets a deadline in the core's settings_save_at; flushing clears that deadline
 * and writes at once. An empty deadline means that no save is waiting.
 */
#include "rk-app/shell/window_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rk-app-core/settings/settings_file.h"
#include "rk-app/overlay/toolbar.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/drawn_menus.h"

namespace rk::app {

namespace {

constexpr std::int64_t kMinOverlapX = 200;
constexpr std::int64_t kMinOverlapY = 80;
constexpr std::chrono::milliseconds kGeometrySaveDelay{500};

// Adding in 64 bits keeps the sum from wrapping: 2147483637 + 4000000000 is cut to 2147483647, so
// such a span counts as 10 long.
std::int64_t saturating_end(std::int32_t start, std::uint32_t length) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  return std::min<std::int64_t>(std::int64_t{start} + length, kMax);
}

// Spans that lie apart give a negative result: 3000..3800 against 0..1920 is 1920 - 3000 = -1080,
// which fails either minimum.
std::int64_t overlap(std::int32_t a, std::uint32_t a_len, std::int32_t b, std::uint32_t b_len) {
  return std::min(saturating_end(a, a_len), saturating_end(b, b_len)) -
         std::max<std::int64_t>(a, b);
}

}  // namespace

bool geometry_usable(const WindowGeometry& saved, std::span<const platform::DisplayRect> monitors) {
  return std::any_of(monitors.begin(), monitors.end(), [&](const platform::DisplayRect& m) {
    return overlap(saved.x, saved.w, m.x, m.width) >= kMinOverlapX &&
           overlap(saved.y, saved.h, m.y, m.height) >= kMinOverlapY;
  });
}

std::uint32_t toolbar_inset_for(float scale, bool windowed, bool show_toolbar) {
  if (!windowed) return 0;
  const float band = kMenuBarHeight + (show_toolbar ? kToolbarHeight : 0.0f);
  const double inset = std::round(static_cast<double>(scale) * band);
  // The negated test also catches NaN, which must not reach the integer cast below.
  if (!(inset > 0)) return 0;
  if (inset >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(inset);
}

void track_window_geometry(App& app) {
  if (!app.core.windowed || !app.main_window) return;
  const auto position = app.main_window->outer_position();
  if (!position) return;
  const auto [width, height] = app.main_window->inner_size();
  if (width == 0 || height == 0) return;
  const WindowGeometry now{position->first, position->second, width, height};
  // An unchanged rectangle must leave the deadline alone, or repeated calls would keep pushing the
  // save back.
  if (app.core.settings.window == now) return;
  app.core.settings.window = now;
  app.core.settings_save_at = app.core.frame_time + kGeometrySaveDelay;
}

void flush_armed_settings_save(App& app) {
  if (!app.core.settings_save_at) return;
  app.core.settings_save_at.reset();
  app.core.save_settings_file();
}

}  // namespace rk::app
