#include "rk-app/shell/os_accent.h"

#include <gtest/gtest.h>

#include "rk-app/shell/desktop_theme.h"
#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/shell_test_support.h"
#include "rk-ui/palette.h"

namespace rk::app {
namespace {

using testing::ShellRig;

// A desktop whose accent the test sets, counting how often it is read.
struct FakeDesktop {
  std::optional<platform::AccentColour> accent;
  int reads = 0;
};

void use_desktop(App& app, FakeDesktop& desktop) {
  app.desktop.read = [&desktop] {
    ++desktop.reads;
    return platform::DesktopAppearance{std::nullopt, desktop.accent};
  };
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

TEST(OsAccent, TheDesktopIsReadAgainOnlyWhenItAnnouncedAChange) {
  ShellRig rig;
  App& app = rig.app;
  FakeDesktop desktop{platform::AccentColour{200, 30, 90}};
  use_desktop(app, desktop);
  read_desktop_look(app);  // as the window's creation does
  app.core.dark = true;
  apply_os_accent(app);
  apply_os_accent(app);
  EXPECT_EQ(desktop.reads, 1);
  EXPECT_EQ(ui::ui_accent(), ui::readable_accent(ui::Colour::rgb(200, 30, 90), true));
  EXPECT_TRUE(app.overlay_needs_redraw);

  // The portal announces a new accent: the next idle pass reads it.
  desktop.accent = platform::AccentColour{20, 160, 60};
  app.desktop.changed->store(true);
  about_to_wait(app);
  EXPECT_EQ(desktop.reads, 2);
  EXPECT_EQ(ui::ui_accent(), ui::readable_accent(ui::Colour::rgb(20, 160, 60), true));
  about_to_wait(app);
  EXPECT_EQ(desktop.reads, 2);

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
  EXPECT_EQ(desktop.reads, 2);

  // A desktop that no longer has an accent: the brand colour.
  app.core.settings.accent_source = AccentSource::System;
  desktop.accent.reset();
  app.desktop.changed->store(true);
  about_to_wait(app);
  EXPECT_EQ(ui::ui_accent(), ui::kBrandAccent);
  ui::set_ui_accent(std::nullopt);
}

}  // namespace
}  // namespace rk::app
