#include "rk-app/shell/os_accent.h"

#include <gtest/gtest.h>

#include "rk-app/shell/desktop_theme.h"
#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/shell_test_support.h"
#include "rk-ui/palette.h"

namespace rk::app {
namespace {

using testing::ShellRig;

// The desktop's accent as the watcher hands it over (here the test), and the accents the UI kit
// was given, one a computation.
void desktop_reads(App& app, std::optional<platform::AccentColour> accent) {
  app.desktop.readings.sender.send(platform::DesktopAppearance{std::nullopt, accent});
}

TEST(OsAccent, TheBrandColourStandsAsItIsAndTheOthersAreMadeReadable) {
  const Rgb custom = {0, 120, 212};
  const platform::AccentColour desktop{250, 250, 240};  // near white: adjusted on a light theme
  for (const bool dark : {true, false}) {
    EXPECT_EQ(accent_for(AccentSource::Brand, custom, dark, desktop), ui::kBrandAccent);
    EXPECT_EQ(accent_for(AccentSource::Custom, custom, dark, desktop),
              ui::readable_accent(ui::Colour::rgb(0, 120, 212), dark));
    EXPECT_EQ(accent_for(AccentSource::System, custom, dark, desktop),
              ui::readable_accent(ui::Colour::rgb(250, 250, 240), dark));
    EXPECT_EQ(accent_for(AccentSource::System, custom, dark, std::nullopt), ui::kBrandAccent);
  }
  EXPECT_NE(accent_for(AccentSource::System, custom, false, desktop),
            ui::Colour::rgb(250, 250, 240));
}

// The accent is computed again only when something it follows changed: the theme, the source,
// the custom colour, or a new reading of the desktop.
TEST(OsAccent, ANewReadingOfTheDesktopGivesItsAccent) {
  ShellRig rig;
  App& app = rig.app;
  desktop_reads(app, platform::AccentColour{200, 30, 90});
  take_desktop_readings(app);  // as the window's creation does
  app.core.dark = true;
  apply_os_accent(app);
  EXPECT_EQ(ui::ui_accent(), ui::readable_accent(ui::Colour::rgb(200, 30, 90), true));
  EXPECT_TRUE(app.overlay_needs_redraw);
  app.overlay_needs_redraw = false;
  apply_os_accent(app);
  EXPECT_FALSE(app.overlay_needs_redraw) << "nothing changed, nothing computed";

  // The portal announced a new accent and the watcher read it: the next idle pass gives it.
  desktop_reads(app, platform::AccentColour{20, 160, 60});
  about_to_wait(app);
  EXPECT_EQ(ui::ui_accent(), ui::readable_accent(ui::Colour::rgb(20, 160, 60), true));

  // A theme switch recomputes from what was read; a custom or brand source does not use it.
  app.core.dark = false;
  apply_os_accent(app);
  EXPECT_EQ(ui::ui_accent(), ui::readable_accent(ui::Colour::rgb(20, 160, 60), false));
  app.core.settings.accent_source = AccentSource::Custom;
  apply_os_accent(app);
  EXPECT_EQ(ui::ui_accent(), ui::readable_accent(ui::Colour::rgb(0, 120, 212), false));
  app.core.settings.accent_custom = {90, 90, 90};
  apply_os_accent(app);
  EXPECT_EQ(ui::ui_accent(), ui::readable_accent(ui::Colour::rgb(90, 90, 90), false));
  app.core.settings.accent_source = AccentSource::Brand;
  apply_os_accent(app);
  EXPECT_EQ(ui::ui_accent(), ui::kBrandAccent);

  // A desktop that no longer has an accent: the brand colour.
  app.core.settings.accent_source = AccentSource::System;
  desktop_reads(app, std::nullopt);
  about_to_wait(app);
  EXPECT_EQ(ui::ui_accent(), ui::kBrandAccent);
  ui::set_ui_accent(std::nullopt);
}

}  // namespace
}  // namespace rk::app
