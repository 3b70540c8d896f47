#pragma once
// Text and spacing of the dialog bodies: a text at a size in logical pixels and a colour, wrapped
// at the region's wrap position, and extra vertical space after the item spacing.

#include <string_view>

#include "rk-ui/colour.h"
#include "rk-ui/fonts.h"

namespace rk::app {

inline constexpr float kBodySize = 14.5f;  // the body text style's size

// The text in the proportional family at `size`, wrapped at the current wrap position.
void wrapped_text(std::string_view text, float size, rk::ui::Colour colour,
                  rk::ui::FontFamily family = rk::ui::FontFamily::Proportional);
// The same on one line, never wrapped.
void sized_text(std::string_view text, float size, rk::ui::Colour colour,
                rk::ui::FontFamily family = rk::ui::FontFamily::Proportional);
// Moves the next item down by `points` beyond the item spacing.
void vertical_space(float points);

}  // namespace rk::app
