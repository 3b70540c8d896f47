// Text on the pinned font: line metrics, weights and their emboldening, layout, fitting with an
// ellipsis, and the outlined drawing of glyphs and icons.

#include "rk-hud/text_layout.h"

#include <gtest/gtest.h>

#include "rk-hud/hud_fallback.h"
#include "rk-hud/hud_test_support.h"
#include "rk-hud/outlined_draw.h"

namespace rk::hud {
namespace {

using testing::pinned_fonts;
using testing::pixel;
using testing::Px;

TEST(HudFonts, LineMetricsComeFromTheRegularFace) {
  // DejaVu Sans: ascent 1901, descent -483, no line gap, 2048 units per em.
  const HudFonts fonts = pinned_fonts();
  EXPECT_EQ(line_height(fonts, 40), 47u);  // ceil(46.56)
  EXPECT_EQ(line_height(fonts, 15), 18u);  // ceil(17.46)
  EXPECT_EQ(line_height(fonts, 0), 1u);
  EXPECT_FLOAT_EQ(*ascent(fonts, 40), float(1901.0 * 40 / 2048));
}

TEST(HudFonts, UnreadableCandidatesAreSkippedSilently) {
  const std::filesystem::path candidates[] = {"/nonexistent/segoeui.ttf", "/etc/hostname",
                                              testing::kPinnedRegular};
  const auto face = load_font_file(candidates);
  ASSERT_TRUE(face);
  EXPECT_TRUE(face->line_metrics());
  EXPECT_EQ(face->embolden, 0.0f);
  EXPECT_FALSE(load_font_file(std::span(candidates, 2)));
}

// Characters the pinned face lacks come from the first fallback face that has them (here
// WenQuanYi Micro Hei, from the test package list), drawn as that face draws them; without
// fallback faces they are the face's missing-glyph box. A Latin text asks for no list at all.
TEST(TextLayout, CharactersTheFaceLacksComeFromTheFallbackFaces) {
  const std::filesystem::path cjk = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
  ASSERT_TRUE(std::filesystem::exists(cjk)) << "the test fonts are not installed";
  int listed = 0;
  HudFonts fonts = pinned_fonts();
  fonts.fallback = std::make_shared<HudFallback>("sans-serif", [&] {
    ++listed;
    return std::vector<platform::FontFace>{{"/etc/hostname", 0}, {cjk, 0}};
  });
  layout_text(fonts, "Caf\u00E9 \u0424\u043E\u0442\u043E \u0395\u03BB\u03BB\u03AC\u03B4\u03B1", 20,
              TextWeight::Regular);
  EXPECT_EQ(listed, 0);

  const auto reference = HudFace::load(cjk);
  ASSERT_TRUE(reference);
  const TextRun run = layout_text(fonts, "A\u5199\u771F", 20, TextWeight::Regular);
  ASSERT_EQ(run.glyphs.size(), 3u);
  EXPECT_EQ(listed, 1);
  const char32_t chars[] = {U'\u5199', U'\u771F'};
  for (std::size_t i = 0; i < 2; ++i) {
    const GlyphRaster expected = reference->rasterize(reference->glyph_index(chars[i]), 20);
    EXPECT_EQ(run.glyphs[i + 1].coverage, expected.coverage) << i;
    EXPECT_EQ(run.glyphs[i + 1].advance, expected.advance) << i;
  }
  const HudFonts plain = pinned_fonts();
  const GlyphRaster box = plain.regular.rasterize(0, 20);
  EXPECT_EQ(layout_text(plain, "\u5199", 20, TextWeight::Regular).glyphs[0].coverage, box.coverage);
  EXPECT_NE(run.glyphs[1].coverage, box.coverage);
}

TEST(TextLayout, EmboldeningPixelsByFractionAndSize) {
  const struct {
    float fraction, size;
    std::uint32_t pixels;
  } cases[] = {{0.03f, 15, 1}, {0.03f, 40, 1}, {0.03f, 50, 2}, {0.06f, 15, 1},
               {0.06f, 40, 2}, {0.0f, 40, 0},  {-1.0f, 40, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(embolden_pixels(c.fraction, c.size), c.pixels) << c.fraction << " " << c.size;
  }
}

TEST(TextLayout, SyntheticSemiboldWidensEveryInkedGlyph) {
  const HudFonts fonts = pinned_fonts(false);
  const TextRun regular = layout_text(fonts, "Hi there", 50, TextWeight::Regular);
  const TextRun semibold = layout_text(fonts, "Hi there", 50, TextWeight::Semibold);
  ASSERT_EQ(regular.glyphs.size(), 8u);
  ASSERT_EQ(semibold.glyphs.size(), 8u);
  float pen = 0;
  for (std::size_t i = 0; i < regular.glyphs.size(); ++i) {
    const RunGlyph& r = regular.glyphs[i];
    const RunGlyph& s = semibold.glyphs[i];
    const bool inked = r.width > 0 && r.height > 0;
    EXPECT_EQ(inked, i != 2) << i;  // the space has no bitmap
    EXPECT_EQ(s.width, r.width + (inked ? 2 : 0)) << i;
    EXPECT_FLOAT_EQ(s.advance, r.advance + (inked ? 2 : 0)) << i;
    EXPECT_FLOAT_EQ(s.pen_x, pen) << i;
    pen += s.advance;
    // Each widened column is the maximum of the two source columns it spans.
    if (inked) {
      for (std::uint32_t x = 0; x < s.width; ++x) {
        const std::uint32_t from = x >= 2 ? x - 2 : 0, to = std::min(r.width - 1, x);
        std::uint8_t m = 0;
        for (std::uint32_t k = from; k <= to; ++k) m = std::max(m, r.coverage[k]);
        EXPECT_EQ(s.coverage[x], m);
      }
    }
  }
  EXPECT_FLOAT_EQ(semibold.width, pen);
  EXPECT_FLOAT_EQ(semibold.width, regular.width + 7 * 2);
  // Bold without a bold face: 6 % of the size.
  EXPECT_EQ(layout_text(fonts, "H", 15, TextWeight::Bold).glyphs[0].width,
            layout_text(fonts, "H", 15, TextWeight::Regular).glyphs[0].width + 1);
}

TEST(TextLayout, HeavyWeightsUseTheBoldFaceUnwidened) {
  const HudFonts fonts = pinned_fonts(true);
  const TextRun regular = layout_text(fonts, "m", 40, TextWeight::Regular);
  const TextRun semibold = layout_text(fonts, "m", 40, TextWeight::Semibold);
  const TextRun bold = layout_text(fonts, "m", 40, TextWeight::Bold);
  const TextRun other = layout_text(fonts, "m", 40, TextWeight{7});  // any other value is bold
  EXPECT_NE(regular.glyphs[0].coverage, semibold.glyphs[0].coverage);
  EXPECT_EQ(semibold.glyphs[0].coverage, bold.glyphs[0].coverage);
  EXPECT_EQ(other.glyphs[0].coverage, bold.glyphs[0].coverage);
  const auto face_glyph = fonts.bold->rasterize(fonts.bold->glyph_index(U'm'), 40);
  EXPECT_EQ(bold.glyphs[0].width, face_glyph.width);
  EXPECT_FLOAT_EQ(bold.width, face_glyph.advance);
}

TEST(TextLayout, EmptyTextAndMissingCharacters) {
  const HudFonts fonts = pinned_fonts();
  const TextRun empty = layout_text(fonts, "", 20, TextWeight::Regular);
  EXPECT_TRUE(empty.glyphs.empty());
  EXPECT_EQ(empty.width, 0);
  HudBitmap b = HudBitmap::transparent(10, 10);
  draw_text_run(b, empty, 2, 8, pack_rgba(255, 255, 255), 0, 20);
  EXPECT_EQ(b, HudBitmap::transparent(10, 10));

  // A private-use character and an ill-formed byte both show the face's missing-glyph box.
  const TextRun missing = layout_text(fonts, "\xEE\x80\x80\xFF", 20, TextWeight::Regular);
  ASSERT_EQ(missing.glyphs.size(), 2u);
  EXPECT_EQ(fonts.regular.glyph_index(U'\uE000'), 0u);
  const auto box = fonts.regular.rasterize(0, 20);
  EXPECT_GT(box.width, 0u);
  EXPECT_EQ(missing.glyphs[0].coverage, box.coverage);
  // A line break is looked up like any other character.
  EXPECT_EQ(layout_text(fonts, "a\nb", 20, TextWeight::Regular).glyphs.size(), 3u);
}

TEST(FitText, KeepsTheStartOrTheEndAroundAnEllipsis) {
  const HudFonts fonts = pinned_fonts();
  const auto width = [&](std::string_view t) {
    return layout_text(fonts, t, 20, TextWeight::Regular).width;
  };
  const float limit = width("Vaca\xE2\x80\xA6");
  ASSERT_LT(limit, width("Vacat\xE2\x80\xA6"));
  EXPECT_EQ(fit_text(fonts, "Vacation", 20, TextWeight::Regular, limit, false), "Vaca\xE2\x80\xA6");
  EXPECT_EQ(fit_text(fonts, "Vacation", 20, TextWeight::Regular, width("Vacation"), false),
            "Vacation");

  const std::string tail = fit_text(fonts, "Vacation", 20, TextWeight::Regular, limit, true);
  ASSERT_TRUE(tail.starts_with("\xE2\x80\xA6"));
  const std::string_view kept = std::string_view(tail).substr(3);
  EXPECT_TRUE(std::string_view("Vacation").ends_with(kept));
  EXPECT_LE(width(tail), limit);
  const std::string longer = "\xE2\x80\xA6" + std::string("Vacation").substr(8 - kept.size() - 1);
  EXPECT_GT(width(longer), limit);

  for (bool keep_end : {false, true}) {
    EXPECT_EQ(fit_text(fonts, "Vacation", 20, TextWeight::Regular, 2, keep_end), "\xE2\x80\xA6");
    EXPECT_EQ(fit_text(fonts, "W", 20, TextWeight::Regular, 2, keep_end), "\xE2\x80\xA6");
  }
  // Multi-byte characters are never split, and a kept space stays next to the ellipsis.
  const std::string fitted = fit_text(fonts, "\xC3\xA9t\xC3\xA9 trip", 20, TextWeight::Regular,
                                      width("\xC3\xA9t\xC3\xA9 \xE2\x80\xA6"), false);
  EXPECT_EQ(fitted, "\xC3\xA9t\xC3\xA9 \xE2\x80\xA6");
}

// One line cut to a width measures only what the width holds: it keeps what fit_text keeps
// (which lays every candidate out in full) for texts of a few words, and a 3 MB text ends with
// "…" within the width.
TEST(FitLine, CutsAtTheWidthWithAnEllipsisWhateverTheLength) {
  const HudFonts fonts = pinned_fonts();
  const auto width = [&](std::string_view t) {
    return layout_text(fonts, t, 26, TextWeight::Regular).width;
  };
  for (const float limit : {2.0f, 40.0f, 90.0f, 150.0f, 400.0f, 1000.0f}) {
    SCOPED_TRACE(limit);
    const std::string_view text = "Couldn't read the endpoint's reply (\xC3\xA9t\xC3\xA9 trip).";
    EXPECT_EQ(fit_line(fonts, text, 26, TextWeight::Regular, limit),
              fit_text(fonts, text, 26, TextWeight::Regular, limit, false));
  }

  std::string huge;
  while (huge.size() < 3'000'000) huge += "The server said no. \xE2\x80\x9Cwhy\xE2\x80\x9D ";
  const std::string line = fit_line(fonts, huge, 26, TextWeight::Regular, 1880);
  EXPECT_TRUE(line.ends_with(kEllipsis)) << line;
  EXPECT_LE(width(line), 1880);
  EXPECT_GT(width(line), 1880 - 2 * width("W"));
  EXPECT_TRUE(huge.starts_with(line.substr(0, line.size() - kEllipsis.size())));
}

TEST(FitLine, LineBreaksBecomeSpacesAndMarksStayWithTheirLetter) {
  const HudFonts fonts = pinned_fonts();
  EXPECT_EQ(fit_line(fonts,
                     "a\r\nb\nc\rd\xE2\x80\xA8"
                     "e",
                     20, TextWeight::Regular, 1000),
            "a b c d e");
  // A letter and the marks over it (U+0301, drawn without an advance) are cut whole: here the
  // count of characters, one a pixel of the width, runs out among the marks.
  std::string text = "abe";
  for (int i = 0; i < 2000; ++i) text += "\xCC\x81";
  EXPECT_EQ(fit_line(fonts, text, 20, TextWeight::Regular, 1000), "ab\xE2\x80\xA6");
}
// A 1 x 1 fully covered glyph shows each outline pass alone.
RunGlyph dot_glyph() {
  RunGlyph g;
  g.coverage = {255};
  g.width = 1;
  g.height = 1;
  g.ymin = 0;
  g.advance = 1;
  return g;
}

TEST(OutlinedDraw, OutlineOffsetIsSixPercentOfTheSize) {
  const std::pair<float, std::int32_t> cases[] = {{8, 1},  {15, 1}, {24, 1}, {25, 2},
                                                  {30, 2}, {40, 2}, {50, 3}};
  for (const auto& [size, offset] : cases) {
    EXPECT_EQ(outline_offset(size), offset) << size;
    TextRun run;
    run.glyphs.push_back(dot_glyph());
    run.width = 1;
    HudBitmap b = HudBitmap::transparent(13, 13);
    draw_text_run(b, run, 6, 7, pack_rgba(255, 255, 255), pack_rgba(0, 0, 0), size);
    // The glyph's bottom sits on the baseline: its pixel is row 6.
    EXPECT_EQ(pixel(b, 6, 6), (Px{255, 255, 255, 255})) << size;
    for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
      EXPECT_EQ(pixel(b, 6 + dx * offset, 6 + dy * offset), (Px{0, 0, 0, 166})) << size;
      EXPECT_EQ(pixel(b, 6 + dx * (offset + 1), 6 + dy * (offset + 1)), (Px{0, 0, 0, 0})) << size;
    }
  }
}

TEST(OutlinedDraw, OverlappingOutlinePassesBuildUp) {
  // A two-pixel-wide glyph at offset 1: its columns are covered by the right pass of one and
  // the left pass of the other column, so the outline builds up there under the text.
  RunGlyph g = dot_glyph();
  g.coverage = {255, 0, 255};
  g.width = 3;
  TextRun run;
  run.glyphs.push_back(g);
  HudBitmap b = HudBitmap::transparent(7, 3);
  draw_text_run(b, run, 2, 2, pack_rgba(255, 255, 255), pack_rgba(0, 0, 0), 15);
  // Column 3 gets the right pass from column 2 and the left pass from column 4.
  EXPECT_EQ(pixel(b, 3, 1), (Px{0, 0, 0, 224}));  // 0.65 + 0.65 x 0.35 of coverage
  EXPECT_EQ(pixel(b, 1, 1), (Px{0, 0, 0, 166}));
}

TEST(OutlinedDraw, GlyphPlacementRoundsHalvesAway) {
  RunGlyph g = dot_glyph();
  g.xmin = 1;
  g.ymin = -2;
  HudBitmap b = HudBitmap::transparent(8, 8);
  draw_glyph(b, g, 3.5f, 5, 0, 0, pack_rgba(9, 8, 7), 0.5f);
  // left = round(3.5 + 1) = 5; top = round(5 + 2 - 1) = 6.
  EXPECT_EQ(pixel(b, 5, 6), (Px{9, 8, 7, 128}));
  g.coverage = {0};
  HudBitmap untouched = HudBitmap::transparent(8, 8);
  draw_glyph(untouched, g, 3.5f, 5, 0, 0, pack_rgba(9, 8, 7), 1);
  EXPECT_EQ(untouched, HudBitmap::transparent(8, 8));
}

TEST(OutlinedDraw, IconOutlineFollowsItsAlpha) {
  HudBitmap icon = HudBitmap::transparent(1, 1);
  icon.pixels = {200, 10, 10, 102};  // alpha 0.4
  HudBitmap b = HudBitmap::transparent(9, 9);
  draw_icon(b, icon, 4, 4, pack_rgba(0, 0, 0), 40);
  EXPECT_EQ(pixel(b, 6, 4), (Px{0, 0, 0, 66}));  // 0.4 x 0.65 at offset 2
  EXPECT_EQ(pixel(b, 4, 2), (Px{0, 0, 0, 66}));
  EXPECT_EQ(pixel(b, 5, 4), (Px{0, 0, 0, 0}));
  EXPECT_EQ(pixel(b, 4, 4), (Px{200, 10, 10, 102}));
  // Drawn half outside the bitmap: clipped, not wrapped.
  HudBitmap edge = HudBitmap::transparent(3, 3);
  draw_icon(edge, icon, -1, 1, pack_rgba(0, 0, 0), 15);
  EXPECT_EQ(pixel(edge, 0, 1), (Px{0, 0, 0, 66}));
  EXPECT_EQ(pixel(edge, 2, 1), (Px{0, 0, 0, 0}));
}

}  // namespace
}  // namespace rk::hud
