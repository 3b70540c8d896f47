// The HUD fonts as the viewer loads them: fontconfig's sans-serif at three weights, and the
// RK_HUD_FONT override by family or by file.

#include "rk-hud/hud_fonts.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "rk-hud/hud_test_support.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {
namespace {

class HudFontOverride : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv(kHudFontVariable); }
  static void set(const char* value) { setenv(kHudFontVariable, value, 1); }
};

float advance_of(const HudFace& face, char32_t c) {
  return face.rasterize(face.glyph_index(c), 40).advance;
}

TEST_F(HudFontOverride, SystemSansSerifAtThreeWeights) {
  unsetenv(kHudFontVariable);
  const auto fonts = load_hud_fonts();
  ASSERT_TRUE(fonts);
  EXPECT_TRUE(fonts->regular.line_metrics());
  ASSERT_TRUE(fonts->semibold && fonts->bold);
  EXPECT_EQ(fonts->palette, HudPalette::dark());
  EXPECT_EQ(fonts->regular.embolden, 0.0f);
  // DejaVu: the bold face serves both heavier weights, wider than the regular one.
  EXPECT_GT(advance_of(*fonts->bold, U'm'), advance_of(fonts->regular, U'm'));
  EXPECT_EQ(advance_of(*fonts->semibold, U'm'), advance_of(*fonts->bold, U'm'));
}

TEST_F(HudFontOverride, AFileBecomesTheRegularFaceAlone) {
  set(testing::kPinnedBold.c_str());
  const auto fonts = load_hud_fonts();
  ASSERT_TRUE(fonts);
  EXPECT_FALSE(fonts->semibold);
  EXPECT_FALSE(fonts->bold);
  const auto bold = HudFace::load(testing::kPinnedBold);
  EXPECT_EQ(advance_of(fonts->regular, U'm'), advance_of(*bold, U'm'));
  // Heavier text is emboldened from it.
  EXPECT_EQ(layout_text(*fonts, "m", 40, TextWeight::Bold).glyphs[0].width,
            layout_text(*fonts, "m", 40, TextWeight::Regular).glyphs[0].width + 2);
}

TEST_F(HudFontOverride, AFamilyReplacesSansSerif) {
  set("DejaVu Sans Mono");
  const auto fonts = load_hud_fonts();
  ASSERT_TRUE(fonts && fonts->bold);
  EXPECT_EQ(advance_of(fonts->regular, U'i'), advance_of(fonts->regular, U'm'));
  EXPECT_EQ(advance_of(*fonts->bold, U'i'), advance_of(*fonts->bold, U'm'));
}

TEST_F(HudFontOverride, AMissingFileFallsBackToTheSystemFont) {
  set("/nonexistent/HudFont.ttf");
  const auto fonts = load_hud_fonts();
  ASSERT_TRUE(fonts);
  EXPECT_TRUE(fonts->bold);
  const auto pinned = testing::pinned_fonts();
  EXPECT_EQ(advance_of(fonts->regular, U'm'), advance_of(pinned.regular, U'm'));
}

}  // namespace
}  // namespace rk::hud
