/*
 * Checks subtitle drawing at three depths: whole bitmaps from render_subtitle_lines, the glyph
 * lists that SubtitleFonts shapes, and the mask arithmetic underneath (blur, dilation,
 * compositing). The rasterizer tests build parameters from plain() or default_look(), render, and
 * read pixels back through alpha_at and ink_columns. A rasterizer keeps its last rendering and
 * hands out a pointer to it, so tests that need an earlier picture copy the bitmap or its size
 * before they render again. Exact comparisons rely on fixed font files; only one test uses the
 * fonts the system offers.
 */
#include "rk-hud/subtitle_rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "rk-hud/hud_test_support.h"
#include "rk-hud/subtitle_compose.h"
#include "rk-hud/subtitle_fonts.h"

namespace rk::hud {
namespace {

using testing::kPinnedRegular;

// Must exist on the machine running the tests. It stands first in the fallback chain test, where
// its lack of Hebrew is the point.
const std::filesystem::path kPinnedSerif = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Gives the caller a new rasterizer with an empty memory, so drawn_count() starts from zero, and
// with one face, so no other font can fill in for it.
SubtitleRasterizer pinned_rasterizer() {
  const std::filesystem::path files[] = {kPinnedRegular};
  return SubtitleRasterizer::with_font_files(files);
}

// Plain white text at 32 px without outline, shadow or box, wrapping at 1000 px.
SubtitleParams plain(float size = 32) {
  SubtitleParams p;
  p.size_px = size;
  p.color = {255, 255, 255, 255};
  p.max_line_px = 1000;
  // With the size this sets the line pitch: 32 x 1.2 = 38.4 px, and the bitmap height is rounded
  // up from the sum.
  p.line_spacing = 1.2f;
  return p;
}

// The viewer's default look on a 1920 x 1080 window.
SubtitleParams default_look() {
  SubtitleParams p = plain(43.2f);
  // About 1.82 px. The shadow below uses the same length for its downward offset and its blur,
  // with no sideways offset.
  p.outline_px = 0.04210526f * 43.2f;
  p.outline_color = {0, 0, 0, 255};
  p.shadow = SubtitleShadow{0, 0.04210526f * 43.2f, 0.04210526f * 43.2f, {0, 0, 0, 204}};
  p.max_line_px = 0.9f * 1920;
  return p;
}

// Copies the C strings into owned strings, so a caller may pass the c_str() of a temporary that
// dies at the end of the statement.
std::vector<std::string> text(std::initializer_list<const char*> lines) {
  return {lines.begin(), lines.end()};
}

// Coordinates are signed and anything outside the bitmap reads as clear, which lets the shadow
// test look up shifted positions past the edges without bounds checks of its own.
std::uint8_t alpha_at(const SubtitleBitmap& b, std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0 || x >= b.width || y >= b.height) return 0;
  return b.pixels[(static_cast<std::size_t>(y) * b.width + x) * 4 + 3];
}

// The columns from the first to the last that hold any alpha in rows [top, bottom).
std::pair<std::int64_t, std::int64_t> ink_columns(const SubtitleBitmap& b, std::uint32_t top,
                                                  std::uint32_t bottom) {
  // Rows without ink leave first = width and last = -1, so first > last tells the caller that the
  // band was empty.
  std::int64_t first = b.width, last = -1;
  for (std::uint32_t y = top; y < bottom; ++y) {
    for (std::uint32_t x = 0; x < b.width; ++x) {
      if (alpha_at(b, x, y)) {
        first = std::min<std::int64_t>(first, x);
        last = std::max<std::int64_t>(last, x);
      }
    }
  }
  return {first, last};
}

// The picture over an opaque dark backdrop, as it would be seen over a video, for goldens.
HudBitmap over_backdrop(const SubtitleBitmap& b) {
  HudBitmap out = HudBitmap::transparent(b.width, b.height);
  for (std::size_t i = 0; i < std::size_t{b.width} * b.height; ++i) {
    const std::uint32_t a = b.pixels[i * 4 + 3];
    const std::uint8_t backdrop[3] = {40, 70, 90};
    for (int c = 0; c < 3; ++c) {
      // The source colour is already multiplied by its alpha, so only the backdrop is weighted.
      // For a = 128 and backdrop 40 that adds (40 x 127 + 127) / 255 = 20; the 127 rounds to the
      // nearest value.
      out.pixels[i * 4 + c] = static_cast<std::uint8_t>(
          std::min(255u, b.pixels[i * 4 + c] + (backdrop[c] * (255 - a) + 127) / 255));
    }
    // With full alpha, straight and premultiplied colour are the same, so the result is valid as a
    // HudBitmap.
    out.pixels[i * 4 + 3] = 255;
  }
  return out;
}

TEST(SubtitleRasterizer, BlankTextGivesNoneAndForgetsTheLastRendering) {
  auto r = pinned_rasterizer();
  const auto lines = text({"Hello"});
  ASSERT_TRUE(render_subtitle_lines(r, lines, plain()));
  EXPECT_EQ(r.drawn_count(), 1u);
  // Covers no lines at all, an empty line, ASCII blanks spread over two lines, and the ideographic
  // space, which is blank but not ASCII.
  for (const auto& blank : {text({}), text({""}), text({"   ", "\t"}), text({"\u3000"})}) {
    EXPECT_FALSE(render_subtitle_lines(r, blank, plain()));
  }
  ASSERT_TRUE(render_subtitle_lines(r, lines, plain()));
  EXPECT_EQ(r.drawn_count(), 2u);  // drawn anew after the blank
}

TEST(SubtitleRasterizer, TheSameLinesAndParametersHitTheLastRendering) {
  auto r = pinned_rasterizer();
  const auto lines = text({"Hello", "world"});
  const SubtitleBitmap* first = render_subtitle_lines(r, lines, default_look());
  ASSERT_TRUE(first);
  // A copy by value, because comparing through the two pointers alone would compare the bitmap
  // with itself.
  const SubtitleBitmap copy = *first;
  const SubtitleBitmap* second = render_subtitle_lines(r, lines, default_look());
  EXPECT_EQ(second, first);
  EXPECT_EQ(*second, copy);
  EXPECT_EQ(r.drawn_count(), 1u);

  SubtitleParams faded = default_look();
  // A change of opacity alone must miss the kept rendering, since opacity is worked into the
  // stored bytes.
  faded.opacity = 0.9f;
  ASSERT_TRUE(render_subtitle_lines(r, lines, faded));
  EXPECT_EQ(r.drawn_count(), 2u);
  // "Hello\nworld" and {"Hello", "world"} are one text.
  ASSERT_TRUE(render_subtitle_lines(r, text({"Hello\nworld"}), faded));
  EXPECT_EQ(r.drawn_count(), 2u);
  // The shadow's values count only while there is a shadow.
  SubtitleParams no_shadow = plain();
  ASSERT_TRUE(render_subtitle_lines(r, lines, no_shadow));
  EXPECT_EQ(r.drawn_count(), 3u);
}

// Text, box, shadow and overall opacity are all translucent here, so a rounding slip in one layer
// that lifts a colour byte above its alpha would show.
TEST(SubtitleRasterizer, PixelsArePremultiplied) {
  auto r = pinned_rasterizer();
  SubtitleParams p = default_look();
  p.color = {250, 200, 40, 230};
  p.background = {20, 60, 200, 120};
  p.pad_px = 10;
  p.radius_px = 8;
  p.opacity = 0.7f;
  const SubtitleBitmap* b = render_subtitle_lines(r, text({"Premultiplied"}), p);
  ASSERT_TRUE(b);
  ASSERT_EQ(b->pixels.size(), std::size_t{b->width} * b->height * 4);
  for (std::size_t i = 0; i < b->pixels.size(); i += 4) {
    for (int c = 0; c < 3; ++c) ASSERT_LE(b->pixels[i + c], b->pixels[i + 3]) << i;
  }
}

TEST(SubtitleRasterizer, LongLinesWrapAndAreCentredOnEachOther) {
  auto r = pinned_rasterizer();
  SubtitleParams p = plain(30);
  p.max_line_px = 300;
  const SubtitleBitmap* one = render_subtitle_lines(r, text({"short"}), p);
  ASSERT_TRUE(one);
  // Read now, because the next call may replace the bitmap that the pointer refers to.
  const std::uint32_t one_line_height = one->height;
  const SubtitleBitmap* b =
      render_subtitle_lines(r, text({"a line far too long to fit in three hundred pixels"}), p);
  ASSERT_TRUE(b);
  const float line_height = 30 * 1.2f;
  EXPECT_EQ(one_line_height, std::uint32_t(std::ceil(line_height)));
  EXPECT_GE(b->height, std::uint32_t(std::ceil(3 * line_height)));
  EXPECT_LE(b->width, 300u);
  // Each wrapped line's ink is centred in the block: its left and right gaps differ by little.
  const std::uint32_t lines = static_cast<std::uint32_t>(std::lround(b->height / line_height));
  std::int64_t widest = 0;
  for (std::uint32_t i = 0; i < lines; ++i) {
    // Line i fills rows 36i up to 36(i + 1), so its ink can be measured apart from its neighbours.
    const auto [first, last] =
        ink_columns(*b, std::uint32_t(i * line_height), std::uint32_t((i + 1) * line_height));
    ASSERT_LE(first, last) << "line " << i;
    // The left gap is first and the right gap is width - 1 - last. The tolerance of 4 px is there
    // because a glyph's ink does not fill its advance exactly.
    EXPECT_NEAR(double(first), double(b->width - 1 - last), 4.0) << "line " << i;
    widest = std::max(widest, last - first + 1);
  }
  EXPECT_NEAR(double(widest), double(b->width), 4.0);  // the block is as wide as its widest line
}

// The word has 21 letters and no wrap place, so it can stay within 120 px only by being split
// inside; at least three lines of 36 px must result.
TEST(SubtitleRasterizer, AWordWiderThanTheLineIsCutBetweenCharacters) {
  auto r = pinned_rasterizer();
  SubtitleParams p = plain(30);
  p.max_line_px = 120;
  const SubtitleBitmap* b = render_subtitle_lines(r, text({"Incomprehensibilities"}), p);
  ASSERT_TRUE(b);
  EXPECT_LE(b->width, 120u);
  EXPECT_GE(b->height, std::uint32_t(std::ceil(3 * 36.0)));
}

// A cue of 1,024 bytes of garbage wraps to many lines; with a line limit only the first lines
// are drawn, the last of them ending with "…", and the picture is as tall as they are.
TEST(SubtitleRasterizer, ALineLimitKeepsTheFirstLinesAndEndsWithAnEllipsis) {
  auto r = pinned_rasterizer();
  std::string garbage;
  for (std::uint32_t seed = 7; garbage.size() < 1024;) {
    // A fixed seed and unsigned arithmetic, which wraps modulo 2^32, give the same text on every
    // run.
    seed = seed * 1103515245 + 12345;
    garbage += char(0x21 + (seed >> 16) % 94);  // printable ASCII, no blanks
    if ((seed >> 8) % 23 == 0) garbage += ' ';
  }
  // The loop can end at 1,025 bytes, when a character and a blank are both added at 1,023.
  garbage.resize(1024);
  const std::vector<std::string> cue{garbage};
  SubtitleParams p = default_look();
  p.max_line_px = 0.8f * 640;
  const SubtitleBitmap* all = render_subtitle_lines(r, cue, p);
  ASSERT_TRUE(all);
  const std::uint32_t margin = all->pad;
  const float line_height = subtitle_line_height(p);
  // Takes the margin off the top and bottom before dividing, as only the text block is a multiple
  // of the line height.
  const auto lines_of = [&](const SubtitleBitmap& b) {
    return std::lround((b.height - 2.0 * b.pad) / line_height);
  };
  ASSERT_GT(lines_of(*all), 10) << "the garbage wraps to many lines";
  EXPECT_EQ(margin, std::uint32_t(subtitle_pad_px(p)));

  p.max_lines = 3;
  const SubtitleBitmap* cut = render_subtitle_lines(r, cue, p);
  ASSERT_TRUE(cut);
  // At 43.2 px with spacing 1.2 a line is 51.84 px, so three lines take ceil(155.52) = 156 rows
  // plus both margins.
  EXPECT_EQ(cut->height, std::uint32_t(std::ceil(3 * line_height)) + 2 * margin);
  EXPECT_LE(cut->width, std::uint32_t(p.max_line_px) + 2 * margin);

  // Lines beyond the limit, whole or wrapped: the last line drawn ends with "…".
  SubtitleParams two = plain();
  two.max_lines = 2;
  // The reference is drawn without a limit, with the ellipsis typed directly after "two". It is
  // copied because the same rasterizer draws the next picture.
  const SubtitleBitmap expected = *render_subtitle_lines(r, text({"one", "two\u2026"}), plain());
  const SubtitleBitmap* ended = render_subtitle_lines(r, text({"one", "two", "three"}), two);
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, expected);
  two.max_lines = 3;
  EXPECT_EQ(*render_subtitle_lines(r, text({"one", "two", "three"}), two),
            *render_subtitle_lines(r, text({"one", "two", "three"}), plain()))
      << "nothing is cut when every line fits";
}

