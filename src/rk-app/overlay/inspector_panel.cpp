/*
 * Draws the inspector panel from top to bottom: header with its tab strip, divider, scrolling page
 * body, and last the edge that resizes it. draw_inspector drives the order, because the strip
 * needs the header's measurements and the resize edge needs the height the body ended at. Nothing
 * in the panel's model is changed here; clicks and drags are appended as commands, so a new tab or
 * width shows once the caller passes it back in. The tab index, limited to 0 to 2 at the start,
 * selects the entry in each per-tab table.
 */
#include "rk-app/overlay/inspector_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "rk-app/overlay/inspector_pages.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-app/overlay/tab_metrics.h"
#include "rk-ui/auto_height_scroll.h"
#include "rk-ui/icon_paint.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_resize.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

constexpr float kHeader = 34;
constexpr float kStripPadding = 4, kIconLabelOffset = 17.5f;
// Indexed like kInspectorTabs and the strip's widths, so the three must keep the same order.
constexpr std::array<ui::Icon, 3> kTabIcons{ui::Icon::Info, ui::Icon::Text, ui::Icon::Sparkles};

// The padding of 4 is 2 points at either end; draw_tab_strip starts the first tab after the left
// 2.
float strip_total(const std::array<float, 3>& widths) {
  return widths[0] + widths[1] + widths[2] + kStripPadding;
}

// One tab of the strip at (x, cy - 10)..(x + w, cy + 10); true when it was clicked.
bool draw_tab(std::size_t index, bool current, const TabStrip& strip, float x, float cy,
              const ui::Palette& palette) {
  // Only the tab's width is scaled. The icon and label keep their size and are centred in the
  // narrower rectangle.
  const float w = strip.widths[index] * strip.scale;
  const ImRect rect(x, cy - 10, x + w, cy + 10);
  const std::string_view label = kInspectorTabs[index].label;
  ImGui::PushID("tab");
  ImGui::SetCursorScreenPos(rect.Min);
  // ImGui reads the label as a C string for the button's ID, so the labels in kInspectorTabs must
  // be null-terminated and differ from each other.
  const bool pressed = ImGui::InvisibleButton(label.data(), rect.GetSize());
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  const bool clicked = ui::panel_click(rect, pressed, hovered);

  ImDrawList* list = ImGui::GetWindowDrawList();
  if (current) ui::paint_panel_rect(list, rect, 5, palette.accent, 0, ui::kTransparent);
  const ui::Colour colour = current ? palette.on_accent : secondary_grey(palette.dark);
  const auto icon_at = [&](float left) {
    const ImRect square(left, cy - kTabIcon / 2, left + kTabIcon, cy + kTabIcon / 2);
    ui::paint_icon(list, square, kTabIcons[index], colour);
  };
  if (strip.layout == TabLayout::IconOnly) {
    icon_at(rect.GetCenter().x - kTabIcon / 2);
    return clicked;
  }
  const ui::LaidOutText text = ui::panel_label(label, kTabFont, colour);
  if (strip.layout == TabLayout::LabelOnly) {
    ui::paint_laid_out(
        list, ImVec2(rect.GetCenter().x - text.size.x / 2, ui::text_top(cy, text.size.y)), text);
    return clicked;
  }
  // The label starts 17.5 points after the icon's left edge, and the two are centred as one block.
  // For a 40-point label in a tab centred at 100, the block is 57.5 wide: the icon starts at 71.25
  // and the label at 88.75.
  const float content = text.size.x + kIconLabelOffset;
  const float start = rect.GetCenter().x - content / 2;
  icon_at(start);
  ui::paint_laid_out(list, ImVec2(start + kIconLabelOffset, ui::text_top(cy, text.size.y)), text);
  return clicked;
}

void draw_tab_strip(const ui::HeaderRow& header, std::uint8_t tab, const ui::Palette& palette,
                    ui::PanelCommands& commands) {
  const float x0 = header.rect.Min.x + 14;
  // Room from the strip's left edge to 8 points before the header's title limit: 278 for a header
  // at 0 with its limit at 300. The minimum of 40 keeps the scale in inspector_tab_strip positive.
  const float available = std::max(header.title_limit_x - 8 - x0, 40.0f);
  std::array<float, 3> label_widths{};
  for (std::size_t i = 0; i < 3; ++i) {
    label_widths[i] = ui::panel_label(kInspectorTabs[i].label, kTabFont, palette.text).size.x;
  }
  const TabStrip strip = inspector_tab_strip(label_widths, available);
  const float cy = header.centre_y;
  const ui::Colour fill =
      palette.dark ? ui::premultiplied(255, 255, 255, 28) : ui::premultiplied(0, 0, 0, 20);
  ui::paint_panel_rect(ImGui::GetWindowDrawList(),
                       ImRect(x0, cy - 12, x0 + strip.total * strip.scale, cy + 12), 7, fill, 0,
                       ui::kTransparent);
  float x = x0 + 2 * strip.scale;
  for (std::size_t i = 0; i < 3; ++i) {
    // draw_tab comes first in the condition because it also paints; testing the index first would
    // leave the current tab undrawn. A click on the current tab sends nothing.
    if (draw_tab(i, i == tab, strip, x, cy, palette) && i != tab) {
      commands.push_back(panel_command(PanelKind::SelectInspectorTab, std::uint8_t(i)));
    }
    x += strip.widths[i] * strip.scale;
  }
}

