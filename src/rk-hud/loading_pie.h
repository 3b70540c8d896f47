#pragma once
// The loading pie: a disc whose sector from twelve o'clock, clockwise, over fraction x 360
// degrees is drawn strong and the rest as a track, both brighter with the emphasis (the pulse
// after a held-back navigation press).

#include <cstdint>

#include "rk-hud/hud_bitmap.h"

namespace rk::hud {

// A max(8, diameter) square picture, 4 x 4 samples a pixel. Dark: a white sweep over a black
// track; light: a near-black sweep over a near-white track. fraction and emphasis are clamped to
// 0..1.
HudBitmap draw_loading_pie(std::uint32_t diameter, float fraction, float emphasis, bool dark);

}  // namespace rk::hud
