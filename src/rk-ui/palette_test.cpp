// The palette of both themes, the accent store, the readability rule and the colour maths it
// uses.
#include "rk-ui/palette.h"

#include <gtest/gtest.h>

#include "rk-ui/colour.h"

namespace rk::ui {
namespace {

// Leaves the accent store as every test finds it.
struct AccentStore : ::testing::Test {
  // The store is process-wide, so an accent left behind would leak into the next test. TearDown
  // also runs when an assertion ends the test early.
  void TearDown() override { set_ui_accent(std::nullopt); }
};

using PaletteTest = AccentStore;

TEST_F(PaletteTest, WithNothingStoredBothThemesUseTheBrandAccentWithWhiteOnIt) {
  for (bool dark : {true, false}) {
    const Palette p = palette(dark);
    EXPECT_EQ(p.dark, dark);
    EXPECT_EQ(p.accent, Colour::hex(0xFF4915));
    EXPECT_EQ(p.on_accent, kWhite);
  }
  // 0.26 is far below the 0.6 limit for dark text, which is why white is expected on the brand
  // accent above.
  EXPECT_NEAR(relative_luminance(kBrandAccent), 0.26, 0.01);
}

TEST_F(PaletteTest, TheFixedColoursOfEachTheme) {
  const Palette d = palette(true), l = palette(false);
  EXPECT_EQ(d.bg, Colour::hex(0x202020));
  EXPECT_EQ(l.bg, Colour::hex(0xF3F3F3));
  EXPECT_EQ(d.card, Colour::hex(0x2B2B2B));
  EXPECT_EQ(l.card, Colour::hex(0xFBFBFB));
  // White at alpha 14 is stored as 66, not 14, because premultiplying happens in linear light: 14
  // / 255 = 0.055 of full light encodes to sRGB byte 66. Black stays 0 at whatever alpha, as the
  // light theme's wash shows.
  EXPECT_EQ(d.wash, (Colour{66, 66, 66, 14}));
  EXPECT_EQ(l.wash, (Colour{0, 0, 0, 18}));
  EXPECT_EQ(d.control_hover, Colour::hex(0x3F3F3F));
  EXPECT_EQ(l.control, Colour::hex(0xFFFFFF));
  EXPECT_EQ(d.text_weak, Colour::hex(0x9E9E9E));
  EXPECT_EQ(l.text, Colour::hex(0x1A1A1A));
  EXPECT_EQ(d.danger, l.danger);
  EXPECT_EQ(d.track_off, Colour::hex(0x5A5A5A));
  EXPECT_EQ(l.track_off, Colour::hex(0x8A8A8A));
}

TEST_F(PaletteTest, AStoredAccentShowsInTheNextPaletteAndNoneBringsTheBrandBack) {
  set_ui_accent(Colour::hex(0x0078D4));
  EXPECT_EQ(palette(true).accent, Colour::hex(0x0078D4));
  EXPECT_EQ(ui_accent(), Colour::hex(0x0078D4));
  // The alpha of what is stored is not kept: the accent is opaque.
  set_ui_accent(Colour{1, 2, 3, 0});
  EXPECT_EQ(palette(false).accent, Colour::rgb(1, 2, 3));
  set_ui_accent(std::nullopt);
  EXPECT_EQ(palette(false).accent, kBrandAccent);
  EXPECT_EQ(ui_accent(), std::nullopt);
}

TEST_F(PaletteTest, TextOnTheAccentTurnsDarkOnlyAboveLuminanceSixTenths) {
  // Greys around luminance 0.6: the first grey above it gets dark text.
  int first_dark = -1;
  // Luminance rises with the grey value, so the first hit is the boundary, and the grey just
  // before it is the last one with white text.
  for (int v = 0; v < 256; ++v) {
    const Colour grey = Colour::rgb(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v));
    if (on_accent_for(grey) == Colour::hex(0x1A1A1A)) {
      first_dark = v;
      break;
    }
  }
  // Stops the test when no grey was found (-1) or black already matched (0); the subtraction below
  // would otherwise wrap to a wrong byte.
  ASSERT_GT(first_dark, 0);
  const std::uint8_t below = std::uint8_t(first_dark - 1), at = std::uint8_t(first_dark);
  EXPECT_LE(relative_luminance(Colour::rgb(below, below, below)), 0.6);
  EXPECT_GT(relative_luminance(Colour::rgb(at, at, at)), 0.6);
  // The same grey now goes through the store, which shows that the palette picks its text colour
  // from the stored accent and not from the brand colour.
  set_ui_accent(Colour::rgb(at, at, at));
  EXPECT_EQ(palette(true).on_accent, Colour::hex(0x1A1A1A));
}

TEST(ReadableAccent, TheBrandAccentIsReadableInBothThemes) {
  // Exact equality holds because a colour that already meets 1.5 is returned before any mixing, so
  // no rounding touches it.
  EXPECT_EQ(readable_accent(kBrandAccent, true), kBrandAccent);
  EXPECT_EQ(readable_accent(kBrandAccent, false), kBrandAccent);
  EXPECT_NEAR(contrast_ratio(kBrandAccent, Colour::hex(0x202020)), 4.8, 0.1);
  EXPECT_NEAR(contrast_ratio(kBrandAccent, Colour::hex(0xF3F3F3)), 3.0, 0.1);
}

TEST(ReadableAccent, TheLightBackgroundAsAccentBecomesC8C8C8) {
  // A background has contrast 1 with itself, so the search must run. It darkens the grey toward
  // #141414 and ends at C8; the next lighter grey, C9, still misses 1.5.
  EXPECT_EQ(readable_accent(Colour::hex(0xF3F3F3), false), Colour::hex(0xC8C8C8));
  EXPECT_NEAR(contrast_ratio(Colour::hex(0xC8C8C8), Colour::hex(0xF3F3F3)), 1.51, 0.005);
  EXPECT_LT(contrast_ratio(Colour::hex(0xC9C9C9), Colour::hex(0xF3F3F3)), 1.5);
}

TEST(ReadableAccent, TheDarkBackgroundAsAccentBecomesTheFirstReadableGreyTowardWhite) {
  const Colour bg = Colour::hex(0x202020);
  const Colour made = readable_accent(bg, true);
  EXPECT_EQ(made.r, made.g);
  EXPECT_EQ(made.g, made.b);
  EXPECT_GE(contrast_ratio(made, bg), 1.5);
  // One byte darker is one step back toward the background. That it fails shows the search went no
  // further than it had to.
  const std::uint8_t darker = std::uint8_t(made.r - 1);
  EXPECT_LT(contrast_ratio(Colour::rgb(darker, darker, darker), bg), 1.5);
}

TEST(ReadableAccent, AColourAtExactlyTheLimitIsKept) {
  // Found by search: a colour whose ratio against #202020 is 1.5 within float precision is kept
  // unchanged, one just under it is moved.
  for (int v = 0; v < 256; ++v) {
    const Colour grey = Colour::rgb(std::uint8_t(v), std::uint8_t(v), std::uint8_t(v));
    // Darker greys cannot pass here: black against #202020 reaches just (0.014 + 0.05) / 0.05,
    // about 1.29. The greys that pass are therefore all lighter than the background.
    const double ratio = contrast_ratio(grey, Colour::hex(0x202020));
    if (ratio >= 1.5) {
      EXPECT_EQ(readable_accent(grey, true), grey) << v;
    } else if (v > 0x20) {
      EXPECT_NE(readable_accent(grey, true), grey) << v;
    }
  }
}

TEST(ColourMaths, ContrastOfAColourWithItselfIsOneAndBlackOnWhiteIs21) {
  EXPECT_DOUBLE_EQ(contrast_ratio(kBrandAccent, kBrandAccent), 1.0);
  // (1 + 0.05) / (0 + 0.05) = 21; the swapped call below shows that the order of the arguments
  // does not matter.
  EXPECT_DOUBLE_EQ(contrast_ratio(kBlack, kWhite), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio(kWhite, kBlack), 21.0);
  // Alpha is ignored.
  EXPECT_DOUBLE_EQ(contrast_ratio(Colour{255, 255, 255, 0}, kBlack), 21.0);
}

TEST(ColourMaths, LerpEndsAndOpacity) {
  const Colour a = Colour::hex(0x123456), b = Colour::hex(0xABCDEF);
  EXPECT_EQ(lerp_premultiplied(a, b, 0.0f), a);
  EXPECT_EQ(lerp_premultiplied(a, b, 1.0f), b);
  for (float t : {0.1f, 0.5f, 0.77f}) EXPECT_EQ(lerp_premultiplied(a, b, t).a, 255);
  // An alpha of 0 premultiplies the channels to nothing, so no trace of 200, 100, 50 may remain in
  // the result.
  EXPECT_EQ(lerp_premultiplied(a, Colour{200, 100, 50, 0}, 1.0f), kTransparent);
  // Halves round away from zero: 0 + (1 - 0) x 0.5 = 0.5 becomes 1.
  EXPECT_EQ(lerp_premultiplied(Colour::rgb(0, 0, 0), Colour::rgb(1, 1, 1), 0.5f),
            Colour::rgb(1, 1, 1));
}

TEST(ColourMaths, LerpToTranslucentPremultipliesTheMixInLinearLight) {
  // Mixing opaque white halfway to transparent white: alpha 128, white premultiplied by 128 / 255.
  const Colour mixed = lerp_premultiplied(kWhite, Colour{255, 255, 255, 0}, 0.5f);
  // Halfway between 255 and 0 is 127.5, which rounds up to 128. White has linear light 1, so the
  // premultiplied light equals the alpha, 128 / 255, before it is encoded.
  EXPECT_EQ(mixed.a, 128);
  EXPECT_EQ(mixed.r, linear_to_srgb_byte(128.0f / 255.0f));
}

TEST(ColourMaths, PremultiplyingFollowsTheByteScaledCurve) {
  EXPECT_EQ(premultiplied(255, 255, 255, 14), (Colour{66, 66, 66, 14}));
  EXPECT_EQ(premultiplied(10, 20, 30, 0), kTransparent);
  EXPECT_EQ(premultiplied(10, 20, 30, 255), Colour::rgb(10, 20, 30));
  const auto& lut = srgb_premul_lut();
  for (int alpha : {1, 14, 128, 254}) {
    // 10 and 11 lie on either side of the point where the sRGB curve changes from its straight
    // piece to its power piece, at about 10.3.
    for (int value : {0, 5, 10, 11, 100, 255}) {
      // The table has one row of 256 values per alpha, so alpha 14 and value 255 sit at 14 * 256 +
      // 255 = 3839.
      const std::uint8_t byte = lut[std::size_t(alpha) * 256 + std::size_t(value)];
      // Decoded, the premultiplied byte is the value's light times alpha, within a step.
      const float want = srgb_byte_to_linear(std::uint8_t(value)) * float(alpha) / 255.0f;
      // The neighbouring bytes must bracket the wanted light, which allows for rounding without
      // repeating the table's own formula. The neighbours stop at 0 and 255 so the casts cannot
      // wrap, and 1e-6 absorbs float error.
      EXPECT_LE(srgb_byte_to_linear(byte > 0 ? std::uint8_t(byte - 1) : 0), want + 1e-6f);
      EXPECT_GE(srgb_byte_to_linear(byte < 255 ? std::uint8_t(byte + 1) : 255), want - 1e-6f);
    }
  }
  // The curve's two pieces and its ends.
  EXPECT_EQ(linear_to_srgb_byte(-1.0f), 0);
  EXPECT_EQ(linear_to_srgb_byte(2.0f), 255);
  EXPECT_EQ(linear_to_srgb_byte(srgb_byte_to_linear(7)), 7);
  // Decoding and encoding again must give back all 256 bytes, or colours would drift each time
  // they pass through linear light.
  for (int v = 0; v < 256; ++v) {
    EXPECT_EQ(linear_to_srgb_byte(srgb_byte_to_linear(std::uint8_t(v))), v);
  }
}

TEST(ColourMaths, TheSelectionOfTheBrandAccentIs196_54_13_140) {
  // The alpha is 255 * 0.55 = 140.25, so 140. Red is scaled as light: 0.55 of full light encodes
  // to 196, where scaling the byte itself would give 140.
  EXPECT_EQ(linear_multiply(kBrandAccent, 0.55f), (Colour{196, 54, 13, 140}));
}

}  // namespace
}  // namespace rk::ui
