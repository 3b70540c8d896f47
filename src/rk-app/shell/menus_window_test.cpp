// The drawn menus in the real lumora executable on a display server of its own: a click on a
// menu of the bar opens it, a click on one of its items runs the item's action; a right click
// on the picture opens the context menu with its groups, whose entries run their actions too;
// Esc closes an open menu without quitting; a press that comes with a pointer move (as a
// touchpad's tap does) acts where the pointer arrived. The open menus are compared with the
// committed pictures in testdata/ (RK_UPDATE_GOLDENS=1 writes them anew).
#include <gtest/gtest.h>

#include "rk-app/shell/window_golden_test_support.h"

namespace rk::app::testing {
namespace {

// Where a context menu stands in the 1280 x 800 window, in pixels from its top-left corner:
// its first two rows when opened by a right click at kRightClick (the menu's corner lies one
// pixel right of and below the pointer, its rows 22 apart).
constexpr std::pair<int, int> kRightClick{300, 200};
constexpr std::pair<int, int> kContextPrevious{kRightClick.first + 21, kRightClick.second + 35};
// The toolbar's Next button, under the menu bar.
constexpr std::pair<int, int> kToolbarNext{58, 46};
// The colours of a.png and b.png.
constexpr std::array<int, 3> kRed = {0xd0, 0x40, 0x40};
constexpr std::array<int, 3> kTeal = {0x20, 0xb0, 0xb0};

class MenusWindowTest : public ViewerWindowFixture {
 protected:
  MenusWindowTest() : ViewerWindowFixture("rk-menus") {}

  void SetUp() override {
    ViewerWindowFixture::SetUp();
    make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040"});
    make_picture(work_ / "pics" / "b.png", 300, 500, {"#20b0b0"});
  }

  // Waits until the window shows the picture of this colour in the middle of its area below
  // the menu bar and the toolbar, and both bands are drawn (the overlay's first pass may come a
  // few frames after the picture's).
  static bool shows(Viewer& viewer, std::array<int, 3> colour) {
    return viewer.wait_until([&] {
      const auto shot = viewer.capture();
      if (!shot || shot->height <= int(kToolbarInset) || !toolbar_drawn(*shot)) return false;
      const int x = shot->width / 2;
      const int y = int(kToolbarInset) + (shot->height - int(kToolbarInset)) / 2;
      const std::uint8_t* p = &shot->rgba[(std::size_t(y) * shot->width + x) * 4];
      for (int c = 0; c < 3; ++c) {
        if (std::abs(p[c] - colour[c]) > 4) return false;
      }
      return true;
    });
  }

  // The red of a.png under the first rows of a context menu opened at kRightClick (false: the
  // menu stands over it; none without a capture).
  static std::optional<bool> picture_under_menu(const Viewer& viewer) {
    const auto shot = viewer.capture();
    if (!shot) return std::nullopt;
    const auto [x, y] = kContextPrevious;
    const std::uint8_t* p = &shot->rgba[(std::size_t(y) * shot->width + x) * 4];
    return std::abs(p[0] - kRed[0]) <= 4 && std::abs(p[1] - kRed[1]) <= 4;
  }

  void expect_window_like(Viewer& viewer, const std::string& name) {
    testing::expect_window_like(viewer, window_golden(name), work_ / (name + ".png"));
  }
};

TEST_F(MenusWindowTest, AClickOnAMenuItemRunsItsAction) {
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();
  ASSERT_TRUE(shows(viewer, kRed)) << "a.png is not shown";
  viewer.click(kImageTitle.first, kImageTitle.second);
  // The Image menu: its three groups, the chords of the default key map after the labels, and
  // "Compare with Pinned" disabled while nothing is pinned.
  expect_window_like(viewer, "image_menu_open");
  viewer.click(kImageMenuNext.first, kImageMenuNext.second);
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/2)")) << "title: \"" << viewer.title() << "\"";
  ASSERT_TRUE(shows(viewer, kTeal)) << "the menu did not close over b.png";
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

TEST_F(MenusWindowTest, ARightClickOpensTheContextMenuAndEscClosesItWithoutQuitting) {
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();
  ASSERT_TRUE(shows(viewer, kRed)) << "a.png is not shown";
  viewer.press("space");
  ASSERT_TRUE(viewer.wait_for_title("b.png (2/2)"));
  ASSERT_TRUE(shows(viewer, kTeal));

  viewer.move_pointer(kRightClick.first, kRightClick.second);
  ASSERT_TRUE(run_quietly("DISPLAY=" + display_.name() + " xdotool click 3"));
  // Seven groups for a file that is not pinned and does not play: no "Compare with Pinned", no
  // "Play/Pause", and "Show in file manager" at the end of the sixth.
  expect_window_like(viewer, "context_menu_open");
  viewer.click(kContextPrevious.first, kContextPrevious.second);
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << "title: \"" << viewer.title() << "\"";
  ASSERT_TRUE(shows(viewer, kRed)) << "the context menu did not close";

  // Esc closes the open menu, and only the next one quits.
  viewer.move_pointer(kRightClick.first, kRightClick.second);
  ASSERT_TRUE(run_quietly("DISPLAY=" + display_.name() + " xdotool click 3"));
  ASSERT_TRUE(viewer.wait_until([&] { return picture_under_menu(viewer) == false; })) << "no menu";
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_until([&] { return picture_under_menu(viewer) == true; }))
      << "Esc left the context menu open";
  EXPECT_FALSE(viewer.exit_code()) << "Esc quit with a menu open";
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

// A tap on a touchpad sends the pointer's last move and the button press together. A right
// press that comes with a move opens the context menu at the place the move ended, every time
// (an Esc typed then closes the menu and does not quit); a left press that comes with a move
// onto the toolbar's Next runs it.
TEST_F(MenusWindowTest, APressThatComesWithAMoveActsWhereThePointerArrived) {
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();
  ASSERT_TRUE(shows(viewer, kRed)) << "a.png is not shown";
  const std::string xdotool = "DISPLAY=" + display_.name() + " xdotool ";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    viewer.move_pointer(kRightClick.first - 5, kRightClick.second);
    ASSERT_TRUE(run_quietly(xdotool + "mousemove_relative 5 0 click 3"));
    ASSERT_TRUE(viewer.wait_until([&] { return picture_under_menu(viewer) == false; },
                                  std::chrono::seconds(30)))
        << "no context menu at the pointer";
    viewer.press("Escape");
    ASSERT_TRUE(viewer.wait_until([&] { return picture_under_menu(viewer) == true; }))
        << "Esc left the context menu open";
    EXPECT_FALSE(viewer.exit_code()) << "Esc quit with the menu open";
  }

  const auto main = viewer.window();
  ASSERT_TRUE(main);
  viewer.move_pointer(kRightClick.first, kRightClick.second);
  ASSERT_TRUE(run_quietly(xdotool + "mousemove --window " + std::to_string(main->id) + " " +
                          std::to_string(kToolbarNext.first) + " " +
                          std::to_string(kToolbarNext.second) + " click 1"));
  EXPECT_TRUE(viewer.wait_for_title("b.png (2/2)")) << "title: \"" << viewer.title() << "\"";
  viewer.press("Escape");
  ASSERT_TRUE(viewer.wait_for_exit());
  EXPECT_EQ(viewer.exit_code(), 0) << viewer.err();
}

}  // namespace
}  // namespace rk::app::testing