TEST(SubtitleRasterizer, MarginsFollowOutlineShadowAndBox) {
  auto r = pinned_rasterizer();
  const auto lines = text({"Margins"});
  const SubtitleBitmap* bare = render_subtitle_lines(r, lines, plain());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->pad, 0u);
  // Kept as numbers for the whole test: b is reassigned below, and both decorated pictures are
  // measured against the bare text block.
  const std::uint32_t text_w = bare->width, text_h = bare->height;

  SubtitleParams outlined = plain();
  outlined.outline_px = 2.5f;
  outlined.outline_color = {0, 0, 0, 255};
  // An upward offset is negative, yet the margin counts its size, 2, and not its sign.
  outlined.shadow = SubtitleShadow{1, -2, 1.5f, {0, 0, 0, 255}};
  const SubtitleBitmap* b = render_subtitle_lines(r, lines, outlined);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->pad, 8u);  // ceil(max(2.5, 0) + max(1, 2) + 2 x 1.5)
  EXPECT_EQ(b->width, text_w + 16);
  EXPECT_EQ(b->height, text_h + 16);

  SubtitleParams boxed = plain();
  boxed.outline_px = 2;
  boxed.background = {10, 20, 30, 255};
  boxed.pad_px = 12;
  boxed.radius_px = 0;
  b = render_subtitle_lines(r, lines, boxed);
  ASSERT_TRUE(b);
  // No shadow here, so the margin is the larger of the outline (2) and the box padding (12), not
  // their sum.
  EXPECT_EQ(b->pad, 12u);
  // The box reaches pad_px to the left and right of the text block and pad_px / 2 above and
  // below it; the rest of the margin stays clear.
  const std::uint32_t m = b->pad;
  EXPECT_EQ(alpha_at(*b, 0, m), 255);
  EXPECT_EQ(alpha_at(*b, b->width - 1, m), 255);
  // Half of pad_px is 6, so with m = 12 the box starts at row 6 and row 5 is clear. Below, the
  // text block ends at row m + text_h - 1 and the box covers six rows more.
  EXPECT_EQ(alpha_at(*b, m, m - 6), 255);
  EXPECT_EQ(alpha_at(*b, m, m - 7), 0);
  EXPECT_EQ(alpha_at(*b, m, m + text_h + 5), 255);
  EXPECT_EQ(alpha_at(*b, m, m + text_h + 6), 0);
  // Box pixels outside the text are the background colour exactly.
  const std::size_t corner = (std::size_t{m - 6} * b->width + 0) * 4;
  EXPECT_EQ(b->pixels[corner], 10);
  EXPECT_EQ(b->pixels[corner + 1], 20);
  EXPECT_EQ(b->pixels[corner + 2], 30);
}

