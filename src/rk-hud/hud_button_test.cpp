// HUD buttons and the gallery cards on the pinned font: sizes, centring, hint placement, the
// hovered look, and the composed scan card, open screen and text panel.

#include "rk-hud/hud_button.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rk-hud/gallery_cards.h"
#include "rk-hud/hud_test_support.h"
#include "rk-hud/toast_icons.h"

namespace rk::hud {
namespace {

using testing::expect_golden;
using testing::pinned_fonts;
using testing::pixel;
using testing::Px;

using testing::kPanel;

// The first column, on row y, whose pixel differs from the one at column x0.
std::uint32_t first_ink(const HudBitmap& b, std::uint32_t y, std::uint32_t x0) {
  for (std::uint32_t x = x0; x < b.width; ++x) {
    if (pixel(b, x, y) != pixel(b, x0, y)) return x;
  }
  // A row without any change gives the width, one past the last column.
  return b.width;
}
// The mirror of first_ink: walks left from x1 to the nearest pixel that differs from the one at
// x1. Column 0 is not compared, and 0 also means that nothing differed.
std::uint32_t last_ink(const HudBitmap& b, std::uint32_t y, std::uint32_t x1) {
  for (std::uint32_t x = x1; x > 0; --x) {
    if (pixel(b, x, y) != pixel(b, x1, y)) return x;
  }
  return 0;
}

// At size 20 the factors give 0.5 x 20 = 10 for pad_x and 0.9 x 20 = 18 for the hint gap; the
// products that need rounding are noted beside their checks.
TEST(HudButton, SizesFollowTheFontSize) {
  const HudFonts fonts = pinned_fonts();
  ButtonSpec spec{"Copy", std::string(*toast_icon_svg(ToastIcon::Copied)), "Ctrl+C", 0,
                  TextWeight::Semibold};
  const auto l = measure_button(fonts, spec, 20);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->pad_x, 10);
  EXPECT_EQ(l->pad_y, 7);     // round(7.2)
  EXPECT_EQ(l->icon_gap, 8);  // round(7.6)
  EXPECT_EQ(l->hint_gap, 18);
  ASSERT_TRUE(l->icon);
  EXPECT_EQ(l->icon->height, 19u);  // round(19)
  EXPECT_EQ(l->height, 24 + 14);    // L(20) = ceil(23.28)
  // Besides the icon and the two texts: 8 is the icon gap, 18 the hint gap and 20 both side
  // paddings. Each text is rounded up by itself, so rounding their sum could come out a pixel
  // smaller.
  EXPECT_EQ(l->content_width, std::int32_t(l->icon->width) + 8 +
                                  std::int32_t(std::ceil(l->hint->width)) + 18 +
                                  std::int32_t(std::ceil(l->label.width)) + 20);
  EXPECT_EQ(l->width, l->content_width);
  // Larger than the content, so the minimum now decides the width.
  spec.min_width = 500;
  EXPECT_EQ(measure_button(fonts, spec, 20)->width, 500);
  // With neither icon nor hint, both gaps must vanish instead of leaving blank space beside the
  // label.
  const ButtonSpec plain{"OK"};
  EXPECT_EQ(measure_button(fonts, plain, 20)->icon_gap, 0);
  EXPECT_EQ(measure_button(fonts, plain, 20)->hint_gap, 0);
  EXPECT_FALSE(measure_button(testing::fonts_without_line_metrics(), plain, 20));
}

TEST(HudButton, WithoutHintTheContentIsCentred) {
  const HudFonts fonts = pinned_fonts();
  const ButtonSpec narrow{"OK"};
  ButtonSpec wide = narrow;
  wide.min_width = 200;
  const auto a = draw_button(fonts, narrow, 20, kPanel, false);
  const auto b = draw_button(fonts, wide, 20, kPanel, false);
  ASSERT_TRUE(a && b);
  // The middle row lies clear of the rounded corners. At size 20 the border is 2 pixels thick, so
  // a scan from column 3 starts on plain fill and first meets the label.
  const std::uint32_t mid = a->height / 2;
  // The narrow button is exactly as wide as its content, so this is the same halving, rounded
  // down, that the drawing does.
  const std::uint32_t shift = (200 - a->width) / 2;
  EXPECT_EQ(first_ink(*b, mid, 3), first_ink(*a, mid, 3) + shift);
}

TEST(HudButton, HintKeepsTheLabelLeftAndSitsAtTheRightPadding) {
  const HudFonts fonts = pinned_fonts();
  ButtonSpec narrow{"Delete", std::nullopt, "Del"};
  ButtonSpec wide = narrow;
  wide.min_width = 240;
  const auto a = draw_button(fonts, narrow, 20, kPanel, false);
  const auto b = draw_button(fonts, wide, 20, kPanel, false);
  ASSERT_TRUE(a && b);
  const std::uint32_t mid = a->height / 2;
  // The extra width must not move the label when a hint is present.
  EXPECT_EQ(first_ink(*b, mid, 3), first_ink(*a, mid, 3));
  // Compares distances from the right edge, since the two widths differ. Starting at width - 3
  // skips the 2 pixel border, so the first change met is the end of the hint.
  EXPECT_EQ(b->width - last_ink(*b, mid, b->width - 3), a->width - last_ink(*a, mid, a->width - 3));
  expect_golden(*b, "button_hint");
}

TEST(HudButton, HoverChangesOnlyFillAndBorderOpacity) {
  const HudFonts fonts = pinned_fonts();
  const ButtonSpec spec{"Save Rotation", std::string(*toast_icon_svg(ToastIcon::Saved))};
  const auto rest = draw_button(fonts, spec, 20, kPanel, false);
  const auto hover = draw_button(fonts, spec, 20, kPanel, true);
  ASSERT_TRUE(rest && hover);
  ASSERT_EQ(rest->width, hover->width);
  // A point of the plain fill: inside the border, above the text.
  const auto fill_at = [&](float opacity) {
    HudBitmap p = HudBitmap::transparent(1, 1);
    // One pixel of the panel's background, black at alpha 153. Blending the text colour over it
    // with the button's own function gives the expected bytes, rounding included.
    p.pixels = {0, 0, 0, 153};
    blend_pixel(p, 0, 0, fonts.palette.text, opacity);
    return pixel(p, 0, 0);
  };
  // Row 3 is below the border's rows 0 and 1 and above the text, which starts after a padding of
  // 7.
  EXPECT_EQ(pixel(*rest, rest->width / 2, 3), fill_at(0.07f));
  EXPECT_EQ(pixel(*hover, hover->width / 2, 3), fill_at(0.15f));
  // The border's top row: the ring at full coverage.
  HudBitmap ring = HudBitmap::transparent(1, 1);
  ring.pixels = {0, 0, 0, 153};
  // The same order as the drawing: the fill covers the whole shape first and the border is blended
  // over it. Two roundings to bytes take place, so a single blend at a combined opacity might
  // differ.
  blend_pixel(ring, 0, 0, fonts.palette.text, 0.07f);
  blend_pixel(ring, 0, 0, fonts.palette.text, 0.2f);
  // Halfway along the top edge the corners have no effect, so the outer coverage is 1 and the
  // inner 0.
  EXPECT_EQ(pixel(*rest, rest->width / 2, 0), pixel(ring, 0, 0));
  expect_golden(*rest, "button_rest");
  expect_golden(*hover, "button_hovered");
}

TEST(HudButton, DrawnIntoAPictureGivesItsRectangle) {
  const HudFonts fonts = pinned_fonts();
  HudBitmap target = HudBitmap::transparent(300, 100);
  const ButtonSpec spec{"OK"};
  // The button fits in the picture here, so the rectangle is the given corner with the measured
  // size.
  const auto rect = draw_button_into(fonts, target, 20, 30, spec, 20, false);
  const auto l = measure_button(fonts, spec, 20);
  ASSERT_TRUE(rect && l);
  EXPECT_EQ(*rect, (HudRect{20, 30, l->width, l->height}));
  // Partly outside: clipped, and the rectangle clamped at 0.
  const auto outside = draw_button_into(fonts, target, -10, -5, spec, 20, false);
  EXPECT_EQ(*outside, (HudRect{0, 0, l->width, l->height}));
}

// A cross, as the gallery's cancel button shows it.
constexpr std::string_view kCancelIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 512 512" width="512" height="512">)"
    R"(<path fill="currentColor" d="M96 141L141 96L256 211L371 96L416 141L301 256L416 371L371 )"
    R"(416L256 301L141 416L96 371L211 256Z"/></svg>)";

