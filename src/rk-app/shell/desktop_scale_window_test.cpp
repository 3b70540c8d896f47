// The desktop's scale in the real lumora executable on a display server of its own: Xft.dpi in
// the display's X resources (as xrdb loads them) and GDK_SCALE in the environment make the menu
// bar, the toolbar and the menus as large as the desktop asks, and the dialogs too; a change of
// the resources while the viewer runs is followed by the main window and an open dialog alike,
// and going back to 96 dpi gives exactly the picture of a viewer that never scaled. The open
// menus are compared with the committed pictures in testdata/ (RK_UPDATE_GOLDENS=1 writes them
// anew).
#include <gtest/gtest.h>

#include <cmath>

#include "rk-app/shell/window_golden_test_support.h"

namespace rk::app::testing {
namespace {

// The Settings window's size in points, the colour of a.png and the letterbox's.
constexpr std::pair<std::uint32_t, std::uint32_t> kSettingsSize{560, 660};
using Colour = std::array<int, 3>;
constexpr Colour kPictureRed = {0xd0, 0x40, 0x40};
constexpr Colour kLetterboxColour = {kLetterbox[0], kLetterbox[1], kLetterbox[2]};
// A point under the open Image menu (in points): a.png's there when the menu is closed, and
// left of b.png the letterbox.
constexpr std::pair<int, int> kUnderImageMenu{190, 150};

int at_scale(int points, int scale) { return points * scale; }

class DesktopScaleWindowTest : public ViewerWindowFixture {
 protected:
  DesktopScaleWindowTest() : ViewerWindowFixture("rk-scale") {}

  void SetUp() override {
    ViewerWindowFixture::SetUp();
    make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040"});
    make_picture(work_ / "pics" / "b.png", 300, 500, {"#20b0b0"});
  }

  // Replaces the display's X resources as a desktop's settings do (xrdb -load); empty text
  // leaves none.
  void load_resources(const std::string& text) {
    const std::string command =
        "printf '%s' " + quote(text) + " | DISPLAY=" + display_.name() + " xrdb -nocpp -load";
    ASSERT_TRUE(run_quietly(command)) << command;
  }

  static bool shows_at(const platform::WindowCapture& shot, int x, int y, const Colour& colour) {
    if (x >= shot.width || y >= shot.height) return false;
    const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
    for (int c = 0; c < 3; ++c) {
      if (std::abs(p[c] - colour[c]) > 4) return false;
    }
    return true;
  }

  // Waits until the Image menu is closed: what stands under it shows again. A key pressed while
  // a menu is open goes to the menu.
  static bool image_menu_closed(Viewer& viewer, int scale, const Colour& under) {
    return viewer.wait_until([&] {
      const auto shot = viewer.capture();
      return shot && shows_at(*shot, at_scale(kUnderImageMenu.first, scale),
                              at_scale(kUnderImageMenu.second, scale), under);
    });
  }

  // Waits until a.png stands right under the band of the menu bar and the toolbar as they are
  // at this scale (and not under a band of another height), with the toolbar drawn.
  static bool shows_band_of(Viewer& viewer, int scale) {
    const int band = int(kToolbarInset) * scale;
    return viewer.wait_until([&] {
      const auto shot = viewer.capture();
      if (!shot || !toolbar_drawn(*shot)) return false;
      const int x = shot->width / 2;
      return !shows_at(*shot, x, band - 3, kPictureRed) &&
             shows_at(*shot, x, band + 3, kPictureRed);
    });
  }

  void expect_image_menu_like(Viewer& viewer, int scale, const std::string& name) {
    viewer.click(at_scale(kImageTitle.first, scale), at_scale(kImageTitle.second, scale));
    expect_window_like(viewer, window_golden(name), work_ / (name + ".png"));
  }

