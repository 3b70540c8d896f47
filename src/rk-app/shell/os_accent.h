#pragma once
// The GUI's accent colour, from Settings `accent_source`: the desktop's accent (the XDG desktop
// portal's appearance settings, as last read: desktop_theme.h), the user's own colour (both made
// readable on the theme), or the brand colour #FF4915 as it stands. The desktop's accent falls
// back to the brand colour when there is no portal or it has no accent.
//
//   apply_os_accent(app);            // window creation and every idle pass
//
// apply_os_accent does real work only when the theme, the source or the custom colour changed,
// or when the desktop's appearance was read again (which invalidates the cache). Main thread.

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
};

// The accent for a source: the desktop's (when it has one) and the custom colour readable on
// the theme, the brand colour unadjusted.
ui::Colour accent_for(AccentSource source, const Rgb& custom, bool dark,
                      const std::optional<platform::AccentColour>& desktop);

void apply_os_accent(App& app);

}  // namespace rk::app
