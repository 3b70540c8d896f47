#pragma once
// The overlay panels' 34-point header with its close button and optional copy button, the
// click rule every panel control follows, and the title header.

#include <imgui.h>
#include <imgui_internal.h>

#include "rk-ui/palette.h"

namespace rk::ui {

struct HeaderRow {
  ImRect rect;
  float centre_y = 0;
  float title_limit_x = 0;  // the right end left for a title or tab strip
  bool copy_clicked = false;
  bool close_clicked = false;
};

// A control counts as clicked when the toolkit reports a click on it, or when the pointer is
// over it, on no window drawn above the control's own, and this frame released the primary
// button completing a click. A hovered clickable control shows the pointing-hand cursor.
bool panel_click(const ImRect& rect, bool toolkit_clicked, bool hovered);

// The header across the available width: close button (id "hdr_close") 24 from the right, copy
// button (id "hdr_copy", showing copy_hover_text as its tooltip) 24 further left when a text is
// given.
HeaderRow panel_header(const Palette& palette, const char* copy_hover_text = nullptr);

// panel_header without a copy button and the title at 13.5 points in the semibold family, 14
// from the left; true when the close button was clicked.
bool panel_title_header(const Palette& palette, const char* title);

}  // namespace rk::ui
