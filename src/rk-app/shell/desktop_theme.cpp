/*
 * Moves appearance readings from the watcher's thread to the core: the callback sends and wakes, a
 * drain keeps the newest, and only a changed preference goes on as an event.
 */
#include "rk-app/shell/desktop_theme.h"

#include "rk-app/shell/app.h"

namespace rk::app {

bool desktop_prefers_dark(const platform::DesktopAppearance& appearance) {
  return appearance.color_scheme != platform::ColorScheme::PreferLight;
}

bool take_desktop_readings(App& app) {
  DesktopLook& look = app.desktop;
  bool taken = false;
  // Several readings may be queued; the last wins, so light then dark in one pass leaves dark.
  while (auto reading = look.readings.receiver.try_recv()) {
    look.now = *reading;
    taken = true;
  }
  if (taken) app.accent.dark.reset();
  return taken;
}

void follow_desktop_change(App& app) {
  if (!take_desktop_readings(app)) return;
  const bool dark = desktop_prefers_dark(app.desktop.now);
  if (dark == app.core.os_dark) return;
  app.core.handle_event(event::ThemeChanged{dark});
  app.overlay_needs_redraw = true;
  if (app.main_window) app.main_window->request_redraw();
}

void start_desktop_watch(App& app) {
  auto watcher =
      std::make_unique<platform::AppearanceWatcher>(platform::AppearanceOptions{app.desktop_bus});
  const bool started = watcher->start([readings = app.desktop.readings.sender, wake = app.wake](
                                          const platform::DesktopAppearance& now) mutable {
    // Sent before the wake, so the woken loop finds the reading already queued.
    readings.send(now);
    if (wake) wake();
  });
  if (started) app.desktop.watcher = std::move(watcher);
}

}  // namespace rk::app
