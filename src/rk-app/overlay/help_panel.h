#pragma once
// The keyboard help panel: 520 points wide (narrower beside side panels, help_span), a "Keyboard
// Shortcuts" header with its close button (which appends ToggleHelp), a divider, and a body as tall
// as its content within the panel's maximum that scrolls beyond it. Each group has a title bar and
// its rows in two columns, the first taking the extra row; a row's shortcut shows as key chips at
// its right edge and its label is cut with "…" before them.
//
// Inside a GUI pass on its thread, in the window draw_overlay_panels gives it.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <vector>

#include "rk-app/overlay/overlay_frame.h"
#include "rk-ui/palette.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

inline constexpr const char* kHelpId = "rk_help";

// Rows of the first column of a group of n rows: n - floor(n / 2).
inline std::size_t help_split(std::size_t rows) { return rows - rows / 2; }

// The panel inside its window, `width` wide (help_span); answers its final rectangle.
ImRect draw_help_panel(const std::vector<HelpGroup>& help, float width, float max_height,
                       const ui::Palette& palette, ui::PanelCommands& commands);

}  // namespace rk::app
