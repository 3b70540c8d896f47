/*
 * Draws a spinner, a hyperlink and a slider into the window's draw list, and adds a tooltip and a
 * fading disabled scope. The spinner and the slider's rail reserve their rectangle with ItemSize,
 * register it with ItemAdd and paint only if that reports them visible. The slider then places a
 * toolkit drag box beside the rail, and both edit the caller's value. The tooltip concerns the
 * item submitted last, so it has to be called directly after its widget.
 */
#include "extra_widgets.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "rk-ui/widget_support.h"

namespace rk::ui {

Response spinner(const Palette& palette, float size) {
  UiContext& ui = UiContext::current();
  if (size <= 0) size = ui.style().interact_size.y;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size, pos.y + size));
  ImGui::ItemSize(bb.GetSize());
  if (!ImGui::ItemAdd(bb, 0)) return {.rect = bb};
  // Asked for only after the visibility test, so a spinner scrolled out of view does not keep
  // frames coming.
  ui.request_repaint_after(0.0);
  const double time = ui.time();
  // The stroke is 3 thick, 1.5 to each side of the radius, so the inset of 2 keeps it inside the
  // box: size 20 gives radius 8 and an outer edge at 9.5.
  const float radius = size / 2 - 2.0f;
  // The start makes one turn a second, while the sweep swings between -240 and 240 degrees. At
  // time 0.25 the arc starts at 90 degrees and spans about 59. The remainder is taken in double
  // before narrowing, so the motion stays smooth when the clock is large.
  const float start = float(std::fmod(time, 1.0) * 2 * std::numbers::pi);
  const float sweep = float(std::numbers::pi * 4 / 3 * std::sin(time));
  ImDrawList* list = window->DrawList;
  list->PathClear();
  constexpr int kPoints = 20;
  for (int i = 0; i <= kPoints; ++i) {
    const float a = start + sweep * float(i) / kPoints;
    list->PathLineTo(
        ImVec2(bb.GetCenter().x + radius * std::cos(a), bb.GetCenter().y + radius * std::sin(a)));
  }
  list->PathStroke(palette.text.packed(), 0, 3.0f);
  return {.rect = bb, .hovered = ImGui::IsItemHovered()};
}

Response hyperlink(const Palette& palette, const char* text) {
  UiContext& ui = UiContext::current();
  const FontId body = ui.style().font(TextStyle::Body);
  ImFont* font = ui.font(body);
  const ClickableItem item = clickable_item(text, text_size(font, body.size, text));
  if (!item.visible) return item.response();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImRect& bb = item.rect;
  const Colour colour = palette.accent;
  paint_text(window->DrawList, font, body.size, bb.Min, colour, text);
  if (item.hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    const float y = bb.Max.y - 1.0f;
    window->DrawList->AddLine(ImVec2(bb.Min.x, y), ImVec2(bb.Max.x, y), colour.packed(), 1.0f);
  }
  return item.response();
}

Response filled_slider(const Palette& palette, const char* id_text, float& value, float min,
                       float max, const char* format, float box_width) {
  UiContext& ui = UiContext::current();
  const Style& style = ui.style();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Scopes both "##rail" and "##value", so sliders with different id texts in one window do not
  // share state. The matching PopID is reached even when the rail is clipped.
  ImGui::PushID(id_text);
  const ImGuiID id = window->GetID("##rail");
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size(style.slider_width, style.interact_size.y);
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  // The hovered flag covers the rail alone, while changed covers the rail and the value box.
  Response r{.rect = bb, .id = id};
  const float span = max - min;
  if (ImGui::ItemAdd(bb, id)) {
    const float handle = size.y / 2.5f;
    // The handle's centre stops one radius short of each end, so the circle stays within the item.
    // A rail 100 wide and 20 high has a radius of 8, and its centre runs from 8 to 92.
    const float left = bb.Min.x + handle, right = bb.Max.x - handle;
    bool hovered = false, held = false;
    ImGui::ButtonBehavior(bb, id, &hovered, &held, ImGuiButtonFlags_PressedOnClick);
    const float before = value;
    if (held && right > left && span != 0) {
      const float t = std::clamp((ImGui::GetIO().MousePos.x - left) / (right - left), 0.0f, 1.0f);
      // A reversed range works too, because span is then negative: from 10 to 0, a quarter of the
      // way gives 7.5.
      value = min + t * span;
    }
    if (ImGui::IsItemFocused() && span != 0) {
      const ImGuiIO& io = ImGui::GetIO();
      const float step = span / 100.0f;
      if (ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_LeftArrow])) value -= step;
      if (ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_RightArrow])) value += step;
    }
    // Runs without any input as well, so a visible slider pulls an out-of-range value back and
    // reports it as changed. The bounds are sorted because std::clamp needs the lower one first.
    value = std::clamp(value, std::min(min, max), std::max(min, max));
    r.hovered = hovered;
    r.changed = value != before;
    if (r.changed) ImGui::MarkItemEdited(id);

    const float t = span != 0 ? std::clamp((value - min) / span, 0.0f, 1.0f) : 0.0f;
    const float x = left + t * (right - left);
    const float cy = bb.GetCenter().y, rail = style.slider_rail_height;
    ImDrawList* list = window->DrawList;
    const WidgetVisuals& v = held ? style.active : hovered ? style.hovered : style.inactive;
    list->AddRectFilled(ImVec2(bb.Min.x, cy - rail / 2), ImVec2(bb.Max.x, cy + rail / 2),
                        style.inactive.fill.packed(), rail / 2);
    if (style.slider_trailing_fill) {
      list->AddRectFilled(ImVec2(bb.Min.x, cy - rail / 2), ImVec2(x, cy + rail / 2),
                          style.selection_fill.packed(), rail / 2);
    }
    list->AddCircleFilled(ImVec2(x, cy), handle, v.fill.packed(), 32);
    list->AddCircle(ImVec2(x, cy), handle, v.text.packed(), 32, 1.0f);
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(box_width);
  ImGui::PushFont(ui.font(TextStyle::Body));
  // The speed is value per pixel dragged, so 200 pixels cross the whole range.
  const float speed = span != 0 ? std::abs(span) / 200.0f : 0.01f;
  if (ImGui::DragFloat("##value", &value, speed, std::min(min, max), std::max(min, max), format,
                       ImGuiSliderFlags_AlwaysClamp)) {
    r.changed = true;
  }
  ImGui::PopFont();
  // Refers to the value box, the last item by now; another item submitted before this line would
  // take its place.
  const bool box_hovered = ImGui::IsItemHovered();
  if (box_hovered) {
    paint_outline(window->DrawList, ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()),
                  palette.accent, style.hovered.rounding);
  }
  ImGui::PopID();
  return r;
}

void hover_tooltip(const char* text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
  const Style& style = UiContext::current().style();
  ImGui::BeginTooltip();
  // The wrap position belongs to the current window, so it is pushed after BeginTooltip and popped
  // before EndTooltip.
  ImGui::PushTextWrapPos(style.tooltip_width);
  UiContext::current().note_text(text);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

DisabledScope::DisabledScope(bool disabled) : disabled_(disabled) {
  if (!disabled_) return;
  ImGui::BeginDisabled(true);
  fade_.emplace(0.6f);
}

DisabledScope::~DisabledScope() {
  if (!disabled_) return;
  // Ends the fade before EndDisabled, the reverse of the constructor's order. Left to member
  // destruction, it would end after it.
  fade_.reset();
  ImGui::EndDisabled();
}

}  // namespace rk::ui