TEST(SubtitleRasterizer, OpacityHalvesEveryByte) {
  auto r = pinned_rasterizer();
  SubtitleParams p = default_look();
  p.background = {90, 40, 10, 200};
  p.pad_px = 8;
  p.radius_px = 6;
  const auto lines = text({"Opacity"});
  const SubtitleBitmap full = *render_subtitle_lines(r, lines, p);
  p.opacity = 0.5f;
  const SubtitleBitmap half = *render_subtitle_lines(r, lines, p);
  ASSERT_EQ(half.pixels.size(), full.pixels.size());
  for (std::size_t i = 0; i < full.pixels.size(); ++i) {
    // An opacity of 0.5 becomes the byte 128, and every byte, alpha included, is scaled by it: 200
    // gives (200 x 128 + 127) / 255 = 100.
    ASSERT_EQ(half.pixels[i], (full.pixels[i] * 128 + 127) / 255) << i;
  }
  p.opacity = 0;
  const SubtitleBitmap* none = render_subtitle_lines(r, lines, p);
  // Zero opacity still yields a bitmap, full of zeros, whereas blank text yields null.
  ASSERT_TRUE(none);
  for (std::uint8_t v : none->pixels) ASSERT_EQ(v, 0);
}

TEST(SubtitleRasterizer, TheShadowMovesByWholePixels) {
  auto r = pinned_rasterizer();
  const auto lines = text({"Shadow"});
  // The shadow alone (transparent text), and the text alone on a canvas of the same margin.
  SubtitleParams shadow_only = plain();
  shadow_only.color = {255, 255, 255, 0};
  shadow_only.shadow = SubtitleShadow{-3.7f, 2.2f, 0, {0, 0, 0, 255}};
  const SubtitleBitmap shadow = *render_subtitle_lines(r, lines, shadow_only);
  SubtitleParams text_only = plain();
  // A fully transparent outline of 3.7 px draws nothing but widens the margin to ceil(3.7) = 4,
  // the same as the shadow's, so both pictures share one coordinate system.
  text_only.outline_px = 3.7f;
  text_only.outline_color = {0, 0, 0, 0};
  const SubtitleBitmap glyphs = *render_subtitle_lines(r, lines, text_only);
  ASSERT_EQ(shadow.width, glyphs.width);
  ASSERT_EQ(shadow.height, glyphs.height);
  ASSERT_EQ(shadow.pad, 4u);
  std::size_t inked = 0;
  for (std::int64_t y = 0; y < shadow.height; ++y) {
    for (std::int64_t x = 0; x < shadow.width; ++x) {
      // The offset loses its fraction towards zero: -3.7 moves the shadow 3 px left and 2.2 moves
      // it 2 px down, so its pixel at (x, y) comes from the glyph pixel at (x + 3, y - 2).
      ASSERT_EQ(alpha_at(shadow, x, y), alpha_at(glyphs, x + 3, y - 2)) << x << "," << y;
      inked += alpha_at(shadow, x, y) != 0;
    }
  }
  // Two empty pictures would pass the loop above; this makes sure there was a shadow to compare.
  EXPECT_GT(inked, 100u);
}

