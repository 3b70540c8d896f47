// Every input answered at once, each at its own place, in the real lumora executable on a
// display server of its own. A click in the settings window shows what it changed without the
// pointer moving again; the Details page follows a rotation save and its undo by itself. A move
// and a click sent together act each where it happens: the click runs the menu item it lands
// on, and a press on a panel's edge followed at once by a move drags that edge. The first click
// on an entry of an open drop-down chooses it. A key pressed while the largest picture uploads
// is acted on before the upload ends.
//
// "Without the pointer moving" is seen as a user sees it: the window is captured once it has
// settled after the input, then the pointer is nudged by one pixel (which redraws the window
// over the same controls), and the two pictures must agree.
#include <gtest/gtest.h>

#include <fstream>

#include "rk-app/shell/viewer_test_support.h"

namespace rk::app::testing {
namespace {

const std::string kSettingsTitle = "Lumora Viewer Settings";

using Capture = platform::WindowCapture;

// The capture of `capture_of` once it stayed the same over eight captures in a row (at least
// a few hundred milliseconds: any frame a redraw had asked for has been drawn).
std::optional<Capture> settled(Viewer& viewer,
                               const std::function<std::optional<Capture>()>& capture_of) {
  std::optional<Capture> last;
  int same = 0;
  const bool steady = viewer.wait_until([&] {
    auto shot = capture_of();
    if (!shot) return false;
    same = last && last->rgba == shot->rgba ? same + 1 : 0;
    last = std::move(shot);
    return same >= 8;
  });
  return steady ? last : std::nullopt;
}

// Pixels of the rectangle [x0, x1) x [y0, y1) that differ by more than 8 levels in a channel.
int differing_pixels(const Capture& a, const Capture& b, int x0, int y0, int x1, int y1) {
  if (a.width != b.width || a.height != b.height) return a.width * a.height;
  int count = 0;
  for (int y = std::max(y0, 0); y < std::min(y1, a.height); ++y) {
    for (int x = std::max(x0, 0); x < std::min(x1, a.width); ++x) {
      const std::size_t i = (std::size_t(y) * a.width + x) * 4;
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])) > 8) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

std::array<std::uint8_t, 3> rgb_at(const Capture& c, int x, int y) {
  const std::uint8_t* p = &c.rgba[std::size_t(y * c.width + x) * 4];
  return {p[0], p[1], p[2]};
}
bool accent_like(const std::array<std::uint8_t, 3>& p) {
  return p[0] > 200 && p[1] < 120 && p[2] < 80;
}

// The settings window (560 x 660): Done, and at the bottom of the General page scrolled to its
// end the Reset button; at its top the Scroll wheel drop-down and, once open, its two entries.
constexpr std::pair<int, int> kDone{470, 629};
constexpr std::pair<int, int> kReset{457, 537};
constexpr std::pair<int, int> kScrollWheel{430, 416};
constexpr std::pair<int, int> kPanEntry{385, 454};
constexpr std::pair<int, int> kZoomEntry{385, 476};

class InputAnswerWindowTest : public ViewerWindowFixture {
 protected:
  InputAnswerWindowTest() : ViewerWindowFixture("rk-input") {}

