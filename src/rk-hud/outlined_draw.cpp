/*
 * Draws glyph runs and icons pixel by pixel through blend_pixel, which does the clipping. The
 * outline is the same shape drawn four times, shifted along each axis, and the shape in its own
 * colour must come last so that it covers the outline's inner part. Since the passes blend over
 * each other, a pixel fully covered by two of them reaches 1 - 0.35 x 0.35, about 88 % opacity.
 */
#include "rk-hud/outlined_draw.h"

#include <algorithm>
#include <array>

#include "rk-hud/hud_math.h"

namespace rk::hud {
namespace {

constexpr float kOutlineOpacity = 0.65f;

struct Offset {
  std::int32_t dx, dy;
};

std::array<Offset, 4> outline_passes(float size) {
  const std::int32_t o = outline_offset(size);
  return {{{o, 0}, {-o, 0}, {0, o}, {0, -o}}};
}

}  // namespace

// The minimum of 1 keeps an outline at small sizes: 0.06 x 8 would round to 0, while size 40 gives
// 2.
std::int32_t outline_offset(float size) { return std::max(1, round_i32(0.06f * size)); }

void draw_glyph(HudBitmap& bitmap, const RunGlyph& glyph, float x, float y, std::int32_t dx,
                std::int32_t dy, std::uint32_t rgb, float opacity) {
  // Rounding comes before dx is added, so that the outline passes land exactly dx pixels from the
  // glyph itself.
  const std::int64_t left = std::int64_t{round_i32(x + glyph.x_offset + float(glyph.xmin))} + dx;
  // y grows downwards while ymin is measured upwards from the baseline. With y = 20, ymin = -3 and
  // height 12 the top row is 11, and rows 20 to 22 hang below the baseline.
  const std::int64_t top =
      std::int64_t{round_i32(y - glyph.y_offset - float(glyph.ymin) - float(glyph.height))} + dy;
  for (std::uint32_t row = 0; row < glyph.height; ++row) {
    const std::uint8_t* c = glyph.coverage.data() + std::size_t{row} * glyph.width;
    for (std::uint32_t col = 0; col < glyph.width; ++col) {
      if (c[col] == 0) continue;
      blend_pixel(bitmap, left + col, top + row, rgb, c[col] / 255.0f * opacity);
    }
  }
}

void draw_text_run(HudBitmap& bitmap, const TextRun& run, float x, float y, std::uint32_t text_rgb,
                   std::uint32_t outline_rgb, float size) {
  // Each pass covers the whole run before any glyph is filled; otherwise a glyph's outline would
  // darken the neighbour drawn before it.
  for (const Offset o : outline_passes(size)) {
    for (const RunGlyph& g : run.glyphs) {
      draw_glyph(bitmap, g, x + g.pen_x, y, o.dx, o.dy, outline_rgb, kOutlineOpacity);
    }
  }
  for (const RunGlyph& g : run.glyphs) draw_glyph(bitmap, g, x + g.pen_x, y, 0, 0, text_rgb, 1.0f);
}

void draw_icon(HudBitmap& bitmap, const HudBitmap& icon, std::int32_t x, std::int32_t y,
               std::uint32_t outline_rgb, float size) {
  const auto pass = [&](Offset o, bool outline) {
    for (std::uint32_t row = 0; row < icon.height; ++row) {
      for (std::uint32_t col = 0; col < icon.width; ++col) {
        const std::uint8_t* p = icon.pixels.data() + (std::size_t{row} * icon.width + col) * 4;
        if (p[3] == 0) continue;
        const float a = p[3] / 255.0f;
        // The outline takes just the icon's alpha as a silhouette and replaces its colours, so
        // soft icon edges give soft outline edges.
        const std::uint32_t rgb = outline ? outline_rgb : pack_rgba(p[0], p[1], p[2]);
        blend_pixel(bitmap, std::int64_t{x} + col + o.dx, std::int64_t{y} + row + o.dy, rgb,
                    outline ? a * kOutlineOpacity : a);
      }
    }
  };
  for (const Offset o : outline_passes(size)) pass(o, true);
  pass({0, 0}, false);
}

}  // namespace rk::hud