TEST(SubtitleRasterizer, NothingBeyondTheCanvasLimit) {
  auto r = pinned_rasterizer();
  // One line at this size would be 20000 x 1.2 = 24,000 px tall. The cases below exceed the limit
  // by width, by number of lines (500 x 48 px) and by shadow margin.
  EXPECT_FALSE(render_subtitle_lines(r, text({"Tall"}), plain(20000)));
  SubtitleParams wide = plain(200);
  // So large that wrapping cannot bring the row of letters back under the limit.
  wide.max_line_px = 1e9f;
  EXPECT_FALSE(render_subtitle_lines(r, text({std::string(200, 'W').c_str()}), wide));
  std::vector<std::string> many(500, "line");
  EXPECT_FALSE(render_subtitle_lines(r, many, plain(40)));
  SubtitleParams shadowed = plain(40);
  shadowed.shadow = SubtitleShadow{1e7f, 0, 0, {0, 0, 0, 255}};
  EXPECT_FALSE(render_subtitle_lines(r, text({"far"}), shadowed));
  // Just inside: a wide canvas that fits is drawn.
  SubtitleParams fits = plain(100);
  fits.max_line_px = 16000;
  const SubtitleBitmap* b = render_subtitle_lines(r, text({std::string(200, 'i').c_str()}), fits);
  ASSERT_TRUE(b);
  EXPECT_LE(b->width, kMaxSubtitleCanvas);
}

