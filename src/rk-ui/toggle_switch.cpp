/*
 * Draws an on/off switch and flips the caller's value before painting, so the animation already
 * heads for the new state in the frame of the click. The row runs the switch first and then writes
 * the label from the value it left.
 */
#include "toggle_switch.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::ui {

namespace {
const ImVec2 kSwitchSize(40, 22);
}

Response toggle_switch(const Palette& palette, const char* id_text, bool& value) {
  const ClickableItem item = clickable_item(id_text, kSwitchSize);
  if (!item.visible) return item.response();
  if (item.clicked) {
    value = !value;
    ImGui::MarkItemEdited(item.id);
  }
  UiContext& ui = UiContext::current();
  const float t = ui.animate_bool(item.id, value);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect& bb = item.rect;
  {
    ImDrawList* list = window->DrawList;
    const float radius = kSwitchSize.y / 2;
    list->AddRectFilled(bb.Min, bb.Max,
                        lerp_premultiplied(palette.track_off, palette.accent, t).packed(), radius);
    // The knob's centre stays 11 points inside either end: 11 from the left at t = 0, 15.5 at t =
    // 0.25, and 29 at t = 1.
    const float x = (bb.Min.x + radius) * (1 - t) + (bb.Max.x - radius) * t;
    list->AddCircleFilled(ImVec2(x, bb.Min.y + radius), 0.72f * radius, kWhite.packed(), 24);
  }
  return item.response(item.clicked);
}

Response toggle_row(const Palette& palette, const char* id, bool& value) {
  const float top = ImGui::GetCursorPosY();
  const Response r = toggle_switch(palette, id, value);
  ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x + 8.0f);
  UiContext& ui = UiContext::current();
  ImFont* font = ui.font(TextStyle::Body);
  const char* label = value ? "On" : "Off";
  // FontSize is in pixels and the global scale brings it to points: 28 pixels at 2 pixels per
  // point are 14 points, placed (22 - 14) / 2 = 4 below the top.
  const float height = font->FontSize * ImGui::GetIO().FontGlobalScale;
  ImGui::SetCursorPosY(top + (kSwitchSize.y - height) / 2);
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, palette.text_weak.packed());
  // Never wrapped: near a window's right edge a wrapping page split "Off" over two lines.
  ImGui::PushTextWrapPos(-1.0f);
  ui.note_text(label);
  ImGui::TextUnformatted(label);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
  return r;
}

}  // namespace rk::ui
