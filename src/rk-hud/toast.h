#pragma once
// The toast: one line of regular text with an optional icon on a rounded pill. Also the info
// line's pill when no video plays.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "rk-hud/hud_bitmap.h"
#include "rk-hud/hud_fonts.h"

namespace rk::hud {

inline constexpr std::uint32_t kUnboundedToastWidth = std::numeric_limits<std::uint32_t>::max();

// The pill for text at size with pad pixels above and below (round(1.7 x pad) at the sides) and
// the icon (SVG, tinted with the palette's text colour) before it, on colour (RGBA), at most
// max_width pixels wide: the text is shown as toast_line gives it. An empty text gives the icon
// alone on a square; nothing for an empty text without an icon that rasterises, or when the
// regular face has no line metrics.
std::optional<HudBitmap> draw_toast(const HudFonts& fonts, std::string_view text, float size,
                                    std::uint32_t pad, std::optional<std::string_view> icon_svg,
                                    std::uint32_t colour,
                                    std::uint32_t max_width = kUnboundedToastWidth);

// The line a pill at most max_width pixels wide shows of text: fit_line (text_layout.h) in the
// room the padding and the icon leave.
std::string toast_line(const HudFonts& fonts, std::string_view text, float size, std::uint32_t pad,
                       std::optional<std::string_view> icon_svg, std::uint32_t max_width);

}  // namespace rk::hud
