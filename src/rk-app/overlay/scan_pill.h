#pragma once
// The scan pill: while a folder scan runs, a pill at the top centre with a turning busy arc,
// "Scanning {}" and the running count ("{} found" or "Searching…") on the first line, the
// sub-folder being read on a second, a divider, and a "Cancel" text button that appends
// CancelScan.
//
// Inside a GUI pass on its thread, in the window draw_overlay_panels gives it.

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "rk-app/overlay/overlay_frame.h"
#include "rk-ui/palette.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

inline constexpr const char* kScanPillId = "rk_scan_pill";

// "Scanning {}" with the folder.
std::string scan_pill_title(const ScanPill& scan);
// "Searching…" while nothing was found, else "{} found" with commas between digit groups.
std::string scan_pill_status(const ScanPill& scan);

// The sizes the body is handed: the content width W (Cancel's width + 353), the content height
// T = max(16, B), the text block B = h1 + 2 + h2 and the two row heights.
struct ScanPillMetrics {
  float width = 0, height = 0, block = 0, row1 = 0, row2 = 0, cancel_width = 0;
};
ScanPillMetrics scan_pill_metrics();

// The body; answers its final rectangle.
ImRect draw_scan_pill_body(const ScanPill& scan, const ScanPillMetrics& metrics,
                           const ui::Palette& palette, ui::PanelCommands& commands);

}  // namespace rk::app
