// The view and navigation commands in the real lumora window on a display server of its own:
// a held Next key steps through a folder at the ramp without skipping an item, a quarter turn
// places a 4000 x 3000 picture as 750 x 1000 in a 1000 x 1000 Fit viewport, and the wheel zoom
// keeps the picture point under the cursor in place, and the compare flip's title names the
// picture flipped to only once it is on screen. What the window shows is read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "rk-app/shell/viewer_test_support.h"
#include "rk-core/ring_sizing.h"

namespace rk::app::testing::view_window {
namespace {

class ViewCommandsWindowTest : public ViewerWindowFixture {
 protected:
  ViewCommandsWindowTest() : ViewerWindowFixture("rk-view", 1400, 1300) {}

  // Runs xdotool against the viewer's window (focused first).
  void xdotool(Viewer& viewer, const std::string& commands) {
    const auto w = viewer.window();
    ASSERT_TRUE(w) << "no window";
    const std::string command = "DISPLAY=" + display_.name() + " xdotool windowfocus --sync " +
                                std::to_string(w->id) + " " + commands;
    ASSERT_TRUE(run_quietly(command)) << command;
  }

  // Waits `span`, reading the viewer's output meanwhile.
  static void wait_for(Viewer& viewer, std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    viewer.wait_until([&] { return Clock::now() >= end; }, std::chrono::seconds(60));
  }