TEST(SubtitleRasterizer, MissingCharactersComeFromTheNextFace) {
  // DejaVu Serif has no Hebrew; DejaVu Sans has.
  const std::filesystem::path serif_then_sans[] = {kPinnedSerif, kPinnedRegular};
  const std::filesystem::path serif_only[] = {kPinnedSerif};
  auto chained = SubtitleRasterizer::with_font_files(serif_then_sans);
  auto sans = pinned_rasterizer();
  auto serif = SubtitleRasterizer::with_font_files(serif_only);
  const auto hebrew = text({"שלום"});
  const SubtitleBitmap from_chain = *render_subtitle_lines(chained, hebrew, plain());
  // The whole bitmaps are equal, so size and glyph placement must not depend on the serif face
  // that was tried first.
  EXPECT_EQ(from_chain, *render_subtitle_lines(sans, hebrew, plain()));
  EXPECT_NE(from_chain, *render_subtitle_lines(serif, hebrew, plain()));  // missing-glyph boxes
}

// An unreadable font path does not stop construction; it shows only as a null result when drawing.
TEST(SubtitleRasterizer, NoFontsDrawNothing) {
  const std::filesystem::path missing[] = {"/nonexistent/font.ttf"};
  auto r = SubtitleRasterizer::with_font_files(missing);
  EXPECT_FALSE(render_subtitle_lines(r, text({"text"}), plain()));
}

