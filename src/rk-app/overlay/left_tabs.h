#pragma once
// The left panel's two-tab switch, "Folders" and "Thumbnails", in the header row of both left
// panels: a rounded track with the current tab as an accent pill. Wide headers show icon and
// text, narrower ones text only, the narrowest icons only; a strip without room shrinks, it
// never grows. A click on the other tab appends SelectLeftTab with that tab.
//
// Lengths are points. Called inside a GUI pass on its thread.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>

#include "rk-ui/palette.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

enum class LeftTab : std::uint8_t { Folders = 0, Thumbnails = 1 };

enum class LeftTabMode : std::uint8_t { IconAndText, TextOnly, IconOnly };

// From the header width: 264 and wider icon and text, 232..263 text only, below 232 icons only.
LeftTabMode left_tab_mode(float header_width);

struct LeftTabsLayout {
  LeftTabMode mode = LeftTabMode::IconAndText;
  float scale = 1;
  ImRect track;
  std::array<ImRect, 2> tabs;  // Folders, Thumbnails
};

// Where the track and the tabs go, given the header's left and right x, its centre y, the x the
// header's buttons begin at, and the two labels' widths at 12.5 points.
LeftTabsLayout left_tabs_layout(float left_x, float right_x, float centre_y, float limit_x,
                                std::array<float, 2> text_widths);

void draw_left_tabs(const ui::Palette& palette, float left_x, float right_x, float centre_y,
                    float limit_x, LeftTab current, ui::PanelCommands& commands);

}  // namespace rk::app