  // The viewer on a 1000 x 1044 window: a 1000 x 1000 area below the toolbar band.
  void open_square_window(Viewer& viewer, const std::string& first_title) {
    ASSERT_TRUE(viewer.wait_for_title(first_title)) << "title: " << viewer.title() << "\n"
                                                    << viewer.err();
    xdotool(viewer, "windowmove --sync " + std::to_string(viewer.window()->id) + " 0 0");
    viewer.resize(1000, 1000 + kToolbarInset);
    ASSERT_TRUE(viewer.wait_until([&] {
      const auto w = viewer.window();
      return w && w->width == 1000 && w->height == 1000u + kToolbarInset;
    }));
  }
};

bool is_letterbox(const platform::WindowCapture& shot, int x, int y) {
  const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
  for (int c = 0; c < 3; ++c) {
    if (std::abs(int(p[c]) - int(kLetterbox[c])) > 3) return false;
  }
  return true;
}

std::array<int, 3> colour_at(const platform::WindowCapture& shot, int x, int y) {
  const std::uint8_t* p = &shot.rgba[(std::size_t(y) * shot.width + x) * 4];
  return {p[0], p[1], p[2]};
}

// The picture's extent along one row and one column of the window.
struct Extent {
  int left = -1, right = -1, top = -1, bottom = -1;
};
Extent picture_extent(const platform::WindowCapture& shot, int row, int column) {
  Extent e;
  for (int x = 0; x < shot.width; ++x) {
    if (is_letterbox(shot, x, row)) continue;
    if (e.left < 0) e.left = x;
    e.right = x + 1;
  }
  for (int y = kToolbarInset; y < shot.height; ++y) {
    if (is_letterbox(shot, column, y)) continue;
    if (e.top < 0) e.top = y;
    e.bottom = y + 1;
  }
  return e;
}

TEST_F(ViewCommandsWindowTest, HoldingNextStepsAtTheRampAndShowsEveryItem) {
  ASSERT_TRUE(
      run_quietly("ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=640x360:rate=25 "
                  "-frames:v 40 -start_number 0 " +
                  quote((work_ / "pics" / "%02d.png").string())));
  // Xvfb reports no refresh rate, which leaves the repeat's cap at the viewer's own default
  // frame (120 a second): the cap of a 60 Hz display is set instead, which the ramp below assumes.
  fs::create_directories(work_ / "config" / "LumoraViewer");
  std::ofstream(work_ / "config" / "LumoraViewer" / "settings.toml") << "max_advance_rate = 60\n";
  Viewer viewer(display_.name(), work_, {"pics"}, {{"RK_DOOR_DIAG", "1"}});
  ASSERT_TRUE(viewer.wait_for_title("00.png (1/40)")) << viewer.err();
  wait_for(viewer, std::chrono::milliseconds(1500));  // the neighbours decode meanwhile

  const auto pressed = Clock::now();
  xdotool(viewer, "keydown space");
  wait_for(viewer, std::chrono::milliseconds(2500));
  xdotool(viewer, "keyup space");
  const double held = std::chrono::duration<double>(Clock::now() - pressed).count();
  wait_for(viewer, std::chrono::milliseconds(1000));

  // The items drawn, in order, from the per-frame draw lines.
  std::vector<int> drawn;
  const std::string err = viewer.err();
  const std::string marker = "[door-diag] draw displayed=Some(";
  for (auto at = err.find(marker); at != std::string::npos; at = err.find(marker, at + 1)) {
    const int item = std::atoi(err.c_str() + at + marker.size());
    if (drawn.empty() || drawn.back() != item) drawn.push_back(item);
  }
  ASSERT_FALSE(drawn.empty()) << err;
  ASSERT_EQ(drawn.front(), 0);
  for (std::size_t k = 1; k < drawn.size(); ++k) {
    ASSERT_EQ(drawn[k], (drawn[k - 1] + 1) % 40) << "an item was skipped at step " << k;
  }
  const int steps = static_cast<int>(drawn.size()) - 1;
  // The press steps once; repeats begin after 250 ms and speed up from 2 to 60 a second over
  // 5 s: at most 1 + 2 t + 5.8 t^2 steps in the t seconds after the delay.
  const double t = std::max(held - 0.25, 0.0);
  EXPECT_LE(steps, 1 + static_cast<int>(2 * t + 5.8 * t * t) + 1) << "faster than the ramp";
  // The next step waits for the current item on screen: on a loaded machine each one takes
  // several frames, so only a repeat at all is asked for here.
  EXPECT_GE(steps, 2) << "the held key repeated";
  const std::string expected_title = (drawn.back() < 10 ? "0" : "") + std::to_string(drawn.back()) +
                                     ".png (" + std::to_string(drawn.back() + 1) + "/40)";
  EXPECT_EQ(viewer.title(), expected_title) << "the last item drawn is the one on screen";
  std::cout << "[ figures  ] held " << held << " s: " << steps << " steps, every item drawn\n";
  viewer.press("Escape");
  EXPECT_TRUE(viewer.wait_for_exit());
}

TEST_F(ViewCommandsWindowTest, AQuarterTurnFitsA4000By3000PictureAs750By1000) {
  // Red, green, blue, yellow quadrants.
  make_picture(work_ / "pics" / "big.png", 4000, 3000,
               {"#d02020", "#20b020", "#2040d0", "#e0c020"});
  Viewer viewer(display_.name(), work_, {"pics/big.png"});
  open_square_window(viewer, "big.png (1/1)");
  viewer.press("r");  // rotate clockwise
  std::optional<platform::WindowCapture> shot;
  Extent e;
  // The turned picture once drawn (and once a toast over it has faded).
  const bool placed = viewer.wait_until([&] {
    shot = viewer.capture();
    if (!shot || shot->width != 1000) return false;
    e = picture_extent(*shot, kToolbarInset + 250, 300);
    return e.right - e.left == 750 && e.bottom - e.top == 1000;
  });
  if (shot) save_capture(*shot, work_ / "turned.png");
  ASSERT_TRUE(placed) << "extent " << e.left << ".." << e.right << " x " << e.top << ".."
                      << e.bottom << " (capture: " << (work_ / "turned.png") << ")";
  EXPECT_EQ(e.left, 125);
  EXPECT_EQ(e.top, kToolbarInset);
  // Turned clockwise, the top-left quadrant (red) is at the top right, the bottom-left (blue)
  // at the top left.
  const auto top_right = colour_at(*shot, 800, kToolbarInset + 100);
  const auto top_left = colour_at(*shot, 200, kToolbarInset + 100);
  EXPECT_GT(top_right[0], 150) << "red";
  EXPECT_LT(top_right[2], 100);
  EXPECT_GT(top_left[2], 150) << "blue";
  EXPECT_LT(top_left[0], 100);
  viewer.press("Escape");
  EXPECT_TRUE(viewer.wait_for_exit());
}

TEST_F(ViewCommandsWindowTest, WheelZoomKeepsThePictureUnderTheCursorInPlace) {
  // A gradient: every pixel's colour tells where in the picture it is.
  constexpr std::uint32_t kWidth = 2000, kHeight = 1500;
  std::vector<std::uint8_t> rgba(std::size_t(kWidth) * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(std::size_t(y) * kWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
      p[1] = static_cast<std::uint8_t>(y * 255 / (kHeight - 1));
      p[2] = 128;
      p[3] = 255;
    }
  }
  auto png = rk::decode::encode_png(rgba, kWidth, kHeight);
  ASSERT_TRUE(png);
  ASSERT_TRUE(platform::replace_file_atomically(work_ / "pics" / "gradient.png", *png));
  Viewer viewer(display_.name(), work_, {"pics/gradient.png"});
  open_square_window(viewer, "gradient.png (1/1)");

  // At 1:1 the picture overflows the area both ways, so the zoom can keep the point under the
  // cursor on both axes.
  viewer.press("0");
  constexpr int kX = 300, kY = 500;  // window pixels
  viewer.move_pointer(kX, kY);
  const auto red_green = [](const platform::WindowCapture& shot, int x, int y, int r, int g) {
    const auto colour = colour_at(shot, x, y);
    return std::abs(colour[0] - r) <= 3 && std::abs(colour[1] - g) <= 3;
  };
  std::optional<platform::WindowCapture> before;
  ASSERT_TRUE(viewer.wait_until([&] {
    before = viewer.capture();
    // Centred at 1:1: picture point (1000, 750) at the area's centre, (500, 250) at its corner.
    return before && before->width == 1000 &&
           red_green(*before, 500, kToolbarInset + 500, 127, 127) &&
           red_green(*before, 0, kToolbarInset, 64, 43);
  }));
  // Ctrl turns the wheel into zoom (the default wheel pans); three steps up: x 1.1 each. The
  // cursor is over picture point (800, 706); 600 pixels to its right then lies picture x
  // 800 + 600 / 1.331 = 1251 (red 160) instead of 1400 (red 179).
  xdotool(viewer, "keydown ctrl click 4 click 4 click 4 keyup ctrl");
  std::optional<platform::WindowCapture> after;
  const bool zoomed = viewer.wait_until([&] {
    after = viewer.capture();
    return after && after->width == 1000 && std::abs(colour_at(*after, kX + 600, kY)[0] - 160) <= 3;
  });
  if (after) save_capture(*after, work_ / "zoomed.png");
  ASSERT_TRUE(zoomed) << "not zoomed by 1.331 (capture: " << (work_ / "zoomed.png") << ")";
  const auto at_cursor_before = colour_at(*before, kX, kY);
  const auto at_cursor_after = colour_at(*after, kX, kY);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(at_cursor_after[c], at_cursor_before[c], 2) << "channel " << c;
  }
  viewer.press("Escape");
  EXPECT_TRUE(viewer.wait_for_exit());
}

// Counts the "[perf] item N: read" lines of the viewer's output: the decodes of item N so far,
// or of every item without one.
int decodes_of(const Viewer& viewer, std::optional<std::uint64_t> item = std::nullopt) {
  const std::string line =
      item ? "[perf] item " + std::to_string(*item) + ": read " : "[perf] item ";
  int count = 0;
  for (auto at = viewer.err().find(line); at != std::string::npos;
       at = viewer.err().find(line, at + 1)) {
    ++count;
  }
  return count;
}

// A pinned picture compared with one far from it in a folder of 160 (opened by a second
// launch, which keeps the pin): the prefetch around either has no room for the other's
// neighbours, so the flip back to the far one shows it once its decode has landed. Sampled as
// a user sees it, the title first and then the window's pixels, the title never names the
// picture flipped to while the window still shows the one flipped from.
TEST_F(ViewCommandsWindowTest, TheCompareFlipsTitleNamesThePictureOnlyOnceItIsOnScreen) {
  constexpr std::uint64_t kCount = 160, kPinned = 20, kFar = 100;
  const auto name = [](std::uint64_t i) {
    char text[16];
    std::snprintf(text, sizeof text, "p%03d.png", int(i));
    return std::string(text);
  };
  for (std::uint64_t i = 0; i < kCount; ++i) {
    const char* colour = i == kPinned ? "#d04040" : i == kFar ? "#20b0b0" : "#808080";
    make_picture(work_ / "pics" / name(i), 320, 240, {colour});
  }
  RuntimeFolder runtime;
  const std::vector<std::pair<std::string, std::string>> env = {
      {"XDG_RUNTIME_DIR", runtime.path().string()}, {"RK_PERF", "1"}};
  Viewer viewer(display_.name(), work_, {"pics/" + name(kPinned)}, env);
  struct Shown {
    std::uint64_t item;
    std::string title;
    std::array<int, 3> colour;
  };
  const Shown pinned{kPinned, name(kPinned) + " (21/160)", {0xd0, 0x40, 0x40}};
  const Shown far{kFar, name(kFar) + " (101/160)", {0x20, 0xb0, 0xb0}};
  ASSERT_TRUE(viewer.wait_for_title(pinned.title)) << viewer.err();
  viewer.press("shift+y");
  {
    Viewer second(display_.name(), work_, {"pics/" + name(kFar)}, env);
    ASSERT_TRUE(second.wait_for_exit()) << "the second launch did not hand its path over";
  }
  ASSERT_TRUE(viewer.wait_for_title(far.title)) << viewer.err();
  const auto main = viewer.window();
  ASSERT_TRUE(main);

  // How far the prefetch reaches behind the picture on screen in this window: the item there
  // is among the last of its neighbours to decode, and once it has, the ring's room has gone to
  // the new neighbourhood.
  const auto reach = rk::core::plan_reach(rk::core::ring_slot_count(rk::core::ring_frame_bytes(
      rk::core::PixelSize{main->width, main->height}, true, std::nullopt)));
  ASSERT_LT(kPinned + reach.ahead, kFar - reach.behind) << "the two neighbourhoods overlap";
  ASSERT_LT(kFar + reach.ahead, kCount);

  // The title and the picture are read straight from the display, the title first: a sample
  // that finds the new title over the old picture shows what the window showed at that moment.
  auto display = platform::DisplayClient::connect(display_.name());
  ASSERT_TRUE(display) << display.error();
  const int centre_x = int(main->width) / 2;
  const int centre_y = int(kToolbarInset) + (int(main->height) - int(kToolbarInset)) / 2;
  struct Sample {
    std::string title;
    std::optional<std::array<int, 3>> colour;
  };
  const auto sample = [&] {
    Sample s;
    if (const auto w = display->window(main->id)) s.title = w->title;
    if (const auto dot = display->capture(main->id, centre_x, centre_y, 1, 1)) {
      s.colour = std::array<int, 3>{dot->rgba[0], dot->rgba[1], dot->rgba[2]};
    }
    return s;
  };
  const auto colour_is = [](const Sample& s, std::array<int, 3> colour) {
    if (!s.colour) return false;
    for (int c = 0; c < 3; ++c) {
      if (std::abs((*s.colour)[c] - colour[c]) > 4) return false;
    }
    return true;
  };
  // Flips with Y from one to the other, then waits for the prefetch around the new one; the
  // samples whose title names `to` over `from`.
  const auto flip = [&](const Shown& from, const Shown& to) {
    const int behind = decodes_of(viewer, to.item - reach.behind);
    int early = 0;
    viewer.press("y");
    const bool shown = viewer.wait_until([&] {
      // Samples in bursts between the reads of the viewer's output.
      const auto burst_end = Clock::now() + std::chrono::milliseconds(20);
      do {
        const Sample s = sample();
        if (s.title == to.title && colour_is(s, from.colour)) ++early;
        if (s.title == to.title && colour_is(s, to.colour)) return true;
      } while (Clock::now() < burst_end);
      return false;
    });
    EXPECT_TRUE(shown) << "never showed " << to.title << "; title " << viewer.title();
    EXPECT_TRUE(viewer.wait_until([&] {
      return decodes_of(viewer, to.item - reach.behind) > behind;
    })) << "the prefetch around "
        << to.title << " did not reach " << to.item - reach.behind;
    // The decoded pictures land in the ring a few per tick, the far neighbourhood's giving
    // their room up then: the ring has settled once no decode has come for a while.
    int decodes = decodes_of(viewer);
    auto since = Clock::now();
    EXPECT_TRUE(viewer.wait_until([&] {
      if (const int now = decodes_of(viewer); now != decodes) {
        decodes = now;
        since = Clock::now();
      }
      return Clock::now() - since > std::chrono::milliseconds(1500);
    })) << "the prefetch around "
        << to.title << " did not settle";
    return early;
  };
  int landed = 0;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(flip(far, pinned), 0) << "the title named the pinned picture over the far one";
    const int far_decodes = decodes_of(viewer, kFar);
    EXPECT_EQ(flip(pinned, far), 0) << "the title named the far picture over the pinned one";
    landed += decodes_of(viewer, kFar) > far_decodes ? 1 : 0;
  }
  std::printf("[ figures  ] %d of 3 flips back waited for the far picture's decode\n", landed);
  EXPECT_GT(landed, 0) << "no flip back waited for a decode: the test saw only resident pictures";
  viewer.press("Escape");
  EXPECT_TRUE(viewer.wait_for_exit());
}

}  // namespace
}  // namespace rk::app::testing::view_window
