// The HUD elements on the pinned font: toasts, the info line with playback, the label and value
// panel, the wrapped-lines panel, the keyboard help and the loading pie. Sizes and pixels are
// checked against the layout rules; each element's whole picture against its committed golden.

#include <gtest/gtest.h>

#include <cmath>

#include "rk-hud/details_panel.h"
#include "rk-hud/help_panel.h"
#include "rk-hud/hud_test_support.h"
#include "rk-hud/info_line.h"
#include "rk-hud/info_panel.h"
#include "rk-hud/loading_pie.h"
#include "rk-hud/svg_icon.h"
#include "rk-hud/text_layout.h"
#include "rk-hud/toast.h"
#include "rk-hud/toast_icons.h"

namespace rk::hud {
namespace {

using testing::expect_golden;
using testing::pinned_fonts;
using testing::pixel;
using testing::Px;

using testing::kPanel;

TEST(Toast, PillWithIconFollowsTheSizes) {
  const HudFonts fonts = pinned_fonts();
  const auto icon = toast_icon_svg(ToastIcon::Copied);
  const auto toast = draw_toast(fonts, "Copied to clipboard", 40, 24, icon, kPanel);
  ASSERT_TRUE(toast);
  const auto picture = rasterize_svg_icon(*icon, 37, fonts.palette.text);  // round(36.8)
  ASSERT_TRUE(picture);
  ASSERT_EQ(picture->height, 37u);
  const float text_w = layout_text(fonts, "Copied to clipboard", 40, TextWeight::Regular).width;
  // Padding round(40.8) = 41 on both sides, the icon, a gap of 16, the text.
  EXPECT_EQ(toast->width, 2 * 41 + picture->width + 16 + std::uint32_t(std::ceil(text_w)));
  EXPECT_EQ(toast->height, 47u + 48u);
  // Nothing but the pill left of the icon's outline (the icon at 41, its outline 2 further out).
  for (std::uint32_t y = 24; y < 71; ++y) {
    for (std::uint32_t x = 20; x < 39; ++x) ASSERT_EQ(pixel(*toast, x, y), (Px{0, 0, 0, 153}));
  }
  bool icon_inked = false;
  for (std::uint32_t y = 0; y < toast->height; ++y)
    icon_inked |= pixel(*toast, 41 + 14, y)[0] > 200;
  EXPECT_TRUE(icon_inked);
  expect_golden(*toast, "toast_copied");
}

TEST(Toast, EmptyTextGivesTheIconOnASquareOrNothing) {
  const HudFonts fonts = pinned_fonts();
  const auto square =
      draw_toast(fonts, "", 26, 12, toast_icon_svg(ToastIcon::RotatedRight), kPanel);
  ASSERT_TRUE(square);
  // L(26) = 31; side 31 + 24.
  EXPECT_EQ(square->width, 55u);
  EXPECT_EQ(square->height, 55u);
  expect_golden(*square, "toast_icon_only");

  EXPECT_FALSE(draw_toast(fonts, "", 26, 12, std::nullopt, kPanel));
  EXPECT_FALSE(draw_toast(fonts, "", 26, 12, "<not svg", kPanel));
  // An icon that fails is left out with its gap.
  const auto plain = draw_toast(fonts, "Unpinned", 26, 12, std::nullopt, kPanel);
  const auto broken = draw_toast(fonts, "Unpinned", 26, 12, "<not svg", kPanel);
  ASSERT_TRUE(plain && broken);
  EXPECT_EQ(*plain, *broken);
  EXPECT_FALSE(
      draw_toast(testing::fonts_without_line_metrics(), "A", 26, 12, std::nullopt, kPanel));
}

// A pill within a width shows one line: the text cut with "…" to what the padding and the icon
// leave, and never wider than the width, even when "…" alone is too wide.
TEST(Toast, ALongTextIsCutToTheWidth) {
  const HudFonts fonts = pinned_fonts();
  const auto icon = toast_icon_svg(ToastIcon::Copied);
  std::string text;
  while (text.size() < 3'000'000) text += "Couldn't read the endpoint's reply.\n";
  const std::string line = toast_line(fonts, text, 26, 12, icon, 800);
  EXPECT_TRUE(line.ends_with(kEllipsis)) << line;
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const auto pill = draw_toast(fonts, text, 26, 12, icon, kPanel, 800);
  ASSERT_TRUE(pill);
  EXPECT_LE(pill->width, 800u);
  EXPECT_EQ(*pill, *draw_toast(fonts, line, 26, 12, icon, kPanel, 800)) << "the line it shows";
  EXPECT_GT(pill->width, 800u - 40u) << "filled up to the width";

  const auto tiny = draw_toast(fonts, text, 26, 12, icon, kPanel, 30);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width, 30u);
  // A short text is drawn as it was without a width.
  EXPECT_EQ(*draw_toast(fonts, "Unpinned", 26, 12, icon, kPanel, 800),
            *draw_toast(fonts, "Unpinned", 26, 12, icon, kPanel));
  EXPECT_EQ(toast_line(fonts, "Unpinned", 26, 12, icon, 800), "Unpinned");
}

TEST(Toast, InfoPillGolden) {
  const HudFonts fonts = pinned_fonts();
  const auto pill = draw_toast(fonts,
                               "Holiday/IMG_1.jpg \xC2\xB7 4032\xC3\x97"
                               "3024 \xC2\xB7 JPEG",
                               15, 7, std::nullopt, pack_rgba(0, 0, 0, 140));
  ASSERT_TRUE(pill);
  expect_golden(*pill, "info_pill");
}

// The second line of an info line at size 15, pad 7: s2 13.5, line heights 18 and 16, gap 4, so
// the bar (4 thick) lies on rows 35 to 38.
constexpr std::uint32_t kBarRow = 36;

struct BarPixels {
  std::uint32_t first = 0, last = 0, filled = 0;
};

BarPixels bar_pixels(const HudBitmap& b, std::uint32_t from, std::uint32_t to) {
  BarPixels bar{UINT32_MAX, 0, 0};
  for (std::uint32_t x = from; x < to; ++x) {
    const Px p = pixel(b, x, kBarRow);
    if (p == Px{0, 0, 0, 153}) continue;
    bar.first = std::min(bar.first, x);
    bar.last = x;
    if (p[0] > 200) ++bar.filled;
  }
  return bar;
}

TEST(InfoLine, BarSpansToTheRightPaddingWithoutTotal) {
  const HudFonts fonts = pinned_fonts();
  const std::string text(20, 'x');
  const VideoProgress progress{"0:07", std::nullopt, 0.01f};
  const auto line = draw_info_line(fonts, text, progress, 15, 7, kPanel);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->height, 7u + 18 + 4 + 16 + 7);
  const std::uint32_t px = 12;  // round(11.9)
  const std::uint32_t cw = line->width - 2 * px;
  const std::uint32_t elapsed_w =
      std::uint32_t(std::ceil(layout_text(fonts, "0:07", 13.5f, TextWeight::Regular).width));
  const std::uint32_t bx = px + 7 + elapsed_w;  // a single gap of round(7.425) after the label
  const BarPixels bar = bar_pixels(*line, bx - 2, line->width);
  EXPECT_EQ(bar.first, bx);
  EXPECT_EQ(bar.last, px + cw - 1);
  // 1 % of the bar rounds below its thickness: the fill is drawn 4 pixels long.
  ASSERT_GT(px + cw - bx, 100u);
  ASSERT_LT(px + cw - bx, 150u);
  EXPECT_EQ(bar.filled, 4u);

