#pragma once
// draw_overlay_panels: puts every floating element of the main window's overlay on screen for
// one frame, from the OverlayFrame alone, in this order: the door card, the scan pill, then
// either the open screen or the keyboard help (with both present only the help). Clicks become
// PanelCommands appended to `commands`; nothing of the viewer changes here.
//
// The media pill, the live button, the folders panel and the inspector join with their bodies;
// their blocks are carried by the frame and faded by the pass already.
//
// Inside a GUI pass (the context's fonts exist) on its thread. The screenshot tools call it too,
// with frames of their own.

#include "rk-app/overlay/overlay_frame.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

void draw_overlay_panels(const OverlayFrame& frame, ui::PanelCommands& commands);

}  // namespace rk::app
