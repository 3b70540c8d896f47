#pragma once
// The desktop's appearance as the viewer follows it: the XDG desktop portal's light or dark
// preference goes to the core's theme event (which the System appearance follows), and its
// accent colour to the accent (os_accent.h).
//
//   start_desktop_watch(app);      // once the loop exists: the portal is read, each answer wakes
//   it take_desktop_readings(app);    // window creation: what has come in so far, never waiting
//   follow_desktop_change(app);    // every idle pass: a changed preference to the core
//
// The portal is asked on the watcher's thread only (rk-platform's desktop_appearance.h), which
// hands each reading over a channel and wakes the loop: the window never waits for the portal,
// and the System appearance keeps the viewer's own dark look until a portal asks for light.
// Everything else runs on the main thread.

#include <memory>

#include "rk-platform/channel.h"
#include "rk-platform/desktop_appearance.h"

namespace rk::app {

struct App;

struct DesktopLook {
  // The desktop's appearance as last read; neither setting is known before the portal answers.
  platform::DesktopAppearance now;
  // The watcher's readings, sent from its thread, taken on the main thread.
  platform::Channel<platform::DesktopAppearance> readings =
      platform::Channel<platform::DesktopAppearance>::unbounded();
  // Last: it goes first, and nothing is sent any more.
  std::unique_ptr<platform::AppearanceWatcher> watcher;
};

// Dark unless the desktop asks for light: a desktop without a preference, no portal and a portal
// that has not answered yet leave the viewer's own dark look.
bool desktop_prefers_dark(const platform::DesktopAppearance& appearance);

// Takes the readings that have come in into app.desktop.now, without waiting; true when there
// was one (the accent is then computed again).
bool take_desktop_readings(App& app);

// When a reading came in: hands a changed light or dark preference to the core's theme event.
void follow_desktop_change(App& app);

// Watches the portal on the App's desktop bus; each reading wakes the loop (app.wake).
void start_desktop_watch(App& app);

}  // namespace rk::app
