#pragma once
// HUD pill buttons: an optional icon, a label and an optional key hint at the right, at rest or
// hovered (a stronger fill and border in the palette's text colour).

#include <cstdint>
#include <optional>
#include <string>

#include "rk-hud/hud_bitmap.h"
#include "rk-hud/hud_fonts.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {

struct ButtonSpec {
  std::string label;
  std::optional<std::string> icon = std::nullopt;  // SVG text
  std::optional<std::string> hint = std::nullopt;  // a key chord
  std::int32_t min_width = 0;
  TextWeight hint_weight = TextWeight::Regular;
};

struct ButtonLayout {
  TextRun label;
  std::optional<HudBitmap> icon;
  std::optional<TextRun> hint;
  std::int32_t pad_x = 0, pad_y = 0, icon_gap = 0, hint_gap = 0;
  std::int32_t content_width = 0;
  std::int32_t width = 0;  // max(content width, min_width)
  std::int32_t height = 0;
};

// Where a button was drawn inside a picture, for hit testing; every field at least 0.
struct HudRect {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const HudRect&) const = default;
};

// Nothing when the regular face has no line metrics.
std::optional<ButtonLayout> measure_button(const HudFonts& fonts, const ButtonSpec& spec,
                                           float size);

// Draws the button with its top-left corner at (x, y) of target.
std::optional<HudRect> draw_button_into(const HudFonts& fonts, HudBitmap& target, std::int32_t x,
                                        std::int32_t y, const ButtonSpec& spec, float size,
                                        bool hovered);

// The button on its own rounded background of colour (RGBA).
std::optional<HudBitmap> draw_button(const HudFonts& fonts, const ButtonSpec& spec, float size,
                                     std::uint32_t colour, bool hovered);

}  // namespace rk::hud
