#include "rk-app/shell/desktop_theme.h"

#include "rk-app/shell/app.h"

namespace rk::app {

bool desktop_prefers_dark(const platform::DesktopAppearance& appearance) {
  if (!appearance.color_scheme) return true;
  return *appearance.color_scheme == platform::ColorScheme::PreferDark;
}

void read_desktop_look(App& app) {
  DesktopLook& look = app.desktop;
  look.now =
      look.read ? look.read() : platform::read_desktop_appearance({.bus_address = app.desktop_bus});
  app.accent.dark.reset();
}

void follow_desktop_change(App& app) {
  if (!app.desktop.changed->exchange(false)) return;
  read_desktop_look(app);
  const bool dark = desktop_prefers_dark(app.desktop.now);
  if (dark == app.core.os_dark) return;
  app.core.handle_event(event::ThemeChanged{dark});
  app.overlay_needs_redraw = true;
  if (app.main_window) app.main_window->request_redraw();
}

void start_desktop_watch(App& app, std::function<void()> wake) {
  auto watcher =
      std::make_unique<platform::AppearanceWatcher>(platform::AppearanceOptions{app.desktop_bus});
  const bool started = watcher->start([changed = app.desktop.changed, wake = std::move(wake)] {
    changed->store(true);
    wake();
  });
  if (started) app.desktop.watcher = std::move(watcher);
}

}  // namespace rk::app
