// The HUD in the real viewer window: a command's toast and the info line with the displayed
// file's name and size, drawn with the pinned font and composed over the picture on screen.
// Each is compared with the picture rk-hud draws for the same text, placed where the renderer
// puts its layer and blended over a capture of the window taken before it appeared.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>

#include "rk-app-core/commands/info_line.h"
#include "rk-app-core/commands/toast.h"
#include "rk-app/shell/fit_picture_check.h"
#include "rk-app/shell/viewer_test_support.h"
#include "rk-decode/decode_entry.h"
#include "rk-hud/toast.h"
#include "rk-hud/toast_icons.h"

namespace rk::app::testing {
namespace {

const char* const kPinnedFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::uint32_t kDarkPanel = rk::hud::pack_rgba(0, 0, 0, 153);

// Where a layer of `bitmap` lands: its left edge (possibly half a pixel) and its top row.
struct Placement {
  float x = 0;
  int y = 0;
};

// The renderer composes its layers in linear light: sRGB levels to linear and back.
double to_linear(double level) {
  const double v = level / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double to_srgb(double linear) {
  const double v = linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return v * 255.0;
}

// How far the capture is from `bitmap` blended over `before` at `at`: the share
// of the layer's pixels that differ by more than a few levels in some channel (the layer is
// blended straight-alpha in linear light). A layer on a
// half-pixel is sampled between two texels, so there the expectation is the mean of both.
double layer_mismatch(const platform::WindowCapture& after, const platform::WindowCapture& before,
                      const rk::hud::HudBitmap& bitmap, Placement at) {
  const int x0 = static_cast<int>(std::floor(at.x));
  const bool half = at.x != std::floor(at.x);
  const auto expected = [&](int bx, int by, int c, int screen_x, int screen_y) -> double {
    if (bx < 0 || bx >= int(bitmap.width)) {
      return before.rgba[(std::size_t(screen_y) * before.width + screen_x) * 4 + c];
    }
    const std::uint8_t* p = &bitmap.pixels[(std::size_t(by) * bitmap.width + bx) * 4];
    const double a = p[3] / 255.0;
    const double under = before.rgba[(std::size_t(screen_y) * before.width + screen_x) * 4 + c];
    return to_srgb(to_linear(p[c]) * a + to_linear(under) * (1 - a));
  };
  std::size_t bad = 0, total = 0;
  for (int by = 0; by < int(bitmap.height); ++by) {
    const int sy = at.y + by;
    if (sy < 0 || sy >= after.height) continue;
    for (int bx = 0; bx < int(bitmap.width); ++bx) {
      const int sx = x0 + bx + (half ? 1 : 0);
      if (sx < 0 || sx >= after.width) continue;
      ++total;
      for (int c = 0; c < 3; ++c) {
        const double want =
            half ? (expected(bx, by, c, sx, sy) + expected(bx + 1, by, c, sx, sy)) / 2
                 : expected(bx, by, c, sx, sy);
        const double got = after.rgba[(std::size_t(sy) * after.width + sx) * 4 + c];
        if (std::abs(got - want) > 12) {
          ++bad;
          break;
        }
      }
    }
  }
  return total ? double(bad) / double(total) : 1.0;
}

class HudWindowTest : public ViewerWindowFixture {
 protected:
  HudWindowTest() : ViewerWindowFixture("rk-hud-window") {}

  void SetUp() override {
    ViewerWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    // The viewer and this test draw with the same pinned font file.
    ::setenv(rk::hud::kHudFontVariable, kPinnedFont, 1);
    fonts_ = rk::hud::load_hud_fonts();
    ASSERT_TRUE(fonts_);
    make_picture(work_ / "pics" / "a.png", 640, 480, {"#d04040", "#40a040", "#3050d0", "#e0c020"});
    make_picture(work_ / "pics" / "b.png", 300, 500, {"#20b0b0"});
  }

  std::unique_ptr<Viewer> start(const std::string& path) {
    auto viewer = std::make_unique<Viewer>(
        display_.name(), work_, std::vector<std::string>{"--theme", "dark", path},
        std::vector<std::pair<std::string, std::string>>{{rk::hud::kHudFontVariable, kPinnedFont}});
    return viewer;
  }

  // The window once it shows a.png as Fit under its toolbar, with nothing over it yet.
  std::optional<platform::WindowCapture> shown_a(Viewer& viewer) {
    auto bytes = platform::read_file(work_ / "pics" / "a.png");
    EXPECT_TRUE(bytes);
    if (!bytes) return std::nullopt;
    auto decoded = rk::decode::decode_image("a.png", *bytes, std::nullopt, false);
    EXPECT_TRUE(decoded);
    if (!decoded) return std::nullopt;
    const std::vector<std::uint8_t> rgba(decoded->pixels.begin(), decoded->pixels.end());
    const SourcePicture picture{decoded->width, decoded->height, rgba};
    std::optional<platform::WindowCapture> last;
    const bool shown = viewer.wait_until([&] {
      last = viewer.capture();
      return last && toolbar_drawn(*last) &&
             fit_mismatches(*last, picture, kToolbarInset, kLetterbox).empty();
    });
    EXPECT_TRUE(shown) << "a.png is not shown; stderr:\n" << viewer.err();
    if (!shown) return std::nullopt;
    save_capture(*last, work_ / "before.png");
    return last;
  }

  // Waits until the window shows `bitmap` at the place `place` gives for the capture's size.
  void expect_layer(Viewer& viewer, const platform::WindowCapture& before,
                    const rk::hud::HudBitmap& bitmap,
                    const std::function<Placement(int, int)>& place, const std::string& name) {
    std::optional<platform::WindowCapture> best;
    double mismatch = 1;
    const bool seen = viewer.wait_until(
        [&] {
          auto now = viewer.capture();
          if (!now || now->width != before.width || now->height != before.height) return false;
          const double m = layer_mismatch(*now, before, bitmap, place(now->width, now->height));
          if (m < mismatch || !best) {
            mismatch = m;
            best = std::move(now);
          }
          return mismatch <= 0.01;
        },
        std::chrono::seconds(20));
    // The closest capture, to look at.
    if (best) save_capture(*best, work_ / (name + ".png"));
    EXPECT_TRUE(seen) << name << ": " << mismatch * 100 << " % of the layer's pixels differ ("
                      << (work_ / (name + ".png")) << ")\nstderr:\n"
                      << viewer.err();
  }

  std::optional<rk::hud::HudFonts> fonts_;
};

TEST_F(HudWindowTest, ACommandsToastIsShownCentredAboveTheBottomEdge) {
  auto viewer = start("pics");
  ASSERT_TRUE(viewer->wait_for_title("a.png (1/2)")) << viewer->err();
  const auto before = shown_a(*viewer);
  ASSERT_TRUE(before);
  // The subtitles switch confirms itself with a toast: its pictogram and its text. The expected
  // picture is drawn first, so that the toast's 0.95 s at full opacity are all spent watching.
  const auto toast =
      rk::hud::draw_toast(*fonts_, "Subtitles on", toast_font_size(1), toast_padding(1),
                          rk::hud::toast_icon_svg(rk::hud::ToastIcon::SubtitlesOn), kDarkPanel);
  ASSERT_TRUE(toast);
  viewer->press("c");
  expect_layer(
      *viewer, *before, *toast,
      [&](int w, int h) {
        return Placement{std::max((float(w) - float(toast->width)) / 2, 0.0f),
                         h - int(toast_bottom_margin(1)) - int(toast->height)};
      },
      "toast");
  // 1.33 s later it is gone: the window shows the picture alone again.
  EXPECT_TRUE(viewer->wait_until([&] {
    const auto now = viewer->capture();
    return now && now->rgba == before->rgba;
  })) << "the toast did not go away";
  viewer->press("Escape");
  ASSERT_TRUE(viewer->wait_for_exit());
}

TEST_F(HudWindowTest, TheInfoLineNamesTheArchiveMemberAndItsSize) {
  ASSERT_TRUE(
      run_quietly("cd " + quote((work_ / "pics").string()) + " && zip -q ../pics.zip b.png a.png"));
  auto viewer = start("pics.zip");
  ASSERT_TRUE(viewer->wait_for_title("a.png (1/2)")) << viewer->err();
  const auto before = shown_a(*viewer);
  ASSERT_TRUE(before);
  viewer->press("i");
  const std::string text =
      "a.png · " + format_size(fs::file_size(work_ / "pics" / "a.png")) + " · PNG";
  const std::uint32_t panel = rk::hud::pack_rgba(0, 0, 0, hud_panel_alpha(60));
  const auto line = rk::hud::draw_toast(*fonts_, text, 15, 7, std::nullopt, panel);
  ASSERT_TRUE(line);
  expect_layer(
      *viewer, *before, *line,
      [&](int w, int h) {
        const int margin =
            int(std::max(std::lround(std::max(0.015f * float(std::min(w, h)), 10.0f)), 1L));
        return Placement{std::max((float(w) - float(line->width)) / 2, 0.0f),
                         h - margin - int(line->height)};
      },
      "info-line");
  viewer->press("Escape");
  ASSERT_TRUE(viewer->wait_for_exit());
}

}  // namespace
}  // namespace rk::app::testing