  const auto full = draw_info_line(fonts, text, {"0:07", std::nullopt, 3.0f}, 15, 7, kPanel);
  ASSERT_TRUE(full);
  EXPECT_EQ(bar_pixels(*full, bx - 2, full->width).filled, px + cw - bx);
  const auto none = draw_info_line(fonts, text, {"0:07", std::nullopt, 0.0f}, 15, 7, kPanel);
  EXPECT_EQ(bar_pixels(*none, bx - 2, none->width).filled, 0u);
}

TEST(InfoLine, TotalLabelEndsTheSecondLineAndTheGolden) {
  const HudFonts fonts = pinned_fonts();
  const VideoProgress progress{"1:02", "3:45", 0.4f};
  const auto line = draw_info_line(fonts, "clip.mp4", progress, 15, 7, kPanel);
  ASSERT_TRUE(line);
  // A short text: the second line decides the width, with the minimum bar of round(94.5).
  const auto w = [&](std::string_view t) {
    return std::uint32_t(std::ceil(layout_text(fonts, t, 13.5f, TextWeight::Regular).width));
  };
  EXPECT_EQ(line->width, 2 * 12 + w("1:02") + 95 + w("3:45") + 2 * 7);
  const BarPixels bar = bar_pixels(*line, 12 + 7 + w("1:02"), 12 + 7 + w("1:02") + 95);
  EXPECT_EQ(bar.first, 12 + 7 + w("1:02"));
  EXPECT_EQ(bar.last, 12 + 7 + w("1:02") + 94);
  EXPECT_EQ(bar.filled, 38u);  // round(95 x 0.4)
  expect_golden(*line, "info_line_playback");
  EXPECT_FALSE(draw_info_line(testing::fonts_without_line_metrics(), "a", progress, 15, 7, kPanel));
}

