#pragma once
// The desktop's appearance as the viewer follows it: the XDG desktop portal's light or dark
// preference goes to the core's theme event (which the System appearance follows), and its
// accent colour to the accent (os_accent.h).
//
//   read_desktop_look(app);                  // window creation: before the first picture
//   core.handle_event(event::ThemeChanged{desktop_prefers_dark(app.desktop.now)});
//   start_desktop_watch(app, wake);          // once the loop exists: portal changes wake it
//   follow_desktop_change(app);              // every idle pass: reads again after a change
//
// The watcher's thread only sets `changed` and wakes the loop; everything else runs on the main
// thread.

#include <atomic>
#include <functional>
#include <memory>

#include "rk-platform/desktop_appearance.h"

namespace rk::app {

struct App;

struct DesktopLook {
  // The desktop's appearance as last read: at window creation and after each change announced.
  platform::DesktopAppearance now;
  // Set from the watcher's thread when the portal announced a change.
  std::shared_ptr<std::atomic<bool>> changed = std::make_shared<std::atomic<bool>>(false);
  // How the appearance is read; none: the portal on the App's desktop bus.
  std::function<platform::DesktopAppearance()> read;
  std::unique_ptr<platform::AppearanceWatcher> watcher;
};

// Dark unless the desktop asks for light. A desktop without a preference looks light (what its
// own applications show then); without a portal the viewer's own dark look stays.
bool desktop_prefers_dark(const platform::DesktopAppearance& appearance);

// Reads the desktop's appearance into app.desktop.now; the accent is computed again.
void read_desktop_look(App& app);

// When the portal announced a change: reads it, and hands a changed light or dark preference
// to the core's theme event.
void follow_desktop_change(App& app);

// Watches the portal on the App's desktop bus; each change sets the flag and calls wake.
void start_desktop_watch(App& app, std::function<void()> wake);

}  // namespace rk::app
