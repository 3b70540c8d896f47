#pragma once
// The style sheet: one page showing the kit in a theme (palette, text styles, the glyphs the
// texts need, every widget, the icons, the panels' building blocks and rounded rectangles). The
// kit's tests compare its rendering with pictures of it, and its benchmark times its frames.

#include <string>

#include "rk-ui/palette.h"

namespace rk::ui {

// What the page's widgets edit.
struct StyleSheetState {
  std::string search;
  std::string title = "Holiday 2024";
  bool slideshow = true;
  bool shuffle = false;
  float interval = 4.5f;
  int tab = 0;
};

// Draws the page as a window over the whole display of the current frame.
void draw_style_sheet(const Palette& palette, StyleSheetState& state);

}  // namespace rk::ui
