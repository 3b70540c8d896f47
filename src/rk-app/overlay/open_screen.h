#pragma once
// The open screen of an empty window: "Open File" and "Open Folder", each with the shortcut of
// its action, equally wide, and "or drag and drop here" centred below them, all centred on the
// screen. A click appends OpenFileDialog or OpenFolderDialog.
//
// Inside a GUI pass on its thread.

#include <string_view>

#include "rk-app/overlay/overlay_frame.h"
#include "rk-ui/icon.h"
#include "rk-ui/palette.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

inline constexpr const char* kOpenScreenId = "rk_open_screen";
inline constexpr const char* kDropHint = "or drag and drop here";

// One button of the open screen, width x 34: control fill (control_hover while hovered), the
// pointing hand over it; true when clicked.
bool open_screen_button(const ui::Palette& palette, ui::Icon icon, std::string_view label,
                        std::string_view shortcut, float width);

// The width both buttons share: the wider of the two action rows.
float open_screen_width(const OpenScreen& screen);

void draw_open_screen(const OpenScreen& screen, const ui::Palette& palette,
                      ui::PanelCommands& commands);

}  // namespace rk::app
