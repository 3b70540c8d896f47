// The desktop's light or dark preference as the running viewer follows it: read from a stand-in
// portal on a message bus of the test's own, watched by the real watcher, and handed to the core
// by the idle pass once the portal announces a change.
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

TEST(DesktopTheme, OnlyADarkPreferenceOrNoPortalKeepsTheDarkLook) {
  const struct {
    std::optional<ColorScheme> scheme;
    bool dark;
  } cases[] = {{std::nullopt, true},
               {ColorScheme::PreferDark, true},
               {ColorScheme::PreferLight, false},
               {ColorScheme::NoPreference, false}};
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
  start_desktop_watch(app, [tx = wakes.sender]() mutable { tx.send(1); });
  ASSERT_TRUE(app.desktop.watcher) << "the watcher did not start";

  // The user switches the desktop to light: the loop is woken, its idle pass follows.
  portal.change_color_scheme(2);
  ASSERT_EQ(wakes.receiver.recv(), 1);
  about_to_wait(app);
  EXPECT_FALSE(core.os_dark);
  EXPECT_FALSE(core.dark);
  EXPECT_EQ(background(), (std::vector<std::uint8_t>{240, 241, 245}));
  EXPECT_EQ(app.accent.dark, false);  // the accent was made for the light theme

  // And back to dark.
  portal.change_color_scheme(1);
  ASSERT_EQ(wakes.receiver.recv(), 1);
  about_to_wait(app);
  EXPECT_TRUE(core.os_dark);
  EXPECT_TRUE(core.dark);
  EXPECT_EQ(background(), (std::vector<std::uint8_t>{10, 10, 12}));

  // A stored Dark appearance does not follow the desktop.
  core.settings.appearance_mode = AppearanceMode::Dark;
  portal.change_color_scheme(2);
  ASSERT_EQ(wakes.receiver.recv(), 1);
  about_to_wait(app);
  EXPECT_FALSE(core.os_dark);
  EXPECT_TRUE(core.dark);
}

}  // namespace
}  // namespace rk::app
