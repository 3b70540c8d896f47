#pragma once
// The wrapped-lines panel (the inspector's Text and Describe pages): each input line
// word-wrapped to the width, the lines beyond the height summed up in a last line.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rk-hud/hud_bitmap.h"
#include "rk-hud/hud_fonts.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {

struct PanelLine {
  std::string text;
  TextWeight weight = TextWeight::Regular;
};

// The output lines of one input line wrapped to limit pixels at size: words are the runs of
// non-white-space characters; a word wider than the limit is broken between characters.
std::vector<std::string> wrap_line(const HudFonts& fonts, std::string_view text, float size,
                                   TextWeight weight, float limit);

// Nothing for an empty list or when the regular face has no line metrics.
std::optional<HudBitmap> draw_details_panel(const HudFonts& fonts, std::span<const PanelLine> lines,
                                            float size, std::uint32_t pad, std::uint32_t colour,
                                            std::uint32_t max_width, std::int32_t max_height);

}  // namespace rk::hud
