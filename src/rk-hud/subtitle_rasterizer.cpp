// Rendering, in order: join the lines, answer from the last rendering when nothing changed, lay
// the text out (shaped paragraphs wrapped at max_line_px, at most max_lines of them, every line
// centred in that width), measure it, then draw the coverage mask and compose box, shadow,
// outline and text.

#include "rk-hud/subtitle_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "rk-hud/subtitle_compose.h"
#include "rk-hud/subtitle_fonts.h"
#include "rk-platform/utf8_text.h"

namespace rk::hud {

SubtitleRasterizer::SubtitleRasterizer(std::unique_ptr<SubtitleFonts> fonts)
    : fonts_(std::move(fonts)) {}
// The special members are defaulted here because SubtitleFonts is incomplete in the header and
// unique_ptr needs the whole type to delete it. A moved-from rasteriser has no fonts left and must
// not be rendered with.
SubtitleRasterizer::SubtitleRasterizer(SubtitleRasterizer&&) noexcept = default;
SubtitleRasterizer& SubtitleRasterizer::operator=(SubtitleRasterizer&&) noexcept = default;
SubtitleRasterizer::~SubtitleRasterizer() = default;

SubtitleRasterizer SubtitleRasterizer::with_system_fonts() {
  SubtitleRasterizer rasterizer(SubtitleFonts::system());
  rasterizer.fonts_->chain(std::nullopt);  // load the default family's faces now, off the UI thread
  return rasterizer;
}

SubtitleRasterizer SubtitleRasterizer::with_font_files(
    std::span<const std::filesystem::path> files) {
  return SubtitleRasterizer(SubtitleFonts::from_files(files));
}

namespace {

// Positions are relative to the text area, max_line_px wide, before the margin is added.
struct PlacedGlyph {
  std::uint32_t face;
  std::uint32_t glyph;
  float x;  // the pen position plus the glyph's offset
  float y;  // the baseline minus the glyph's upward offset
};

// The extents start inverted, so the first glyph sets both, and a layout without glyphs keeps
// min_x above max_x, which render_subtitle_lines tests. They follow pen positions and advances,
// not ink, so a glyph may reach past them.
struct Layout {
  std::vector<PlacedGlyph> glyphs;
  std::size_t lines = 0;
  float min_x = std::numeric_limits<float>::infinity();
  float max_x = -std::numeric_limits<float>::infinity();
};

using GlyphLine = std::vector<ShapedGlyph>;

float advance_of(const GlyphLine& line) {
  float width = 0;
  for (const ShapedGlyph& g : line) width += g.advance;
  return width;
}

// The back of the vector is the end of the line only in logical order, so this has to run before
// to_visual_order.
void drop_trailing_spaces(GlyphLine& line) {
  while (!line.empty() && line.back().space) line.pop_back();
}

// Greedy wrapping at the break opportunities; a word wider than the width alone on its line is
// cut between clusters.
std::vector<GlyphLine> wrap(const std::vector<ShapedGlyph>& glyphs, float max_width) {
  std::vector<GlyphLine> lines;
  GlyphLine line;
  float width = 0;
  const auto finish = [&] {
    drop_trailing_spaces(line);
    lines.push_back(std::move(line));
    // A moved-from vector has no specified content, so it is emptied before reuse.
    line.clear();
    width = 0;
  };
  for (std::size_t start = 0; start < glyphs.size();) {
    // A word runs up to the next break opportunity and includes its trailing spaces.
    std::size_t end = start + 1;
    while (end < glyphs.size() && !glyphs[end].break_before) ++end;
    GlyphLine word(glyphs.begin() + static_cast<std::ptrdiff_t>(start),
                   glyphs.begin() + static_cast<std::ptrdiff_t>(end));
    start = end;
    // Trailing spaces do not count when testing the fit, since finish drops them at a line's end.
    // At width 80 of 100, a word of 20 plus a space of 5 still fits; width becomes 105 and the
    // next inked word starts a new line.
    GlyphLine ink = word;
    drop_trailing_spaces(ink);
    const float ink_width = advance_of(ink);
    if (!line.empty() && width + ink_width > max_width) finish();
    // Tested after the possible finish, so a word too wide for any line always starts on a fresh
    // one.
    if (line.empty() && ink_width > max_width) {
      for (std::size_t g = 0; g < word.size();) {
        std::size_t cluster_end = g + 1;
        while (cluster_end < word.size() && word[cluster_end].cluster == word[g].cluster) {
          ++cluster_end;
        }
        float cluster_width = 0;
        for (std::size_t k = g; k < cluster_end; ++k) cluster_width += word[k].advance;
        // A line takes at least one cluster, however wide, so the loop advances even at a tiny
        // width. Spaces may run over the edge instead of opening a line. Clusters of 40 at a width
        // of 100 go two to a line.
        if (!line.empty() && !word[g].space && width + cluster_width > max_width) finish();
        for (std::size_t k = g; k < cluster_end; ++k) line.push_back(word[k]);
        width += cluster_width;
        g = cluster_end;
      }
      // The last piece stays open in line, so the next word may still join it.
      continue;
    }
    for (const ShapedGlyph& g : word) line.push_back(g);
    width += advance_of(word);
  }
  // An empty paragraph gives one empty line, which keeps the height of a blank line in the text.
  if (!line.empty() || lines.empty()) finish();
  return lines;
}

// Drops whole clusters from the line's end until "…" fits after it within max_width, then
// appends it at the paragraph's own level (it ends the paragraph as far as the reader goes).
void end_with_ellipsis(GlyphLine& line, std::vector<ShapedGlyph> ellipsis, std::uint8_t level,
                       float max_width) {
  float ellipsis_width = 0;
  for (const ShapedGlyph& g : ellipsis) ellipsis_width += g.advance;
  drop_trailing_spaces(line);
  // If the line runs empty the ellipsis is placed even when it is wider than max_width. With
  // clusters of 10, an ellipsis of 15 and a width of 100, a line of 98 shrinks to 88 (103 is too
  // wide) and then to 78 (93 fits).
  while (!line.empty() && advance_of(line) + ellipsis_width > max_width) {
    const std::uint32_t cluster = line.back().cluster;
    while (!line.empty() && line.back().cluster == cluster) line.pop_back();
    drop_trailing_spaces(line);
  }
  // The ellipsis was shaped as a paragraph of its own, so the level it got there is replaced by
  // the caller's.
  for (ShapedGlyph& g : ellipsis) {
    g.level = level;
    line.push_back(g);
  }
}

Layout lay_out(SubtitleFonts& fonts, std::string_view text, const SubtitleParams& params,
               float line_height) {
  Layout layout;
  const std::vector<std::uint32_t>& chain = fonts.chain(params.font_family);
  if (chain.empty()) return layout;
  const float size = params.size_px;
  // Every paragraph wrapped, in logical order, up to the line limit.
  std::vector<GlyphLine> lines;
  bool cut = false;
  std::uint8_t last_level = 0;  // the level of the last paragraph taken
  // start may equal the text's size: "a\n" has a second, empty paragraph at 2, which becomes a
  // blank line. The break below ends the loop after the paragraph that reaches the end.
  for (std::size_t start = 0; start <= text.size() && !cut;) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const ShapedParagraph shaped = fonts.shape(chain, text.substr(start, end - start), size);
    last_level = shaped.base_level;
    start = end + 1;
    for (GlyphLine& line : wrap(shaped.glyphs, params.max_line_px)) {
      // cut is set only when a further line really exists, so a text of exactly max_lines lines
      // gets no ellipsis. It also stops the outer loop, and later paragraphs are not shaped.
      if (params.max_lines != 0 && lines.size() == params.max_lines) {
        cut = true;
        break;
      }
      lines.push_back(std::move(line));
    }
    if (end == text.size()) break;
  }
  if (cut && !lines.empty()) {
    end_with_ellipsis(lines.back(), fonts.shape(chain, "\u2026", size).glyphs, last_level,
                      params.max_line_px);
  }
  for (GlyphLine& line : lines) {
    // Wrapping and the ellipsis work on reading order, so reordering comes after both; from here
    // the pen moves left to right.
    to_visual_order(line);
    // The line's metrics are those of the faces it uses (the first face's for an empty line).
    VerticalMetrics metrics{};
    std::optional<std::uint32_t> measured;
    for (const ShapedGlyph& g : line) {
      // Skips runs of one face. A face that returns after another is measured again, which the
      // maximum makes harmless.
      if (measured == g.face) continue;
      measured = g.face;
      const VerticalMetrics m = fonts.metrics(g.face, size);
      metrics.ascent = std::max(metrics.ascent, m.ascent);
      metrics.descent = std::max(metrics.descent, m.descent);
    }
    if (!measured) metrics = fonts.metrics(chain[0], size);
    const float top = static_cast<float>(layout.lines) * line_height;
    // Centres ascent plus descent within the line height: for a height of 30, an ascent of 19 and
    // a descent of 5, the first baseline is at 3 + 19 = 22. A small line spacing makes the gap
    // negative and neighbouring lines move into each other.
    const float baseline =
        top + (line_height - (metrics.ascent + metrics.descent)) / 2 + metrics.ascent;
    // A line of 120 in a width of 200 starts at 40. One wider than the limit starts below 0, which
    // min_x records.
    float pen = (params.max_line_px - advance_of(line)) / 2;
    for (const ShapedGlyph& g : line) {
      layout.glyphs.push_back({g.face, g.glyph, pen + g.x_offset, baseline - g.y_offset});
      layout.min_x = std::min(layout.min_x, pen);
      layout.max_x = std::max(layout.max_x, pen + g.advance);
      pen += g.advance;
    }
    ++layout.lines;
  }
  return layout;
}

// Converting a double outside the target's range is undefined, so the ends are handled first; the
// negated test also turns NaN into 0.
std::uint32_t saturating_u32(double v) {
  if (!(v > 0)) return 0;
  return v >= 4294967295.0 ? std::numeric_limits<std::uint32_t>::max()
                           : static_cast<std::uint32_t>(v);
}

}  // namespace