  void write_settings(const std::string& toml) {
    fs::create_directories(work_ / "config" / "LumoraViewer");
    std::ofstream(work_ / "config" / "LumoraViewer" / "settings.toml") << toml;
  }
  std::string settings_file() const {
    std::ifstream in(work_ / "config" / "LumoraViewer" / "settings.toml");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Runs xdotool commands against the display.
  void xdotool(const std::string& commands) {
    const std::string command = "DISPLAY=" + display_.name() + " xdotool " + commands;
    ASSERT_TRUE(run_quietly(command)) << command;
  }
  std::string window_arg(const platform::DisplayWindow& w) const {
    return "--window " + std::to_string(w.id) + " ";
  }
  // The settings window over a viewer of one red picture (pics/a.png), once it is drawn.
  std::optional<platform::DisplayWindow> open_settings(Viewer& viewer) {
    make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040"});
    if (!viewer.wait_for_title("a.png (1/1)")) return std::nullopt;
    viewer.press("ctrl+comma");
    const auto drawn = capture_window_when(
        viewer, kSettingsTitle, work_ / "settings-open.png", [](const Capture& c) {
          return c.width == 560 && c.height == 660 &&
                 accent_like(rgb_at(c, kDone.first, kDone.second));
        });
    return drawn ? viewer.window_titled(kSettingsTitle) : std::nullopt;
  }
};

// General, Reset: the form goes back to the defaults, and the page shows it in the frame after
// the click (the File Picker's "Folder" row goes), not once the pointer moves again.
TEST_F(InputAnswerWindowTest, AClickInTheSettingsWindowShowsItsChangeWithoutAnotherInput) {
  write_settings("picker_dir = " + quote((work_ / "pics").string()) + "\n");
  Viewer viewer(display_.name(), work_, {"pics"});
  const auto w = open_settings(viewer);
  ASSERT_TRUE(w) << viewer.err();
  const auto window_shot = [&] { return viewer.capture_of(*w); };
  // To the end of the page, one wheel step at a time.
  std::string wheel = "mousemove " + window_arg(*w) + "--sync 280 400";
  for (int i = 0; i < 14; ++i) wheel += " click 5";
  xdotool(wheel);
  const auto bottom = settled(viewer, window_shot);
  ASSERT_TRUE(bottom);
  save_capture(*bottom, work_ / "settings-bottom.png");

  viewer.click_in(kSettingsTitle, kReset.first, kReset.second);
  const auto clicked = settled(viewer, window_shot);
  ASSERT_TRUE(clicked);
  save_capture(*clicked, work_ / "settings-after-click.png");
  EXPECT_GT(differing_pixels(*bottom, *clicked, 0, 0, 560, 600), 2000)
      << "the page still shows the settings from before Reset";
  xdotool("mousemove " + window_arg(*w) + "--sync " + std::to_string(kReset.first + 1) + " " +
          std::to_string(kReset.second));
  const auto nudged = settled(viewer, window_shot);
  ASSERT_TRUE(nudged);
  save_capture(*nudged, work_ / "settings-after-nudge.png");
  EXPECT_LT(differing_pixels(*clicked, *nudged, 0, 0, 560, 600), 40)
      << "the pointer's next move changed the page: the click's frame was the last one drawn";
  EXPECT_EQ(settings_file().find("picker_dir"), std::string::npos) << settings_file();
}

// The Scroll wheel drop-down: a click opens it, and a move onto an entry with the click that
// follows it at once chooses the entry, every time.
TEST_F(InputAnswerWindowTest, TheFirstClickOnADropDownEntryChoosesIt) {
  Viewer viewer(display_.name(), work_, {"pics"});
  const auto w = open_settings(viewer);
  ASSERT_TRUE(w) << viewer.err();
  // The entry chosen now is highlighted in the accent.
  const auto highlighted = [](const std::array<std::uint8_t, 3>& p) {
    return p[0] > 150 && p[1] < 100 && p[2] < 80;
  };
  const auto list_open = [&](const Capture& c) {
    return highlighted(rgb_at(c, kPanEntry.first, kPanEntry.second)) ||
           highlighted(rgb_at(c, kZoomEntry.first, kZoomEntry.second));
  };
  for (int round = 0; round < 4; ++round) {
    const bool zoom = round % 2 == 0;
    xdotool("mousemove " + window_arg(*w) + std::to_string(kScrollWheel.first) + " " +
            std::to_string(kScrollWheel.second) + " click 1");
    ASSERT_TRUE(
        capture_window_when(viewer, kSettingsTitle, work_ / "drop-down-open.png", list_open))
        << "round " << round << ": the list did not open";
    const auto entry = zoom ? kZoomEntry : kPanEntry;
    xdotool("mousemove " + window_arg(*w) + std::to_string(entry.first) + " " +
            std::to_string(entry.second) + " click 1");
    const std::string wanted = zoom ? "scroll_action = \"zoom\"" : "scroll_action = \"pan\"";
    EXPECT_TRUE(viewer.wait_until(
        [&] {
          const std::string file = settings_file();
          return zoom ? file.find(wanted) != std::string::npos
                      : file.find("scroll_action = \"zoom\"") == std::string::npos;
        },
        std::chrono::seconds(10)))
        << "round " << round << ": the click on the entry was lost; settings:\n"
        << settings_file();
    ASSERT_TRUE(capture_window_when(viewer, kSettingsTitle, work_ / "drop-down-closed.png",
                                    [&](const Capture& c) { return !list_open(c); }));
  }
}

// Help, "About Lumora Viewer" lies over the toolbar's slideshow button. A click on Help, a move
// onto the item and a click there, sent in one go, open About, and start no slideshow.
TEST_F(InputAnswerWindowTest, AMoveAndAClickSentTogetherRunTheMenuItemUnderThePointer) {
  make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040"});
  make_picture(work_ / "pics" / "b.png", 640, 480, {"#20b0b0"});
  write_settings("slideshow_interval_secs = 0.5\n");
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/2)")) << viewer.err();
  ASSERT_TRUE(wait_for_toolbar(viewer));
  const auto main = viewer.window();
  ASSERT_TRUE(main);
  constexpr std::pair<int, int> kHelpTitle{300, 12}, kAbout{300, 58};
  for (int round = 0; round < 2; ++round) {
    xdotool("mousemove " + window_arg(*main) + std::to_string(kHelpTitle.first) + " " +
            std::to_string(kHelpTitle.second) + " click 1 mousemove " + window_arg(*main) +
            std::to_string(kAbout.first) + " " + std::to_string(kAbout.second) + " click 1");
    ASSERT_TRUE(
        viewer.wait_until([&] { return viewer.window_titled("About Lumora Viewer").has_value(); },
                          std::chrono::seconds(10)))
        << "round " << round << ": the click did not run About";
    viewer.press("Escape");
    ASSERT_TRUE(viewer.wait_until(
        [&] { return !viewer.window_titled("About Lumora Viewer").has_value(); }));
    // A slideshow started by the click steps on within half a second of About closing.
    EXPECT_FALSE(
        viewer.wait_until([&] { return viewer.title() != "a.png (1/2)"; }, std::chrono::seconds(2)))
        << "round " << round << ": the click also reached the slideshow button; title "
        << viewer.title();
    if (viewer.title() != "a.png (1/2)") break;
  }
}

// The left edge of the inspector's card in a capture: the first column from the middle on,
// along the row y, far from the picture's colour (the picture lies under the card's edge).
int card_left_edge(const Capture& c, int y, std::array<std::uint8_t, 3> picture) {
  for (int x = c.width / 2; x < c.width; ++x) {
    const auto p = rgb_at(c, x, y);
    if (std::abs(p[0] - picture[0]) > 40) return x;  // the card's border (its shadow is fainter)
  }
  return c.width;
}

// The inspector's left edge (at 1280 - 24 - 360 = 896) pressed and dragged 196 pixels to the
// left in one go: the press takes the edge where it happened, and the move widens the panel.
TEST_F(InputAnswerWindowTest, APressAndTheMoveRightAfterItDragThePanelsEdge) {
  make_picture(work_ / "pics" / "a.png", 1280, 960, {"#d04040"});
  Viewer viewer(display_.name(), work_, {"pics/a.png"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/1)")) << viewer.err();
  viewer.move_pointer(20, 700);
  viewer.press("shift+i");
  const std::array<std::uint8_t, 3> red = {0xd0, 0x40, 0x40};
  constexpr int kRow = 150;
  const auto open = settled(viewer, [&] { return viewer.capture(); });
  ASSERT_TRUE(open);
  save_capture(*open, work_ / "inspector-open.png");
  ASSERT_NEAR(card_left_edge(*open, kRow, red), 896, 3) << "the inspector is not where expected";
  const auto main = viewer.window();
  ASSERT_TRUE(main);
  xdotool("mousemove " + window_arg(*main) + "--sync 898 " + std::to_string(kRow) +
          " mousedown 1 mousemove " + window_arg(*main) + "702 " + std::to_string(kRow) +
          " mouseup 1");
  const auto dragged = settled(viewer, [&] { return viewer.capture(); });
  ASSERT_TRUE(dragged);
  save_capture(*dragged, work_ / "inspector-dragged.png");
  EXPECT_NEAR(card_left_edge(*dragged, kRow, red), 700, 6)
      << "the press and the move were not seen as a drag of the edge";
}

// Inspector, Details of a JPEG turned a quarter and saved (Ctrl+S), then the save undone
// (Ctrl+Z): the page shows the new dimensions and orientation each time by itself.
TEST_F(InputAnswerWindowTest, TheDetailsPageFollowsARotationSaveAndItsUndo) {
  // A large photo-like JPEG: its details are read a while after the picture is shown again.
  ASSERT_TRUE(run_quietly("convert -size 3000x2000 plasma:red-blue -quality 95 " +
                          quote((work_ / "pics" / "photo.jpg").string())));
  Viewer viewer(display_.name(), work_, {"pics/photo.jpg"});
  ASSERT_TRUE(viewer.wait_for_title("photo.jpg (1/1)")) << viewer.err();
  viewer.move_pointer(20, 700);
  viewer.press("shift+i");
  const auto main = viewer.window();
  ASSERT_TRUE(main);
  const auto shot = [&] { return viewer.capture(); };
  const auto opened = settled(viewer, shot);
  ASSERT_TRUE(opened);
  const int w = opened->width;
  // The inspector's card: right of the picture's middle, under the toolbar.
  const auto page_changes = [&](const Capture& a, const Capture& b) {
    return differing_pixels(a, b, w - 24 - 360, int(kToolbarInset), w - 24, 400);
  };
  for (const std::string keys : {"r ctrl+s", "ctrl+z"}) {
    const auto before = settled(viewer, shot);
    ASSERT_TRUE(before);
    viewer.press(keys);
    ASSERT_TRUE(viewer.wait_until([&] {
      const auto now = viewer.capture();
      return now && page_changes(*before, *now) > 100;
    })) << keys
        << ": the page never changed";
    const auto after = settled(viewer, shot);
    ASSERT_TRUE(after);
    save_capture(*after, work_ / ("details-after-" + keys.substr(keys.size() - 1) + ".png"));
    xdotool("mousemove " + window_arg(*main) + "--sync 21 700");
    const auto nudged = settled(viewer, shot);
    ASSERT_TRUE(nudged);
    EXPECT_LT(page_changes(*after, *nudged), 20)
        << keys << ": the page changed only when the pointer moved";
  }
}

// The largest picture the decoding limit allows (11000 x 11000, 484 MB of pixels) takes seconds
// to upload on a software rasteriser. Viewed at its real size, as the neighbour ahead of the
// current picture, it goes in across frames: a key pressed once it is decoded steps to the
// picture before it, which is on screen before the upload ends (the "open->all-cached" line
// that the upload's end prints, the other two pictures cached long before).
TEST_F(InputAnswerWindowTest, AKeyPressedWhileTheLargestPictureUploadsIsActedOnFirst) {
  make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040"});
  make_picture(work_ / "pics" / "b.png", 640, 480, {"#20b0b0"});
  ASSERT_TRUE(run_quietly("convert -limit memory 2GiB -limit disk 8GiB -size 11000x11000 "
                          "gradient:'#3050a0-#d0b060' -quality 90 " +
                          quote((work_ / "pics" / "c.jpg").string())));
  Viewer viewer(display_.name(), work_, {"--scale", "original", "pics"},
                {{"RK_PERF", "1"}, {"RK_DOOR_DIAG", "1"}});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/3)")) << viewer.err();
  ASSERT_TRUE(viewer.wait_until(
      [&] { return viewer.err().find("[perf] item 2: read ") != std::string::npos; },
      std::chrono::seconds(300)))
      << "the large picture was never decoded\n"
      << viewer.err();
  viewer.press("space");
  const std::string stepped = "[door-diag] draw displayed=Some(1) ";
  const std::string cached = "[perf] open->all-cached (3 photos)";
  ASSERT_TRUE(viewer.wait_until(
      [&] {
        return viewer.err().find(stepped) != std::string::npos &&
               viewer.err().find(cached) != std::string::npos;
      },
      std::chrono::seconds(300)))
      << viewer.err();
  EXPECT_LT(viewer.err().find(stepped), viewer.err().find(cached))
      << "the key was acted on only once the upload had ended";
  EXPECT_EQ(viewer.title(), "b.png (2/3)");
}

}  // namespace
}  // namespace rk::app::testing