  // Waits until the Settings window stands at its size in points at this scale.
  static bool settings_sized_for(Viewer& viewer, int scale) {
    return viewer.wait_until([&] {
      const auto w = viewer.window_titled("Lumora Viewer Settings");
      return w && w->width == kSettingsSize.first * std::uint32_t(scale) &&
             w->height == kSettingsSize.second * std::uint32_t(scale);
    });
  }
};

struct LaunchScale {
  const char* name;
  std::string resources;
  std::vector<std::pair<std::string, std::string>> env;
  int scale;
  const char* golden;
};

TEST_F(DesktopScaleWindowTest, TheViewerOpensAtTheScaleTheDesktopAsksFor) {
  const LaunchScale cases[] = {
      {"Xft.dpi 192", "Xft.dpi:\t192\n", {}, 2, "image_menu_open_2x"},
      // GDK_SCALE and Xft.dpi both ask for 2 (as GNOME sets them): 2, not 4.
      {"GDK_SCALE 2 beside Xft.dpi 192",
       "Xft.dpi:\t192\n",
       {{"GDK_SCALE", "2"}},
       2,
       "image_menu_open_2x"},
      // GDK_SCALE overrides the desktop's resources, as it does for GTK programs.
      {"GDK_SCALE 1 beside Xft.dpi 192",
       "Xft.dpi:\t192\n",
       {{"GDK_SCALE", "1"}},
       1,
       "image_menu_open"},
  };
  for (const LaunchScale& c : cases) {
    SCOPED_TRACE(c.name);
    load_resources(c.resources);
    Viewer viewer(display_.name(), work_, {"pics"}, c.env);
    ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();
    ASSERT_TRUE(shows_band_of(viewer, c.scale)) << "no band of the scale " << c.scale;
    expect_image_menu_like(viewer, c.scale, c.golden);
    // The menu's rows answer where they are drawn.
    viewer.click(at_scale(kImageMenuNext.first, c.scale), at_scale(kImageMenuNext.second, c.scale));
    ASSERT_TRUE(viewer.wait_for_title("b.png (2/2)")) << "title: \"" << viewer.title() << "\"";
    ASSERT_TRUE(image_menu_closed(viewer, c.scale, kLetterboxColour)) << "the menu did not close";
    // A dialog is laid out in points as well.
    viewer.press("ctrl+comma");
    EXPECT_TRUE(settings_sized_for(viewer, c.scale)) << "the Settings window is not at the scale";
    viewer.kill_now();
    ASSERT_TRUE(viewer.wait_for_exit());
  }
}

TEST_F(DesktopScaleWindowTest, ARunningViewerFollowsAChangeOfTheXResources) {
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();
  ASSERT_TRUE(shows_band_of(viewer, 1)) << "not at the scale 1 without resources";

  load_resources("Xft.dpi:\t192\n");
  ASSERT_TRUE(shows_band_of(viewer, 2)) << "the band did not follow Xft.dpi 192";
  // As if it had started at that scale.
  expect_image_menu_like(viewer, 2, "image_menu_open_2x");
  viewer.press("Escape");
  ASSERT_TRUE(image_menu_closed(viewer, 2, kPictureRed)) << "Esc did not close the menu";

  // A dialog opened now is at the new scale, and follows the next change too.
  viewer.press("ctrl+comma");
  ASSERT_TRUE(settings_sized_for(viewer, 2)) << "the Settings window did not open at 2";
  load_resources("");
  ASSERT_TRUE(settings_sized_for(viewer, 1)) << "the Settings window did not follow";
  ASSERT_TRUE(shows_band_of(viewer, 1)) << "the band did not follow the resources' removal";
  viewer.press_in("Lumora Viewer Settings", "Escape");
  ASSERT_TRUE(viewer.wait_until([&] { return !viewer.window_titled("Lumora Viewer Settings"); }));
  // Back at 1, exactly as a viewer that never scaled.
  expect_image_menu_like(viewer, 1, "image_menu_open");
  viewer.press("Escape");
  ASSERT_TRUE(image_menu_closed(viewer, 1, kPictureRed)) << "Esc did not close the menu";
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

}  // namespace
}  // namespace rk::app::testing
