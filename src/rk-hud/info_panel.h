#pragma once
// The label and value panel (the inspector's Details page): semibold labels in one column,
// values beside them, and whole lines.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "rk-hud/hud_bitmap.h"
#include "rk-hud/hud_fonts.h"

namespace rk::hud {

struct InfoPair {
  std::string label;
  std::string value;
};
struct InfoLine {
  std::string text;
  bool bold = false;
};
using InfoRow = std::variant<InfoPair, InfoLine>;

// Nothing for an empty list or when the regular face has no line metrics.
std::optional<HudBitmap> draw_info_panel(const HudFonts& fonts, std::span<const InfoRow> rows,
                                         float size, std::uint32_t pad, std::uint32_t colour);

}  // namespace rk::hud
