#pragma once
// The info line while a video plays: the info text on the first line; under it the elapsed
// label, a progress bar and the total label.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rk-hud/hud_bitmap.h"
#include "rk-hud/hud_fonts.h"

namespace rk::hud {

// Where playback stands, as the playback controls describe it.
struct VideoProgress {
  std::string elapsed;               // the left label
  std::optional<std::string> total;  // the right label
  float fraction = 0;                // part played; clamped to 0..1 when drawn
};

// Nothing when the regular face has no line metrics.
std::optional<HudBitmap> draw_info_line(const HudFonts& fonts, std::string_view text,
                                        const VideoProgress& progress, float size,
                                        std::uint32_t pad, std::uint32_t colour);

}  // namespace rk::hud
