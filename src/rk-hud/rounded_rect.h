#pragma once
// Anti-aliased rounded rectangles: straight edges are hard on pixel boundaries and only the
// corner arcs are anti-aliased, over about one pixel.

#include <cstdint>

#include "rk-hud/hud_bitmap.h"

namespace rk::hud {

// The coverage (0..1) of pixel (i, j) of a w x h rectangle with corner radius r, the pixel
// taken relative to the rectangle's top-left corner.
float rounded_rect_coverage(float i, float j, float w, float h, float r);

// Blends the rectangle at (x, y) in rgb at coverage x opacity. The radius must not exceed half
// the width or half the height. Nothing for a width or height at most 0.
void fill_rounded_rect(HudBitmap& bitmap, std::int32_t x, std::int32_t y, std::int32_t width,
                       std::int32_t height, float radius, std::uint32_t rgb, float opacity);

// A new width x height picture holding the rectangle in rgba (radius clamped to half the
// smaller side): covered pixels take the colour with alpha round(coverage x alpha), the others
// stay transparent. Nothing is blended.
HudBitmap new_rounded_bitmap(std::uint32_t width, std::uint32_t height, std::uint32_t rgba,
                             float radius);

}  // namespace rk::hud