TEST(ScanCard, PathLineOnlyWhenThereIsAPath) {
  const HudFonts fonts = pinned_fonts();
  const std::optional<std::string_view> icon = kCancelIcon;
  ScanCardText text{"Scanning folder\xE2\x80\xA6",
                    "/home/someone/Pictures/2023/Holiday with a very long name/Beach",
                    "1,204 found", "Cancel Scan", icon};
  const auto card = draw_scan_card(fonts, text, 20, 320, kPanel, false);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->bitmap.width, 320u);
  // An empty path drops its line and the gap belonging to it. All else stays equal, so the
  // difference in height is exactly that line.
  text.path = "";
  const auto no_path = draw_scan_card(fonts, text, 20, 320, kPanel, false);
  ASSERT_TRUE(no_path);
  // s2 = 16.4: L(s2) = 20; q = round(2.8) = 3.
  EXPECT_EQ(card->bitmap.height - no_path->bitmap.height, 20u + 3);
  // The button is centred below the status line.
  const auto l = measure_button(fonts, {"Cancel Scan", std::string(*icon)}, 16.4f);
  // The card draws its button at 16.4, which is 0.82 of the title's size 20, so the button must be
  // measured at that size to match.
  EXPECT_EQ(card->button.width, l->width);
  EXPECT_EQ(card->button.x, (320 - l->width) / 2);
  // 17 is the card's padding, left free below the button.
  EXPECT_EQ(card->button.y + card->button.height + 17, std::int32_t(card->bitmap.height));
  expect_golden(card->bitmap, "scan_card");
  // With a path in place again, the missing line metrics are what leaves no card.
  text.path = "x";
  EXPECT_FALSE(draw_scan_card(testing::fonts_without_line_metrics(), text, 20, 320, kPanel, false));
}

