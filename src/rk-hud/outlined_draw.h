#pragma once
// Drawing text and icons into a HudBitmap with the HUD's four-way outline: four passes in the
// outline colour at 65 % opacity, offset by o pixels right, left, down and up (o = max(1,
// round(0.06 x size))), each blending over the ones before, then the text or icon itself.
// Pixels outside the bitmap are clipped.

#include <cstdint>

#include "rk-hud/hud_bitmap.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {

// The outline offset for a pixel size.
std::int32_t outline_offset(float size);

// Blends one glyph whose pen sits at x (the run's origin plus its pen_x) on baseline y, moved by
// the shaper's offsets and by (dx, dy) whole pixels, in rgb at opacity. Coverage 0 is never
// blended.
void draw_glyph(HudBitmap& bitmap, const RunGlyph& glyph, float x, float y, std::int32_t dx,
                std::int32_t dy, std::uint32_t rgb, float opacity);

// The run with its outline, starting at x on baseline y; size is the run's layout size.
void draw_text_run(HudBitmap& bitmap, const TextRun& run, float x, float y, std::uint32_t text_rgb,
                   std::uint32_t outline_rgb, float size);

// A straight-alpha icon picture with its top-left corner at (x, y), with the outline.
void draw_icon(HudBitmap& bitmap, const HudBitmap& icon, std::int32_t x, std::int32_t y,
               std::uint32_t outline_rgb, float size);

}  // namespace rk::hud