TEST(SubtitleRasterizer, SystemFontsDrawTheDefaultFamilyAndAnUnknownOne) {
  auto r = SubtitleRasterizer::with_system_fonts();
  SubtitleParams p = plain();
  ASSERT_TRUE(render_subtitle_lines(r, text({"System"}), p));
  const SubtitleBitmap sans = *render_subtitle_lines(r, text({"System"}), p);
  auto pinned = pinned_rasterizer();
  // Holds only where the system's default family resolves to the same DejaVu Sans as the pinned
  // file.
  EXPECT_EQ(sans, *render_subtitle_lines(pinned, text({"System"}), p));  // DejaVu Sans here
  p.font_family = "No Such Family Anywhere";
  EXPECT_TRUE(render_subtitle_lines(r, text({"System"}), p));
  p.font_family = "DejaVu Serif";
  const SubtitleBitmap* serif = render_subtitle_lines(r, text({"System"}), p);
  ASSERT_TRUE(serif);
  // Text and size are unchanged, so this also shows that the family takes part in deciding whether
  // the last rendering can be reused.
  EXPECT_NE(*serif, sans);
}

TEST(SubtitleFonts, ShapingOrderDirectionAndWrapPlaces) {
  const std::filesystem::path files[] = {kPinnedRegular};
  auto fonts = SubtitleFonts::from_files(files);
  const auto& chain = fonts->chain(std::nullopt);
  ASSERT_EQ(chain.size(), 1u);
  const auto latin = fonts->shape(chain, "ab cd", 20).glyphs;
  ASSERT_EQ(latin.size(), 5u);
  EXPECT_TRUE(latin[2].space);
  // The wrap place is marked on the glyph that would start the new line, here "c", and not on the
  // space before it.
  EXPECT_TRUE(latin[3].break_before);
  EXPECT_FALSE(latin[1].break_before);
  EXPECT_FALSE(latin[2].break_before);
  const auto hebrew = fonts->shape(chain, "אב", 20).glyphs;
  ASSERT_EQ(hebrew.size(), 2u);
  EXPECT_TRUE(hebrew[0].right_to_left());
  EXPECT_LT(hebrew[0].cluster, hebrew[1].cluster);  // logical order
  // A line that starts in Hebrew reads from the right: the Latin word after it stands on its
  // left once the line is in drawing order.
  auto mixed = fonts->shape(chain, "אב cd", 20);
  // Odd levels run right to left, so 1 means the paragraph took its direction from the Hebrew at
  // its start.
  EXPECT_EQ(mixed.base_level, 1);
  to_visual_order(mixed.glyphs);
  ASSERT_EQ(mixed.glyphs.size(), 5u);
  // Clusters are byte offsets into the UTF-8 text. Each Hebrew letter takes two bytes, so alef is
  // at 0, bet at 2, the space at 4 and "c" at 5.
  EXPECT_EQ(mixed.glyphs[0].cluster, 5u);  // c
  EXPECT_EQ(mixed.glyphs[4].cluster, 0u);  // alef
  // A no-break space is no wrap place.
  const auto nbsp = fonts->shape(chain, "a\u00A0b", 20).glyphs;
  for (const ShapedGlyph& g : nbsp) EXPECT_FALSE(g.break_before);
}

