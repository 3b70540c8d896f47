#pragma once
// The GUI's accent colour, from Settings `accent_source`: the desktop's accent (the XDG desktop
// portal's appearance settings), the user's own colour (both made readable on the theme), or
// the brand colour #FF4915 as it stands. The desktop's accent falls back to the brand colour
// when there is no portal or it has no accent.
//
//   start_accent_watch(app, wake);   // once the loop exists: portal changes wake it
//   apply_os_accent(app);            // window creation and every idle pass
//
// apply_os_accent does real work only when the theme, the source or the custom colour changed,
// or when the portal announced a change (the watcher's thread only sets `changed` and wakes the
// loop; the idle work takes the flag and invalidates the cache). Main thread otherwise.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "rk-app-core/settings/settings.h"
#include "rk-platform/desktop_appearance.h"
#include "rk-ui/colour.h"

namespace rk::app {

struct App;

struct AccentState {
  // What the stored accent was computed from; `dark` none: nothing computed yet.
  std::optional<bool> dark;
  AccentSource source = AccentSource::System;
  Rgb custom{};
  // Set from the watcher's thread when the desktop's appearance changed.
  std::shared_ptr<std::atomic<bool>> changed = std::make_shared<std::atomic<bool>>(false);
  // The desktop's accent, read anew when needed (the portal by default).
  std::function<std::optional<platform::AccentColour>()> read_desktop_accent = [] {
    return platform::read_desktop_appearance().accent;
  };
  std::unique_ptr<platform::AppearanceWatcher> watcher;
};

// The accent for a source: the desktop's (when it has one) and the custom colour readable on
// the theme, the brand colour unadjusted.
ui::Colour accent_for(AccentSource source, const Rgb& custom, bool dark,
                      const std::optional<platform::AccentColour>& desktop);

void apply_os_accent(App& app);

// Takes the watcher's flag; when it was set, the next apply_os_accent reads the desktop again.
void take_accent_change(App& app);

// Watches the portal for appearance changes; each one sets the flag and calls wake.
void start_accent_watch(App& app, std::function<void()> wake);

}  // namespace rk::app