TEST(InfoPanel, LabelColumnOnlyWithPairs) {
  const HudFonts fonts = pinned_fonts();
  const InfoRow lines[] = {InfoLine{"IMG_1.jpg", true}, InfoLine{"4032 x 3024", false}};
  const auto only_lines = draw_info_panel(fonts, lines, 15, 7, kPanel);
  ASSERT_TRUE(only_lines);
  const float widest = std::max(layout_text(fonts, "IMG_1.jpg", 15, TextWeight::Bold).width,
                                layout_text(fonts, "4032 x 3024", 15, TextWeight::Regular).width);
  EXPECT_EQ(only_lines->width, std::uint32_t(std::ceil(widest)) + 24);
  EXPECT_EQ(only_lines->height, 2 * 18u + 14);

  const InfoRow rows[] = {InfoPair{"Camera", "X100V"}, InfoPair{"Exposure", "1/250 s"},
                          InfoLine{"Taken on a sunny day", false}};
  const auto panel = draw_info_panel(fonts, rows, 15, 7, kPanel);
  ASSERT_TRUE(panel);
  const float lw = layout_text(fonts, "Exposure", 15, TextWeight::Semibold).width;
  const float vw = layout_text(fonts, "1/250 s", 15, TextWeight::Regular).width;
  const float line_w = layout_text(fonts, "Taken on a sunny day", 15, TextWeight::Regular).width;
  // Values start round(10.5) = 11 after the widest label.
  EXPECT_EQ(panel->width, std::uint32_t(std::ceil(std::max(lw + 11 + vw, line_w))) + 24);
  expect_golden(*panel, "info_panel");
  EXPECT_FALSE(draw_info_panel(fonts, {}, 15, 7, kPanel));
}

TEST(DetailsPanel, WrapsWordsAndBreaksLongOnes) {
  const HudFonts fonts = pinned_fonts();
  const auto width = [&](std::string_view t) {
    return layout_text(fonts, t, 15, TextWeight::Regular).width;
  };
  const float limit = width("alpha beta");
  EXPECT_EQ(wrap_line(fonts, "  alpha   beta gamma ", 15, TextWeight::Regular, limit),
            (std::vector<std::string>{"alpha beta", "gamma"}));
  EXPECT_EQ(wrap_line(fonts, " \t ", 15, TextWeight::Regular, limit),
            (std::vector<std::string>{""}));
  EXPECT_EQ(wrap_line(fonts, "alpha beta", 15, TextWeight::Regular, limit),
            (std::vector<std::string>{"alpha beta"}));
  // A word wider than the limit is broken into pieces that each fit; its last piece joins the
  // next word when they fit together.
  const float narrow = width("abcd");
  const auto pieces = wrap_line(fonts, "abcdefghij k", 15, TextWeight::Regular, narrow);
  EXPECT_EQ(pieces, (std::vector<std::string>{"abcd", "efgh", "ij k"}));
  // A lone character wider than the limit stays on its own line.
  EXPECT_EQ(wrap_line(fonts, "WW", 15, TextWeight::Regular, 3),
            (std::vector<std::string>{"W", "W"}));
}

TEST(DetailsPanel, LinesBeyondTheHeightAreSummedUp) {
  const HudFonts fonts = pinned_fonts();
  const PanelLine lines[] = {{"one", TextWeight::Bold}, {"two"}, {"three"}, {"four"}, {"five"}};
  // Room for three lines: two stay and "… 3 more lines" follows.
  const auto panel = draw_details_panel(fonts, lines, 15, 7, kPanel, 400, 3 * 18 + 14);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->height, 3 * 18u + 14);
  const float more = layout_text(fonts, "\xE2\x80\xA6 3 more lines", 15, TextWeight::Regular).width;
  EXPECT_EQ(panel->width, std::uint32_t(std::ceil(more)) + 24);
  // A height for two lines or fewer still shows one line and the summary.
  const auto tiny = draw_details_panel(fonts, lines, 15, 7, kPanel, 400, 10);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->height, 2 * 18u + 14);
  // Everything fits: no summary.
  const auto all = draw_details_panel(fonts, lines, 15, 7, kPanel, 400, 1000);
  EXPECT_EQ(all->height, 5 * 18u + 14);

  const PanelLine text[] = {
      {"Recognised text", TextWeight::Semibold},
      {"The quick brown fox jumps over the lazy dog and keeps running far beyond the edge"},
      {""},
      {"Supercalifragilisticexpialidocious"}};
  const auto wrapped = draw_details_panel(fonts, text, 15, 7, kPanel, 180, 1000);
  ASSERT_TRUE(wrapped);
  EXPECT_LE(wrapped->width, 180u);
  expect_golden(*wrapped, "details_panel");
  EXPECT_FALSE(draw_details_panel(fonts, {}, 15, 7, kPanel, 400, 400));
}

