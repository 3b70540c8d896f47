#pragma once
// One-line text for the overlay panels: laid out at a size and family, cut with "…" at the end
// or in the middle to fit a width, and painted where the caller wants it.

#include <imgui.h>

#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "rk-ui/colour.h"
#include "rk-ui/fonts.h"

namespace rk::ui {

inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // …

struct LaidOutText {
  std::string text;
  FontId font;
  Colour colour;
  ImVec2 size;
};

// The text's first line in `font` and `colour`; when it is wider than max_width (or has more
// lines) it is cut to the longest start that fits with "…" after it. Infinity never cuts.
LaidOutText panel_label(std::string_view text, FontId font, Colour colour,
                        float max_width = std::numeric_limits<float>::infinity());

// The text itself when it fits, else the first of its middle cuts that does (see below), else
// "…" alone.
LaidOutText elide_middle(std::string_view text, FontId font, Colour colour, float max_width);

// The middle cuts of a text of n characters, longest first: for k = n - 1 down to 2 (only when
// n > 2), the first ceil(k / 2) characters, "…", the last floor(k / 2).
std::vector<std::string> middle_cuts(std::string_view text);

// Paints the laid-out text with its top-left corner at `position`, in its own colour.
void paint_laid_out(ImDrawList* list, ImVec2 position, const LaidOutText& text);

// Adds one prepared label to the current layout as an item of its size.
using LabelClosure = std::function<void()>;
LabelClosure label_closure(LaidOutText text);

}  // namespace rk::ui