float subtitle_line_height(const SubtitleParams& params) {
  return std::max(params.size_px * params.line_spacing, 1.0f);
}

// Outline and box padding share the same room, so the larger counts, and the shadow's reach is
// added. An outline of 3, a padding of 8, shadow offsets of 2 and 4 and a blur of 3 give 8 + 4 + 6
// = 18; without a box it is 13.
double subtitle_pad_px(const SubtitleParams& params) {
  const double box_pad = params.background[3] != 0 ? std::max(params.pad_px, 0.0f) : 0.0;
  const auto& shadow = params.shadow;
  const double shadow_room =
      shadow ? std::max(std::abs(shadow->offset_x), std::abs(shadow->offset_y)) + 2.0 * shadow->blur
             : 0.0;
  return std::ceil(std::max<double>(params.outline_px, box_pad) + shadow_room);
}

const SubtitleBitmap* render_subtitle_lines(SubtitleRasterizer& rasterizer,
                                            std::span<const std::string> lines,
                                            const SubtitleParams& params) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  if (platform::trim_white_space(text).empty()) {
    rasterizer.last_.reset();
    return nullptr;
  }
  // The joined text is compared, so {"a", "b"} and {"a\nb"} count as the same.
  if (rasterizer.last_ && rasterizer.last_->text == text && rasterizer.last_->params == params) {
    return &rasterizer.last_->bitmap;
  }

  SubtitleFonts& fonts = *rasterizer.fonts_;
  const float size = params.size_px;
  const float line_height = subtitle_line_height(params);
  const Layout layout = lay_out(fonts, text, params, line_height);
  // The negated comparison is true for a layout without glyphs and for NaN extents. This return
  // and the canvas checks below leave last_ as it was, unlike a blank text.
  if (layout.lines == 0 || !(layout.min_x <= layout.max_x)) return nullptr;

  const double text_w =
      std::max(std::ceil(std::max(double(layout.max_x) - layout.min_x, 1.0)), 1.0);
  const double text_h = std::max(std::ceil(double(line_height) * layout.lines), 1.0);
  const SubtitleColor background = params.background;
  const auto& shadow = params.shadow;
  const double margin_f = subtitle_pad_px(params);
  // The first test also rejects NaN, and the bound keeps the cast that follows in range.
  if (!(margin_f >= 0) || margin_f > kMaxSubtitleCanvas) return nullptr;
  const auto margin = static_cast<std::uint32_t>(margin_f);
  // Summed as double, so large sizes cannot wrap round before the limit is tested.
  const std::uint32_t width = saturating_u32(text_w + 2.0 * margin);
  const std::uint32_t height = saturating_u32(text_h + 2.0 * margin);
  // Caps the mask at 16384 x 16384 bytes, or 256 MiB, and the picture at four times that.
  if (width == 0 || height == 0 || width > kMaxSubtitleCanvas || height > kMaxSubtitleCanvas) {
    return nullptr;
  }

  // The coverage mask: every glyph image at its place, the maximum where they overlap.
  CoverageMask mask{std::vector<std::uint8_t>(std::size_t{width} * height), width, height};
  // Moves the leftmost pen position to the margin: with min_x 40 and a margin of 18 the shift is
  // -22.
  const auto offset_x = static_cast<std::int64_t>(double(margin) - layout.min_x);
  for (const PlacedGlyph& g : layout.glyphs) {
    const GlyphImage* image = fonts.glyph_image(g.face, g.glyph, size);
    if (!image) continue;
    const std::int64_t x0 = std::lround(g.x) + image->left + offset_x;
    // top counts upwards from the baseline, so it is subtracted: a baseline at 22, top 14 and a
    // margin of 18 put the first row at 26.
    const std::int64_t y0 = std::lround(g.y) - image->top + margin;
    for (std::uint32_t r = 0; r < image->height; ++r) {
      const std::int64_t y = y0 + r;
      // Ink can reach beyond the pen extents that sized the canvas; rows and columns outside are
      // skipped instead of written out of bounds.
      if (y < 0 || y >= height) continue;
      for (std::uint32_t c = 0; c < image->width; ++c) {
        const std::int64_t x = x0 + c;
        if (x < 0 || x >= width) continue;
        std::uint8_t& m = mask.values[static_cast<std::size_t>(y * width + x)];
        m = std::max(m, image->coverage[std::size_t{r} * image->width + c]);
      }
    }
  }

  // Starts fully transparent. The layers go on from back to front, so the order of the blocks
  // below decides what covers what.
  std::vector<std::uint8_t> picture(std::size_t{width} * height * 4);
  if (background[3] != 0) {
    const float pad = std::max(params.pad_px, 0.0f);
    const float m = static_cast<float>(margin);
    // With a margin of 18, a padding of 8 and a text of 300 x 60, the box spans 10 to 326 across
    // and 14 to 82 down.
    draw_rounded_box(picture, width, height, m - pad, m - pad / 2,
                     m + static_cast<float>(text_w) + pad, m + static_cast<float>(text_h) + pad / 2,
                     std::max(params.radius_px, 0.0f), background);
  }
  if (shadow) {
    // A copy, because the outline and the text still need the sharp mask.
    CoverageMask blurred = mask;
    const auto radius = static_cast<std::int64_t>(std::lround(shadow->blur));
    if (radius >= 1) {
      const auto r = static_cast<std::uint32_t>(std::min<std::int64_t>(radius, kMaxSubtitleCanvas));
      // The last argument alternates, three passes with each value; repeated box blurs come close
      // to a Gaussian. A blur below 0.5 rounds to radius 0 and skips this.
      for (int pass = 0; pass < 6; ++pass) box_blur_pass(blurred, r, pass % 2 == 0);
    }
    // Clamped first because converting a float too large for the integer type is undefined.
    const auto dx = static_cast<std::int32_t>(std::clamp(shadow->offset_x, -32768.0f, 32768.0f));
    const auto dy = static_cast<std::int32_t>(std::clamp(shadow->offset_y, -32768.0f, 32768.0f));
    composite_mask(picture, dx == 0 && dy == 0 ? blurred : shifted(blurred, dx, dy), shadow->color);
  }
  // Drawn before the text, which then covers the inner part of the widened shape and leaves the
  // rim visible.
  if (params.outline_px > 0)
    composite_mask(picture, dilated(mask, params.outline_px), params.outline_color);
  composite_mask(picture, mask, params.color);
  // Fading the finished picture, not each layer, keeps the box and outline from showing through
  // the text.
  apply_opacity(picture, params.opacity);

  ++rasterizer.drawn_;
  // Replaces the stored bitmap, so a pointer from an earlier call must not be used after this.
  rasterizer.last_ = SubtitleRasterizer::LastRendering{
      std::move(text), params, SubtitleBitmap{std::move(picture), width, height, margin}};
  return &rasterizer.last_->bitmap;
}

}  // namespace rk::hud
