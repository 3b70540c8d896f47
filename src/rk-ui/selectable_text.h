#pragma once
// Text the pointer can select and Ctrl+C copies: a read-only multi-line text field of the toolkit
// drawn as plain text (no frame, no padding, no background), wrapped at a width as a wrapped
// label is. The wrapping's soft breaks become line ends of the field, so a selection across them
// copies a line end where the label shows a break.
//
//   selectable_text("line_3", line, {13}, palette.text, width);
//
// Called inside a GUI pass on its thread.

#include <string>
#include <string_view>

#include "rk-ui/colour.h"
#include "rk-ui/fonts.h"

namespace rk::ui {

// The text with a line end at every place a label of `width` wraps it in the current font:
// the blanks at a soft break are dropped, as the label drops them.
std::string wrap_for_width(std::string_view text, float width);

// The field with the GUI id `id`, as tall as its lines; its selection shows in the accent.
void selectable_text(const char* id, std::string_view text, FontId font, Colour colour,
                     float width);

}  // namespace rk::ui
