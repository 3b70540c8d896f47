// The desktop's light or dark preference as the running viewer follows it: read from a stand-in
// portal on a message bus of the test's own by the real watcher, and handed to the core by the
// idle pass once a reading came in.
#include "rk-app/shell/desktop_theme.h"

#include <gtest/gtest.h>

#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/shell_test_support.h"
#include "rk-platform/test_portal_settings.h"

namespace rk::app {
namespace {

using platform::ColorScheme;
using platform::testing::PortalSettingsStandIn;
using platform::testing::PrivateSessionBus;
using platform::testing::ScratchFolder;
using testing::RenderOp;
using testing::ShellRig;

TEST(DesktopTheme, OnlyALightPreferenceGivesTheLightLook) {
  const struct {
    std::optional<ColorScheme> scheme;
    bool dark;
  } cases[] = {{std::nullopt, true},
               {ColorScheme::PreferDark, true},
               {ColorScheme::PreferLight, false},
               {ColorScheme::NoPreference, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_prefers_dark({c.scheme, std::nullopt}), c.dark)
        << (c.scheme ? int(*c.scheme) : -1);
  }
}

class DesktopThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    rig_.app.desktop_bus = bus_.address();
  }

  // The background the renderer was last given.
  std::vector<std::uint8_t> background() const {
    const auto call = rig_.host->last(RenderOp::SetBackground);
    return call ? call->pixels : std::vector<std::uint8_t>{};
  }

  ScratchFolder scratch_{"desktop-theme"};
  PrivateSessionBus bus_{scratch_.path()};
  ShellRig rig_;
};

TEST_F(DesktopThemeTest, TheDesktopsSwitchesReachTheCoreAtTheNextIdlePass) {
  PortalSettingsStandIn portal(bus_.address(), 1);
  ASSERT_TRUE(portal.ready());
  App& app = rig_.app;
  AppCore& core = app.core;
  ASSERT_EQ(core.settings.appearance_mode, AppearanceMode::System);
  auto wakes = platform::Channel<int>::unbounded();
  app.wake = [tx = wakes.sender]() mutable { tx.send(1); };
  start_desktop_watch(app);
  ASSERT_TRUE(app.desktop.watcher) << "the watcher did not start";
  // Its first reading: dark, as the core already is.
  ASSERT_EQ(wakes.receiver.recv(), 1);
  about_to_wait(app);
  EXPECT_TRUE(core.os_dark);
  EXPECT_EQ(app.desktop.now.color_scheme, ColorScheme::PreferDark);

  // The user switches the desktop: the loop is woken and its idle pass follows, which a stored
  // Light or Dark appearance does not; a desktop without a preference keeps the dark look.
  const std::vector<std::uint8_t> dark_background = {10, 10, 12};
  const std::vector<std::uint8_t> light_background = {240, 241, 245};
  const struct {
    const char* what;
    AppearanceMode mode;
    std::uint32_t scheme;
    bool os_dark;
    bool dark;
  } steps[] = {
      {"to light", AppearanceMode::System, 2, false, false},
      {"back to dark", AppearanceMode::System, 1, true, true},
      {"to light under a stored Dark", AppearanceMode::Dark, 2, false, true},
      {"to no preference", AppearanceMode::System, 0, true, true},
  };
  for (const auto& step : steps) {
    core.settings.appearance_mode = step.mode;
    portal.change_color_scheme(step.scheme);
    ASSERT_EQ(wakes.receiver.recv(), 1) << step.what;
    about_to_wait(app);
    EXPECT_EQ(core.os_dark, step.os_dark) << step.what;
    EXPECT_EQ(core.dark, step.dark) << step.what;
    EXPECT_EQ(background(), step.dark ? dark_background : light_background) << step.what;
    EXPECT_EQ(app.accent.dark, step.dark) << step.what << ": the accent made for the theme";
  }
}

}  // namespace
}  // namespace rk::app