TEST(ScanCard, LongTitleKeepsItsStartAndLongPathItsEnd) {
  const HudFonts fonts = pinned_fonts();
  // The texts a card of width 200 shows (limit 200 - 2 x 17).
  const std::string title = fit_text(fonts, "Scanning a folder with an extremely long title", 20,
                                     TextWeight::Semibold, 166, false);
  EXPECT_TRUE(title.starts_with("Scanning"));
  // These three bytes are the ellipsis in UTF-8.
  EXPECT_TRUE(title.ends_with("\xE2\x80\xA6"));
  const std::string path = fit_text(fonts, "/home/someone/Pictures/deeply/nested/Beach", 16.4f,
                                    TextWeight::Regular, 166, true);
  EXPECT_TRUE(path.starts_with("\xE2\x80\xA6"));
  EXPECT_TRUE(path.ends_with("/Beach"));
}

TEST(OpenScreen, TwoButtonsShareTheLargerWidth) {
  const HudFonts fonts = pinned_fonts();
  // The second button has the longer label and hint, so it sets the width and the first has to be
  // widened to it. Only the first is hovered, which shows both looks in one picture.
  const std::array<OpenScreenButton, 2> buttons = {
      OpenScreenButton{"Open File", "Ctrl+O", true},
      OpenScreenButton{"Open Folder", "Ctrl+Shift+O", false}};
  const auto screen =
      draw_open_screen(fonts, buttons, 20, pack_rgba(30, 30, 30, 230), TextWeight::Semibold);
  ASSERT_TRUE(screen);
  const auto& [first, second] = screen->buttons;
  EXPECT_EQ(first.width, second.width);
  // The buttons fill the picture from edge to edge, with no margin at the sides or below the
  // second one.
  EXPECT_EQ(first.width, std::int32_t(screen->bitmap.width));
  EXPECT_EQ(first.x, 0);
  EXPECT_EQ(second.y, first.height + 9);  // gap max(4, round(9))
  EXPECT_EQ(std::int32_t(screen->bitmap.height), second.y + second.height);
  // Between the buttons the picture is transparent.
  EXPECT_EQ(pixel(screen->bitmap, screen->bitmap.width / 2, first.height + 4), (Px{0, 0, 0, 0}));
  expect_golden(screen->bitmap, "open_screen");
}

TEST(TextPanel, LinesAreCentred) {
  const HudFonts fonts = pinned_fonts();
  const std::vector<std::string> lines = {"No images here", "Drop a file or a folder"};
  const auto panel = draw_text_panel(fonts, lines, 15, 7, kPanel);
  ASSERT_TRUE(panel);
  const float widest = layout_text(fonts, lines[1], 15, TextWeight::Regular).width;
  // The second line is the wider one and sets the width; 24 is a side padding of 12 on both sides.
  EXPECT_EQ(panel->width, std::uint32_t(std::ceil(widest)) + 24);
  // Two lines of 18 and a pad of 7 above and below make 50.
  EXPECT_EQ(panel->height, 2 * 18u + 14);
  expect_golden(*panel, "text_panel");
  EXPECT_FALSE(draw_text_panel(fonts, {}, 15, 7, kPanel));
}

}  // namespace
}  // namespace rk::hud
