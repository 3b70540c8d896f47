// Live apply in the real viewer: choosing the light theme in the settings window turns the main
// window's letterbox and toolbar light at once, and the Subtitles page's preview is drawn by the
// subtitle engine's own rasteriser (built once, on its thread, when the settings window asks).
#include <gtest/gtest.h>

#include "rk-app/shell/viewer_test_support.h"

namespace rk::app::testing {
namespace {

class LiveSettingsWindowTest : public ViewerWindowFixture {
 protected:
  LiveSettingsWindowTest() : ViewerWindowFixture("rk-live") {}

  // The capture of the window titled `title` once `test` holds for it, saved as `shot`.png.
  std::optional<platform::WindowCapture> capture_when(
      Viewer& viewer, const std::string& title, const std::string& shot,
      const std::function<bool(const platform::WindowCapture&)>& test) {
    return capture_window_when(viewer, title, work_ / (shot + ".png"), test);
  }
};

using Rgb = std::array<std::uint8_t, 3>;

Rgb pixel(const platform::WindowCapture& c, int x, int y) {
  const std::uint8_t* p = &c.rgba[std::size_t(y * c.width + x) * 4];
  return {p[0], p[1], p[2]};
}
bool is_accent(const Rgb& p) { return p[0] > 200 && p[1] < 120 && p[2] < 80; }

// The settings window (560 x 660 at 1 pixel per point): its tabs, the Theme combo of the
// Appearance page and the combo's "Light" entry once it is open, the preview of the Subtitles
// page.
constexpr std::pair<int, int> kAppearanceTab{200, 36};
constexpr std::pair<int, int> kSubtitlesTab{330, 36};
constexpr std::pair<int, int> kThemeCombo{430, 140};
constexpr std::pair<int, int> kLightEntry{400, 199};
// The highlight of the entry chosen now ("System"), right of its label.
constexpr std::pair<int, int> kChosenEntry{480, 177};
constexpr int kPreviewTop = 76, kPreviewBottom = 226, kPreviewLeft = 28, kPreviewRight = 522;

const std::string kSettings = "Lumora Viewer Settings";

TEST_F(LiveSettingsWindowTest, ChoosingTheLightThemeShowsInTheMainWindowAtOnce) {
  make_picture(work_ / "pics" / "a.png", 320, 240, {"#d04040"});
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/1)")) << viewer.err();
  // The dark theme's letterbox beside the picture, and its dark toolbar band.
  const Rgb dark = {10, 10, 12}, light = {240, 241, 245};
  const auto letterbox_is = [&](const Rgb& colour) {
    const auto c = viewer.capture();
    return c && pixel(*c, 8, c->height / 2) == colour;
  };
  ASSERT_TRUE(viewer.wait_until([&] { return letterbox_is(dark); })) << viewer.err();
  const auto before = viewer.capture();
  ASSERT_TRUE(before);
  save_capture(*before, work_ / "main-dark.png");

  viewer.press("ctrl+comma");
  ASSERT_TRUE(capture_when(viewer, kSettings, "settings-open", [](const auto& c) {
    return c.width == 560 && c.height == 660 && is_accent(pixel(c, 470, 629));
  })) << viewer.err();
  viewer.click_in(kSettings, kAppearanceTab.first, kAppearanceTab.second);
  ASSERT_TRUE(capture_when(viewer, kSettings, "settings-appearance", [](const auto& c) {
    return is_accent(pixel(c, kAppearanceTab.first, 50));
  }));
  viewer.click_in(kSettings, kThemeCombo.first, kThemeCombo.second);
  // The open list, its chosen entry highlighted.
  ASSERT_TRUE(capture_when(viewer, kSettings, "settings-theme-list", [&](const auto& c) {
    const Rgb p = pixel(c, kChosenEntry.first, kChosenEntry.second);
    return p[0] > 150 && p[1] < 100 && p[2] < 80;
  })) << viewer.err();
  viewer.click_in(kSettings, kLightEntry.first, kLightEntry.second);

  // The main window follows in the same second: the light letterbox, and a light toolbar band.
  const auto clicked = Clock::now();
  ASSERT_TRUE(viewer.wait_until([&] { return letterbox_is(light); }))
      << "the letterbox stayed dark; stderr:\n" << viewer.err();
  std::printf("[ figures  ] the main window was light %.0f ms after the click\n",
              std::chrono::duration<double, std::milli>(Clock::now() - clicked).count());
  std::optional<platform::WindowCapture> after;
  ASSERT_TRUE(viewer.wait_until([&] {
    after = viewer.capture();
    if (!after) return false;
    const Rgb band = pixel(*after, 8, 8);
    return band[0] > 150 && band[1] > 150 && band[2] > 150;
  })) << "the toolbar band stayed dark";
  save_capture(*after, work_ / "main-light.png");
  // The picture itself is untouched (left of where the settings window stands over it).
  EXPECT_EQ(pixel(*after, 200, after->height / 2), pixel(*before, 200, before->height / 2));
  capture_when(viewer, kSettings, "settings-light", [](const auto&) { return true; });
}

// White text in the middle of the preview, where the two sample lines stand.
int preview_text_pixels(const platform::WindowCapture& c) {
  int count = 0;
  for (int y = kPreviewTop; y < kPreviewBottom; ++y) {
    for (int x = kPreviewLeft + 150; x < kPreviewRight - 150; ++x) {
      const Rgb p = pixel(c, x, y);
      if (p[0] > 230 && p[1] > 230 && p[2] > 230) ++count;
    }
  }
  return count;
}

TEST_F(LiveSettingsWindowTest, TheSubtitlePreviewIsDrawnByTheEnginesRasteriser) {
  make_picture(work_ / "pics" / "a.png", 320, 240, {"#3050d0"});
  Viewer viewer(display_.name(), work_, {"pics"});
  ASSERT_TRUE(viewer.wait_for_title("a.png (1/1)")) << viewer.err();
  viewer.press("ctrl+comma");
  ASSERT_TRUE(capture_when(viewer, kSettings, "settings-open", [](const auto& c) {
    return c.width == 560 && c.height == 660 && is_accent(pixel(c, 470, 629));
  })) << viewer.err();
  viewer.click_in(kSettings, kSubtitlesTab.first, kSubtitlesTab.second);
  // "Loading fonts…" first, perhaps; then the two sample lines over the film frame.
  const auto shown = capture_when(viewer, kSettings, "settings-subtitles", [](const auto& c) {
    return is_accent(pixel(c, kSubtitlesTab.first, 50)) && preview_text_pixels(c) > 150;
  });
  ASSERT_TRUE(shown) << "the preview shows no text; stderr:\n" << viewer.err();
  // The film frame's gradient around the text: dark blue-grey at the left, light at the right.
  const Rgb left = pixel(*shown, kPreviewLeft + 4, kPreviewTop + 20);
  const Rgb right = pixel(*shown, kPreviewRight - 150, kPreviewTop + 20);
  EXPECT_LT(int(left[0]) + left[1] + left[2], int(right[0]) + right[1] + right[2]);
}

}  // namespace
}  // namespace rk::app::testing
