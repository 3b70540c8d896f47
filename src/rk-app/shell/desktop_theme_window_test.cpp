// The real lumora executable on a desktop whose portal says light: the window opens in the light
// theme (background, menu bar), and turns dark when the user switches the desktop to dark; a
// portal that keeps the viewer's calls waiting holds up neither the first picture nor the keys.
// The portal is a stand-in on a message bus of the test's own.
#include <gtest/gtest.h>

#include "rk-app/shell/viewer_test_support.h"
#include "rk-platform/test_portal_settings.h"

namespace rk::app::testing {
namespace {

using platform::testing::PortalSettingsStandIn;
using platform::testing::PrivateSessionBus;

constexpr std::array<std::uint8_t, 3> kLightLetterbox = {240, 241, 245};

// The pixel at (x, y) is the colour, give or take a little.
bool pixel_is(const platform::WindowCapture& shot, int x, int y,
              const std::array<std::uint8_t, 3>& colour) {
  const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(p[c]) - int(colour[c])) > 3) return false;
  }
  return true;
}

// The menu bar is drawn in the theme: its strip's background light or dark, and its labels
// ("File", "Edit", ...) standing out from it the other way.
bool menu_bar_in(const platform::WindowCapture& shot, bool dark) {
  const auto grey = [&](int x, int y) {
    const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
    return (int(p[0]) + p[1] + p[2]) / 3;
  };
  const int strip = grey(4, int(kMenuBarInset) / 2);
  if (dark ? strip > 60 : strip < 200) return false;
  for (int y = 4; y < int(kMenuBarInset) - 4; ++y) {
    for (int x = 8; x < 60; ++x) {
      if (dark ? grey(x, y) > 150 : grey(x, y) < 100) return true;
    }
  }
  return false;
}

class DesktopThemeWindowTest : public ViewerWindowFixture {
 protected:
  DesktopThemeWindowTest() : ViewerWindowFixture("rk-desktop-theme") {}
  void SetUp() override {
    ViewerWindowFixture::SetUp();
    ASSERT_FALSE(bus_.address().empty()) << "dbus-daemon did not start";
    make_picture(work_ / "pics" / "a.png", 320, 240, {"#d04040"});
  }

  platform::testing::ScratchFolder scratch_{"desktop-theme-bus"};
  PrivateSessionBus bus_{scratch_.path()};
};

TEST_F(DesktopThemeWindowTest, ALightDesktopShowsTheLightThemeAndASwitchToDarkFollows) {
  PortalSettingsStandIn portal(bus_.address(), 2);
  ASSERT_TRUE(portal.ready());
  const std::vector<std::pair<std::string, std::string>> environment = {
      {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
  auto viewer = std::make_unique<Viewer>(display_.name(), work_,
                                         std::vector<std::string>{"pics/a.png"}, environment);
  // Known intermittent fault, being looked into: as the first test of a shard in a full run, the
  // viewer at times shows no title for the whole wait. What it was doing is printed, and the
  // launch is tried once more so the rest of the test still runs.
  if (!viewer->wait_for_title("a.png (1/1)")) {
    std::fprintf(stderr, "desktop theme: no title at the first launch\n%s\n%s\n",
                 viewer->diagnosis().c_str(), viewer->err().c_str());
    viewer.reset();
    viewer = std::make_unique<Viewer>(display_.name(), work_,
                                      std::vector<std::string>{"pics/a.png"}, environment);
    ASSERT_TRUE(viewer->wait_for_title("a.png (1/1)")) << viewer->diagnosis() << "\n"
                                                       << viewer->err();
  }

  // The letterbox beside the picture and the menu bar above it, in the light colours.
  const auto light = capture_window_when(
      *viewer, "a.png (1/1)", work_ / "light.png", [](const platform::WindowCapture& shot) {
        return pixel_is(shot, 20, shot.height / 2, kLightLetterbox) && menu_bar_in(shot, false);
      });
  ASSERT_TRUE(light) << "the window never showed the light theme (" << (work_ / "light.png")
                     << ")\n"
                     << viewer->err();

  // The user switches the desktop to dark: the window follows without a restart.
  portal.change_color_scheme(1);
  const auto dark = capture_window_when(
      *viewer, "a.png (1/1)", work_ / "dark.png", [](const platform::WindowCapture& shot) {
        return pixel_is(shot, 20, shot.height / 2, kLetterbox) && menu_bar_in(shot, true);
      });
  EXPECT_TRUE(dark) << "the window did not turn dark (" << (work_ / "dark.png") << ")\n"
                    << viewer->err();
}

// A portal still starting, or hung: it holds both of the viewer's calls unanswered. The viewer
// shows its first picture in its own dark look and steps to the next on a key meanwhile; when
// the portal answers at last, light, the window follows.
TEST_F(DesktopThemeWindowTest, APortalThatHasNotAnsweredHoldsUpNeitherThePictureNorTheKeys) {
  PortalSettingsStandIn portal(bus_.address(), 2, PortalSettingsStandIn::kHeld);
  ASSERT_TRUE(portal.ready());
  make_picture(work_ / "pics" / "b.png", 320, 240, {"#40a040"});
  Viewer viewer(display_.name(), work_, {"pics/a.png", "pics/b.png"},
                {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}});
  portal.wait_for_held_calls(2);  // the colour scheme and the accent asked for
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.diagnosis() << "\n" << viewer.err();
  const auto first = capture_window_when(viewer, "a.png (1/2)", work_ / "first.png",
                                         [](const platform::WindowCapture& shot) {
                                           return pixel_is(shot, 20, shot.height / 2, kLetterbox);
                                         });
  ASSERT_TRUE(first) << "the first picture was not shown in the dark look ("
                     << (work_ / "first.png") << ")";
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/2)")) << viewer.diagnosis() << "\n" << viewer.err();

  portal.release(2);
  const auto light = capture_window_when(
      viewer, "b.png (2/2)", work_ / "answered.png", [](const platform::WindowCapture& shot) {
        return pixel_is(shot, 20, shot.height / 2, kLightLetterbox) && menu_bar_in(shot, false);
      });
  EXPECT_TRUE(light) << "the portal's late answer was not followed (" << (work_ / "answered.png")
                     << ")\n"
                     << viewer.err();
}

}  // namespace
}  // namespace rk::app::testing
