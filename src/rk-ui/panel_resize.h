#pragma once
// The resize strip of a side panel: 7 points along its left or right edge; dragging it changes
// the panel's width within [min, max] (dragging the left edge leftwards widens the panel).

#include <imgui.h>
#include <imgui_internal.h>

#include "rk-ui/palette.h"

namespace rk::ui {

struct ResizeResult {
  bool changed = false;  // only while the strip is dragged
  float width = 0;       // the new width, when changed
  ImRect strip;
};

// `panel` is the panel's rectangle; the strip's id comes from the current id scope and the edge.
ResizeResult panel_resize_edge(const Palette& palette, const ImRect& panel, float current_width,
                               bool left_edge, float min_width, float max_width);

}  // namespace rk::ui
