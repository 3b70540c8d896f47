/*
 * Moves the main window between a framed rectangle and a borderless one over its monitor,
 * following the core's windowed flag. The order matters: the old rectangle is read and saved
 * before the frame, position or size changes, since afterwards the window would report the
 * monitor's. On the way back nothing is read, so the stored rectangle survives to be restored.
 */
#include "rk-app/shell/window_mode.h"

#include "rk-app-core/settings/settings_file.h"
#include "rk-app/shell/app.h"
#include "rk-app/shell/event_dispatch.h"
#include "rk-app/shell/overlay_schedule.h"
#include "rk-app/shell/window_geometry.h"

namespace rk::app {

namespace {

constexpr std::uint32_t kDefaultWidth = 1280;
constexpr std::uint32_t kDefaultHeight = 800;

}  // namespace

void apply_window_mode(App& app) {
  if (!app.main_window) return;
  MainWindow& window = *app.main_window;
  AppCore& core = app.core;
  const bool windowed = core.windowed;

  if (!windowed) {
    // Entering quick full screen: the windowed rectangle is kept to come back to.
    const auto position = window.outer_position();
    const auto [width, height] = window.inner_size();
    if (position && width != 0 && height != 0) {
      core.settings.window = WindowGeometry{position->first, position->second, width, height};
    }
  }
  // The file is written right below, so a delayed save still waiting would only repeat it.
  core.settings_save_at.reset();
  core.save_settings_file();
  window.set_decorated(windowed);
  // The windowed toolbar and menu bar leave with the window frame, before the new size renders.
  take_down_overlay_when_not_due(app);

  std::optional<std::pair<std::uint32_t, std::uint32_t>> applied;
  if (windowed) {
    const auto& saved = core.settings.window;
    if (saved && geometry_usable(*saved, window.monitors())) {
      applied = window.request_inner_size(saved->w, saved->h);
      window.set_outer_position(saved->x, saved->y);
    } else {
      applied = window.request_inner_size(kDefaultWidth, kDefaultHeight);
    }
  } else {
    const auto monitor = window.monitor();
    window.set_outer_position(monitor ? monitor->x : 0, monitor ? monitor->y : 0);
    if (monitor) applied = window.request_inner_size(monitor->width, monitor->height);
  }
  // Stays empty when no request returned a size, for example in full screen with no monitor known;
  // no resize is handled here then.
  if (applied) on_main_window_resized(app, applied->first, applied->second);
}

}  // namespace rk::app