TEST(SubtitleCompose, BoxBlurAveragesInsideTheMask) {
  CoverageMask m{{0, 0, 255, 0, 0}, 5, 1};
  // Radius 1 averages three neighbours, 255 / 3 = 85; the last argument picks rows (true) or
  // columns (false).
  box_blur_pass(m, 1, true);
  EXPECT_EQ(m.values, (std::vector<std::uint8_t>{0, 85, 85, 85, 0}));
  CoverageMask edge{{255, 0, 0}, 3, 1};
  box_blur_pass(edge, 1, true);
  // At the border the divisor is the number of pixels inside the mask, so two values are averaged
  // and 127.5 is cut to 127.
  EXPECT_EQ(edge.values, (std::vector<std::uint8_t>{127, 85, 0}));  // 255 / 2 at the edge
  CoverageMask column{{255, 0, 0}, 1, 3};
  box_blur_pass(column, 1, false);
  EXPECT_EQ(column.values, (std::vector<std::uint8_t>{127, 85, 0}));
}

TEST(SubtitleCompose, DilationByADisk) {
  CoverageMask m{std::vector<std::uint8_t>(25), 5, 5};
  // Index 12 is row 2, column 2, the centre of the 5 x 5 mask.
  m.values[12] = 200;
  const CoverageMask d = dilated(m, 1.5f);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) {
      // A radius of 1.5 reaches squared distances up to 2.25. The diagonal neighbour (2) is inside
      // and two steps along an axis (4) are not, which leaves a 3 x 3 block holding the undimmed
      // 200.
      const bool inside = (x - 2) * (x - 2) + (y - 2) * (y - 2) <= 2;
      EXPECT_EQ(d.values[y * 5 + x], inside ? 200 : 0) << x << "," << y;
    }
  }
}

TEST(SubtitleCompose, SourceOverIsPremultiplied) {
  std::vector<std::uint8_t> picture = {100, 50, 0, 128};
  composite_mask(picture, CoverageMask{{255}, 1, 1}, {255, 255, 255, 128});
  // sa = 128: c = 128 x 255 / 255 + c x 127 / 255; a = 128 + 128 x 127 / 255.
  EXPECT_EQ(picture, (std::vector<std::uint8_t>{128 + 49, 128 + 24, 128, 128 + 63}));
}

TEST(SubtitleRasterizerGolden, DefaultLookAndBoxedLook) {
  auto r = pinned_rasterizer();
  const auto lines = text({"Where are you going, Señor?", "— To the café, of course."});
  const SubtitleBitmap* b = render_subtitle_lines(r, lines, default_look());
  ASSERT_TRUE(b);
  // Flattened first, so the stored picture shows the dark outline and shadow against a colour and
  // not as bare alpha.
  testing::expect_golden(over_backdrop(*b), "subtitle_default");

  SubtitleParams boxed = default_look();
  boxed.color = {255, 230, 120, 255};
  boxed.outline_px = 0;
  boxed.shadow.reset();
  boxed.background = {0, 0, 0, 170};
  boxed.radius_px = 0.22f * 43.2f;
  boxed.pad_px = 0.28f * 43.2f;
  // Far narrower than the default look's 1728 px, so this golden covers wrapping inside the box as
  // well.
  boxed.max_line_px = 500;
  b = render_subtitle_lines(r, lines, boxed);
  ASSERT_TRUE(b);
  testing::expect_golden(over_backdrop(*b), "subtitle_boxed");
}

}  // namespace
}  // namespace rk::hud
