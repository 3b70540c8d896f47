/*
 * Picks the accent colour for the chosen source and gives it to the UI kit. The inputs of the last
 * computation are kept in app.accent, so repeated calls cost only a comparison until one of them
 * differs.
 */
#include "rk-app/shell/os_accent.h"

#include "rk-app/shell/app.h"
#include "rk-ui/palette.h"

namespace rk::app {

ui::Colour accent_for(AccentSource source, const Rgb& custom, bool dark,
                      const std::optional<platform::AccentColour>& desktop) {
  switch (source) {
    case AccentSource::System:
      if (!desktop) return ui::kBrandAccent;
      return ui::readable_accent(ui::Colour::rgb(desktop->r, desktop->g, desktop->b), dark);
    case AccentSource::Custom:
      return ui::readable_accent(ui::Colour::rgb(custom[0], custom[1], custom[2]), dark);
    case AccentSource::Brand:
      break;
  }
  return ui::kBrandAccent;
}

void apply_os_accent(App& app) {
  AccentState& state = app.accent;
  const bool dark = app.core.dark;
  const AccentSource source = app.core.settings.accent_source;
  const Rgb custom = app.core.settings.accent_custom;
  // The desktop's accent is not compared here, so a new reading takes effect only once state.dark
  // has been reset.
  if (state.dark == dark && state.source == source && state.custom == custom) return;
  state.dark = dark;
  state.source = source;
  state.custom = custom;

  ui::set_ui_accent(accent_for(source, custom, dark, app.desktop.now.accent));
  app.overlay_needs_redraw = true;
  if (app.main_window) app.main_window->request_redraw();
}

}  // namespace rk::app