TEST(HelpPanel, GroupsMoveToANewColumnOfTheSameWidth) {
  const HudFonts fonts = pinned_fonts();
  const HelpGroup groups[] = {
      {"Navigation", {{"Next image", "Right / Space"}, {"Previous image", "Left / Backspace"}}},
      {"View", {{"Zoom in", "+"}, {"Fit to window", "F"}, {"Full screen", "F11 / Enter"}}},
  };
  // Size 15: P 17, group gap 13, title band 18 + 2 x 3 + 5 under it.
  const std::int32_t h1 = 18 + 6 + 5 + 2 * 18, h2 = 18 + 6 + 5 + 3 * 18;
  const auto one = draw_help_panel(fonts, groups, 15, kPanel, h1 + 13 + h2);
  ASSERT_TRUE(one);
  EXPECT_EQ(one->height, std::uint32_t(2 * 17 + h1 + 13 + h2));
  const auto two = draw_help_panel(fonts, groups, 15, kPanel, h1 + 13 + h2 - 1);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->height, std::uint32_t(2 * 17 + h2));
  // The second column is as wide as the first, after a gap of round(33).
  const std::uint32_t cw = one->width - 2 * 17;
  EXPECT_EQ(two->width, 2 * 17 + 2 * cw + 33);
  expect_golden(*one, "help_panel");
  expect_golden(*two, "help_panel_two_columns");
  EXPECT_FALSE(draw_help_panel(fonts, {}, 15, kPanel, 500));
}

TEST(HelpPanel, LightPaletteGolden) {
  HudFonts fonts = pinned_fonts();
  fonts.palette = HudPalette::light();
  const HelpGroup groups[] = {{"Files", {{"Copy", "Ctrl+C"}, {"Delete", "Delete / Shift+Delete"}}}};
  const auto panel = draw_help_panel(fonts, groups, 15, fonts.palette.panel, 500);
  ASSERT_TRUE(panel);
  expect_golden(*panel, "help_panel_light");
}

TEST(LoadingPie, SweepAndTrackColours) {
  // Light colours at rest: the sweep is (20, 20, 20) at alpha 217, the track (245, 245, 245) at
  // 107.
  const HudBitmap half = draw_loading_pie(46, 0.5f, 0, false);
  ASSERT_EQ(half.width, 46u);
  EXPECT_EQ(pixel(half, 33, 23 - 8), (Px{20, 20, 20, 217}));     // right half: swept
  EXPECT_EQ(pixel(half, 12, 23 - 8), (Px{245, 245, 245, 107}));  // left half: track
  EXPECT_EQ(pixel(half, 0, 0), (Px{0, 0, 0, 0}));

  // Dark colours at full emphasis: a white sweep at alpha 255, a black track at 153.
  const HudBitmap dark = draw_loading_pie(46, 1.5f, 1, true);
  EXPECT_EQ(pixel(dark, 12, 15), (Px{255, 255, 255, 255}));
  EXPECT_EQ(pixel(dark, 33, 30), (Px{255, 255, 255, 255}));
  const HudBitmap empty = draw_loading_pie(46, 0, 1, true);
  EXPECT_EQ(pixel(empty, 33, 15), (Px{0, 0, 0, 153}));

  // Fraction 0: no swept pixel anywhere; fraction 1 or more: the whole disc.
  const HudBitmap unswept = draw_loading_pie(46, 0, 0, true);
  for (std::uint32_t y = 0; y < 46; ++y) {
    for (std::uint32_t x = 0; x < 46; ++x) {
      const Px p = pixel(unswept, x, y);
      ASSERT_EQ(p[0], 0) << x << "," << y;
      if (p[3] > 0) {
        ASSERT_EQ(pixel(dark, x, y)[0], 255);
      }
    }
  }
  EXPECT_EQ(draw_loading_pie(46, 1, 1, true), dark);
  const HudBitmap tiny = draw_loading_pie(4, 0.3f, 0, true);
  EXPECT_EQ(tiny.width, 8u);
  EXPECT_EQ(tiny.height, 8u);
  expect_golden(draw_loading_pie(46, 0.62f, 0.5f, true), "loading_pie_dark");
  expect_golden(draw_loading_pie(46, 0.62f, 0, false), "loading_pie_light");
}

}  // namespace
}  // namespace rk::hud
