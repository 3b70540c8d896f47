#pragma once
// HUD icons: SVG text whose "currentColor" takes the tint, rendered at a pixel height.

#include <cstdint>
#include <optional>
#include <string_view>

#include "rk-hud/hud_bitmap.h"

namespace rk::hud {

// The icon at height max(1, height_px) and the width its aspect gives, straight alpha; every
// "currentColor" replaced by rgb as "#rrggbb". Nothing when the SVG does not parse, has an empty
// size or would be wider than 536,870,911 pixels.
std::optional<HudBitmap> rasterize_svg_icon(std::string_view svg, std::uint32_t height_px,
                                            std::uint32_t rgb);

}  // namespace rk::hud
