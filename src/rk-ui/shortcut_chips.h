#pragma once
// Shortcut labels as key chips ("Ctrl+Shift+C" one chip, "Page Up" two, " / " between
// alternatives), and the action rows of the panels that end in them.

#include <imgui.h>
#include <imgui_internal.h>

#include <string>
#include <string_view>
#include <vector>

#include "rk-ui/icon.h"
#include "rk-ui/palette.h"

namespace rk::ui {

struct ShortcutPart {
  bool separator = false;
  std::string text;  // a chip's text; empty for a separator
  bool operator==(const ShortcutPart&) const = default;
};

// Pieces between " / " (a separator before each but the first); a trimmed piece holding "+" or
// one of ⇧ ⌃ ⌘ ⌥ is one chip, any other piece one chip per word.
std::vector<ShortcutPart> split_shortcut_label(std::string_view text);

// Total width of the chips and separators of a label: chip text + 14, separator "/" + 2, with 5
// between parts; 0 for an empty label. Texts at 12 points.
float shortcut_chips_width(std::string_view label);

// Paints the label's chips ending at right_x, centred on centre_y, and returns their width (0 and
// nothing painted for an empty or blank label). `opacity` fades the chips' fills and borders,
// not their texts.
float draw_shortcut_chips(ImDrawList* list, bool dark, std::string_view label, float right_x,
                          float centre_y, float opacity);

// label width at 14 points + 36 + 14 + the chips' width + 8.
float action_row_width(std::string_view label, std::string_view shortcut);

// A row: rounded surface (radius 13), icon at 12 from the left, label at 36, chips ending 8 from
// the right; `fill` and the border faded by `opacity`, the texts and icon not.
void draw_action_row(ImDrawList* list, const ImRect& rect, const Palette& palette, Icon icon,
                     std::string_view label, std::string_view shortcut, Colour fill, float opacity);

}  // namespace rk::ui
