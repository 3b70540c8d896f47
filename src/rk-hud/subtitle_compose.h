#pragma once
// The pieces a subtitle picture is composed of, on one-byte coverage masks and premultiplied
// RGBA8 pictures of the same size: the rounded background box, the shadow's box blur and shift,
// the outline's dilation, premultiplied source-over compositing and the final fade. Integer
// arithmetic throughout, so pictures are exact.

#include <cstdint>
#include <vector>

#include "rk-hud/subtitle_rasterizer.h"

namespace rk::hud {

struct CoverageMask {
  std::vector<std::uint8_t> values;  // width x height, rows top to bottom
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Writes (not blends) the box from (left, top) to (right, bottom) with corner radius into the
// picture (width x height x 4, premultiplied), anti-aliased at the corners.
void draw_rounded_box(std::vector<std::uint8_t>& picture, std::uint32_t width, std::uint32_t height,
                      float left, float top, float right, float bottom, float radius,
                      SubtitleColor color);

// One box-blur pass of the radius along rows (horizontal) or columns: each value becomes the
// integer average (rounded down) of the values within the radius that lie inside the mask.
void box_blur_pass(CoverageMask& mask, std::uint32_t radius, bool horizontal);

// The mask moved by (dx, dy) whole pixels; 0 where the source lies outside.
CoverageMask shifted(const CoverageMask& mask, std::int32_t dx, std::int32_t dy);

// The maximum of the mask over a disk of radius px around each pixel (the outline's coverage).
CoverageMask dilated(const CoverageMask& mask, float radius);

// The mask in the colour over the picture, premultiplied source over.
void composite_mask(std::vector<std::uint8_t>& picture, const CoverageMask& mask,
                    SubtitleColor color);

// Every byte v becomes (v x round(o x 255) + 127) / 255 for o = opacity clamped to 0..1; nothing
// changes at 1.
void apply_opacity(std::vector<std::uint8_t>& picture, float opacity);

}  // namespace rk::hud
