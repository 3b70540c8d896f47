/*
 * Lays out, paints and hit-tests the two-tab switch anew on each pass. The labels are measured
 * first, because left_tabs_layout needs their widths; it picks the mode from the header width
 * alone and then shrinks the strip to the room left before limit_x. The drawing code puts an
 * invisible button on each resulting rectangle and paints over the same area. No state is kept
 * here: the current tab comes in from the caller, and a change leaves only as a command.
 */
#include "rk-app/overlay/left_tabs.h"

#include <algorithm>

#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-app/overlay/tab_metrics.h"
#include "rk-ui/icon_paint.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_text.h"

namespace rk::app {

namespace {

constexpr float kStripInset = 14, kMinRoom = 40;

struct TabEntry {
  const char* label;
  ui::Icon icon;
};
// The order must match the LeftTab values, because the index is compared with the current tab and
// sent as the command's payload.
constexpr std::array<TabEntry, 2> kTabs{
    {{"Folders", ui::Icon::Folder}, {"Thumbnails", ui::Icon::Images}}};

// The label's width does not count in IconOnly, which leaves the switch for the fixed width below.
float natural_width(LeftTabMode mode, float text_width) {
  switch (mode) {
    case LeftTabMode::IconAndText:
      return text_width + kTabIconGap + kTabIcon + kTabPadding;
    case LeftTabMode::TextOnly:
      return text_width + kTabPadding;
    case LeftTabMode::IconOnly:
      break;
  }
  return kIconOnlyTabWidth;
}

}  // namespace

// Widths may be fractional: 263.5 is still TextOnly.
LeftTabMode left_tab_mode(float header_width) {
  if (header_width >= 264) return LeftTabMode::IconAndText;
  if (header_width >= 232) return LeftTabMode::TextOnly;
  return LeftTabMode::IconOnly;
}

LeftTabsLayout left_tabs_layout(float left_x, float right_x, float centre_y, float limit_x,
                                std::array<float, 2> text_widths) {
  LeftTabsLayout layout;
  layout.mode = left_tab_mode(right_x - left_x);
  std::array<float, 2> widths{natural_width(layout.mode, text_widths[0]),
                              natural_width(layout.mode, text_widths[1])};
  // The 4 is a 2-point margin at each end of the track; it shrinks with the tabs.
  const float total = widths[0] + widths[1] + 4;
  const float start = left_x + kStripInset;
  // With left_x 0 and limit_x 200 the room is 200 - 8 - 14 = 178, so a total of 200 gives scale
  // 0.89. The floor keeps the scale positive even when limit_x lies left of the start.
  const float room = std::max((limit_x - 8) - start, kMinRoom);
  layout.scale = std::min(room / total, 1.0f);
  // Only x is scaled; the track stays 24 points high and the tabs 20.
  layout.track = ImRect(start, centre_y - 12, start + total * layout.scale, centre_y + 12);
  float x = start + 2 * layout.scale;
  for (std::size_t i = 0; i < 2; ++i) {
    const float w = widths[i] * layout.scale;
    layout.tabs[i] = ImRect(x, centre_y - 10, x + w, centre_y + 10);
    x += w;
  }
  return layout;
}

void draw_left_tabs(const ui::Palette& palette, float left_x, float right_x, float centre_y,
                    float limit_x, LeftTab current, ui::PanelCommands& commands) {
  std::array<ui::LaidOutText, 2> labels;
  std::array<float, 2> text_widths{};
  for (std::size_t i = 0; i < 2; ++i) {
    // The colour is provisional: the width is needed before the layout, while the ink depends on
    // which tab is current and is set in the loop.
    labels[i] = ui::panel_label(kTabs[i].label, kTabFont, palette.text);
    text_widths[i] = labels[i].size.x;
  }
  const LeftTabsLayout layout = left_tabs_layout(left_x, right_x, centre_y, limit_x, text_widths);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* list = window->DrawList;
  // Premultiplied bytes as they stand: the grey is white at alpha 28.
  const ui::Colour track = palette.dark ? ui::Colour{93, 93, 93, 28} : ui::Colour{0, 0, 0, 20};
  ui::paint_panel_rect(list, layout.track, 7, track, 0, ui::kTransparent);

  // Placing the buttons moves the cursor and can raise CursorMaxPos, from which ImGui derives the
  // window's content size.
  const ImVec2 cursor = window->DC.CursorPos;
  const ImVec2 cursor_max = window->DC.CursorMaxPos;
  // Keeps the button ids apart from other items of the window that use the same labels.
  ImGui::PushID("ltab");
  for (std::size_t i = 0; i < 2; ++i) {
    const ImRect& tab = layout.tabs[i];
    const bool is_current = static_cast<std::size_t>(current) == i;
    ImGui::SetCursorScreenPos(tab.Min);
    const bool pressed = ImGui::InvisibleButton(kTabs[i].label, tab.GetSize());
    const bool hovered = ImGui::IsItemHovered();
    if (is_current) ui::paint_panel_rect(list, tab, 5, palette.accent, 0, ui::kTransparent);
    const ui::Colour ink = is_current ? palette.on_accent : secondary_grey(palette.dark);
    ui::LaidOutText label = labels[i];
    label.colour = ink;
    const float top = ui::text_top(centre_y, label.size.y);
    const float cx = tab.GetCenter().x;
    const auto icon_at = [&](float x) {
      ui::paint_icon(list,
                     ImRect(x, centre_y - kTabIcon / 2, x + kTabIcon, centre_y + kTabIcon / 2),
                     kTabs[i].icon, ink);
    };
    switch (layout.mode) {
      case LeftTabMode::TextOnly:
        ui::paint_laid_out(list, ImVec2(cx - label.size.x / 2, top), label);
        break;
      case LeftTabMode::IconAndText: {
        // Icon, gap and label are centred as one group.
        const float x0 = cx - (label.size.x + kTabIcon + kTabIconGap) / 2;
        icon_at(x0);
        ui::paint_laid_out(list, ImVec2(x0 + kTabIcon + kTabIconGap, top), label);
        break;
      }
      case LeftTabMode::IconOnly:
        icon_at(cx - kTabIcon / 2);
        break;
    }
    // The current tab keeps its button but its click is dropped, so callers receive a command only
    // for a real change.
    if (ui::panel_click(tab, pressed, hovered) && !is_current) {
      commands.push_back(panel_command(PanelKind::SelectLeftTab, std::uint8_t(i)));
    }
  }
  ImGui::PopID();
  // The tabs were placed by hand over the header; the layout goes on where it was.
  window->DC.CursorPos = cursor;
  window->DC.CursorMaxPos = cursor_max;
}

}  // namespace rk::app
