#pragma once
// The keyboard help: groups of actions with their key chords, set in columns of one width that
// fill top to bottom within the height.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rk-hud/hud_bitmap.h"
#include "rk-hud/hud_fonts.h"

namespace rk::hud {

struct HelpEntry {
  std::string label;   // the action's name
  std::string chords;  // one or more key chords separated by " / "
};

struct HelpGroup {
  std::string title;
  std::vector<HelpEntry> entries;
};

// Nothing for an empty list or when the regular face has no line metrics. A group taller than
// max_height still takes a column of its own: more columns, never truncation.
std::optional<HudBitmap> draw_help_panel(const HudFonts& fonts, std::span<const HelpGroup> groups,
                                         float size, std::uint32_t colour, std::int32_t max_height);

}  // namespace rk::hud
