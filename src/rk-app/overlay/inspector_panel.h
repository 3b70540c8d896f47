#pragma once
// The inspector: the right-hand side panel with its Details, Text and Describe pages. Its header
// holds a segmented tab strip (icons with labels, labels only or icons only, whichever fits,
// scaled down when even icons do not), the copy button of the open page and the close button;
// under the divider a scroll body as tall as the page within the panel's maximum (each page
// remembers its own height), and a resize strip on its left edge keeping the width in 300..560.
// Every click becomes a PanelCommand: select a tab (3), close (1, before a copy of the same
// frame), copy the page (14 + tab), the new width (7) and, every frame, the strip (9).
//
// Inside a GUI pass on its thread, in the window draw_overlay_panels gives it.

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "rk-app/overlay/overlay_frame.h"
#include "rk-ui/palette.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

inline constexpr const char* kInspectorId = "rk_inspector";
inline constexpr float kInspectorMinWidth = 300;
inline constexpr float kInspectorMaxWidth = 560;

// The tab table: label, copy button's hover text and remembered-height key of each page.
struct InspectorTab {
  std::string_view label;
  const char* copy_hover;
  const char* height_key;
};
inline constexpr std::array<InspectorTab, 3> kInspectorTabs{{
    {"Details", "Copy details", "insp_details"},
    {"Text", "Copy all text", "insp_text"},
    {"Describe", "Copy description", "insp_describe"},
}};

// How the tab strip is laid out in an available width: the first of icons with labels, labels
// only, icons only whose total fits; tab widths and the total before scaling, and the scale
// (below 1 only when even icons do not fit).
enum class TabLayout : std::uint8_t { IconAndLabel, LabelOnly, IconOnly };
struct TabStrip {
  TabLayout layout = TabLayout::IconAndLabel;
  std::array<float, 3> widths{};
  float total = 0;
  float scale = 1;
};
TabStrip inspector_tab_strip(const std::array<float, 3>& label_widths, float available);

struct InspectorPanel {
  const InspectorModel& model;
  float opacity = 1;
  float width = 360;
  float inner_width = 320;  // handed to the page body
  float max_height = 200;
};

// The header's clicks as commands: close first, then the copy of the open page (14 + tab).
void append_header_commands(const ui::HeaderRow& header, std::uint8_t tab,
                            ui::PanelCommands& commands);

// The panel inside its window; answers its final rectangle.
ImRect draw_inspector(const InspectorPanel& panel, const ui::Palette& palette,
                      ui::PanelCommands& commands);

}  // namespace rk::app