void inspector_scroll_body(const InspectorPanel& panel, const ui::Palette& palette,
                           ui::PanelCommands& commands) {
  constexpr float kMarginX = 16, kMarginY = 14;
  ImGui::Dummy(ImVec2(0, kMarginY));
  ImGui::Indent(kMarginX);
  draw_inspector_page(panel.model.content, palette, panel.inner_width, commands);
  ImGui::Unindent(kMarginX);
  ImGui::Dummy(ImVec2(0, kMarginY));
}

}  // namespace

// Tries icon with label, then label alone, then icon alone, and stops at the first layout that
// fits. A strip that fits at once keeps TabStrip's default layout, which draw_tab paints with
// both. If even the icons are too wide, the scale shrinks them: a total of 80 in 40 points gives
// 0.5. A strip is never stretched, as the scale ends at 1.
TabStrip inspector_tab_strip(const std::array<float, 3>& label_widths, float available) {
  TabStrip strip;
  for (std::size_t i = 0; i < 3; ++i) {
    strip.widths[i] = label_widths[i] + kTabIconGap + kTabIcon + kTabPadding;
  }
  strip.total = strip_total(strip.widths);
  if (strip.total > available) {
    strip.layout = TabLayout::LabelOnly;
    for (std::size_t i = 0; i < 3; ++i) strip.widths[i] = label_widths[i] + kTabPadding;
    strip.total = strip_total(strip.widths);
  }
  if (strip.total > available) {
    strip.layout = TabLayout::IconOnly;
    strip.widths = {kIconOnlyTabWidth, kIconOnlyTabWidth, kIconOnlyTabWidth};
    strip.total = strip_total(strip.widths);
  }
  strip.scale = std::min(available / strip.total, 1.0f);
  return strip;
}

void append_header_commands(const ui::HeaderRow& header, std::uint8_t tab,
                            ui::PanelCommands& commands) {
  if (header.close_clicked) commands.push_back(panel_command(PanelKind::CloseInspector));
  if (header.copy_clicked) {
    // Relies on the copy commands being consecutive in PanelKind, in tab order from CopyDetails:
    // tab 1 gives the value after it, tab 2 the next. The caller must pass a tab of at most 2.
    commands.push_back(panel_command(PanelKind(std::uint8_t(PanelKind::CopyDetails) + tab)));
  }
}

ImRect draw_inspector(const InspectorPanel& panel, const ui::Palette& palette,
                      ui::PanelCommands& commands) {
  ui::OpacityScope fade(std::max(panel.opacity, 0.0f));
  ui::request_fade_frame(panel.opacity);
  const std::uint8_t tab = std::min<std::uint8_t>(panel.model.tab, 2);
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Without spacing the header, divider and body touch, and the cursor after the body marks the
  // panel's bottom edge.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  const ui::HeaderRow header = ui::panel_header(palette, kInspectorTabs[tab].copy_hover);
  // The tabs are placed over the header row and move the cursor, so it is put back for the divider
  // to follow the header.
  const ImVec2 after_header = ImGui::GetCursorScreenPos();
  draw_tab_strip(header, tab, palette, commands);
  ImGui::SetCursorScreenPos(after_header);
  append_header_commands(header, tab, commands);
  ui::panel_divider(palette.dark);
  ui::auto_height_scroll(kInspectorTabs[tab].height_key, panel.max_height, kHeader,
                         [&] { inspector_scroll_body(panel, palette, commands); });
  ImGui::PopStyleVar();
  const ImRect rect(start, ImVec2(start.x + panel.width, ImGui::GetCursorScreenPos().y));

  // The answered rectangle keeps the width this pass was drawn with; a drag only sends the new
  // width.
  const ui::ResizeResult resize = ui::panel_resize_edge(palette, rect, panel.width, true,
                                                        kInspectorMinWidth, kInspectorMaxWidth);
  if (resize.changed) {
    commands.push_back(width_command(PanelKind::SetInspectorWidth, resize.width));
  }
  const ImRect& s = resize.strip;
  // Sent on each pass, whether or not the width changed, so the command list is not empty after a
  // pass without input.
  commands.push_back(
      strip_command(PanelKind::InspectorEdge, OverlayRect{s.Min.x, s.Min.y, s.Max.x, s.Max.y}));
  return rect;
}

}  // namespace rk::app
