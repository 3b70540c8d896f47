// The toast pictograms: one for every icon but None, the audio-track pair reusing the sound
// pictures, each 512 units high, and all of them as drawn in a toast.

#include "rk-hud/toast_icons.h"

#include <gtest/gtest.h>

#include "rk-hud/hud_test_support.h"
#include "rk-hud/outlined_draw.h"
#include "rk-hud/rounded_rect.h"
#include "rk-hud/svg_icon.h"

namespace rk::hud {
namespace {

TEST(ToastIcons, EveryIconButNoneHasAPictogram) {
  EXPECT_FALSE(toast_icon_svg(ToastIcon::None));
  EXPECT_FALSE(toast_icon_svg(ToastIcon{16}));
  EXPECT_EQ(toast_icon_svg(ToastIcon::AudioTrack), toast_icon_svg(ToastIcon::SoundOn));
  EXPECT_EQ(toast_icon_svg(ToastIcon::AudioTrackUnavailable), toast_icon_svg(ToastIcon::Muted));
  for (int i = 1; i < 16; ++i) {
    const auto svg = toast_icon_svg(ToastIcon(i));
    ASSERT_TRUE(svg) << i;
    // 512 units high on a view box 384, 448, 512 or 576 wide: at height 64 the width shows it.
    const auto icon = rasterize_svg_icon(*svg, 64, pack_rgba(255, 255, 255));
    ASSERT_TRUE(icon) << i;
    EXPECT_TRUE(icon->width == 48 || icon->width == 56 || icon->width == 64 || icon->width == 72)
        << i << ": " << icon->width;
  }
}

TEST(ToastIcons, SheetGolden) {
  const HudFonts fonts = testing::pinned_fonts();
  HudBitmap sheet = new_rounded_bitmap(14 * 48 + 8, 56, pack_rgba(0, 0, 0, 153), 12);
  for (int i = 1; i < 14; ++i) {
    const auto icon = rasterize_svg_icon(*toast_icon_svg(ToastIcon(i)), 37, fonts.palette.text);
    ASSERT_TRUE(icon);
    draw_icon(sheet, *icon, 12 + (i - 1) * 51, 10, fonts.palette.outline, 40);
  }
  testing::expect_golden(sheet, "toast_icons");
}

}  // namespace
}  // namespace rk::hud
