/*
 * Puts an invisible drag strip on a panel's edge, draws a line there while it is hovered or held,
 * and reports the width the panel should take. No width is stored here: the caller passes the
 * current one in each frame and has to keep the returned one for a drag to add up.
 */
#include "panel_resize.h"

#include <algorithm>

namespace rk::ui {

ResizeResult panel_resize_edge(const Palette& palette, const ImRect& panel, float current_width,
                               bool left_edge, float min_width, float max_width) {
  constexpr float kStrip = 7.0f;
  const ImRect strip = left_edge
                           ? ImRect(panel.Min.x, panel.Min.y, panel.Min.x + kStrip, panel.Max.y)
                           : ImRect(panel.Max.x - kStrip, panel.Min.y, panel.Max.x, panel.Max.y);
  ResizeResult result{.strip = strip};
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID(left_edge ? "rk_resize_left" : "rk_resize_right");
  // The strip is added without ItemSize, so it overlaps the panel and takes no layout space.
  if (!ImGui::ItemAdd(strip, id, nullptr, ImGuiItemFlags_NoNav)) return result;
  bool hovered = false, held = false;
  // The panel's scroll body is a child window under the strip; the strip still takes the pointer.
  ImGui::ButtonBehavior(strip, id, &hovered, &held,
                        ImGuiButtonFlags_PressedOnClick | ImGuiButtonFlags_FlattenChildren);
  if (hovered || held) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    const float x = left_edge ? panel.Min.x + 2.0f : panel.Max.x - 2.0f;
    const Colour weak = palette.text_weak;
    // Adding 0.5 rounds to the nearest byte: 200 becomes 120.
    const auto m = [](std::uint8_t v) { return std::uint8_t(float(v) * 0.6f + 0.5f); };
    const Colour colour =
        held ? palette.accent : Colour{m(weak.r), m(weak.g), m(weak.b), m(weak.a)};
    window->DrawList->AddLine(ImVec2(x, panel.Min.y + 8.0f), ImVec2(x, panel.Max.y - 8.0f),
                              colour.packed(), 2.0f);
  }
  if (held) {
    float dx = ImGui::GetIO().MouseDelta.x;
    // Moving the left edge by -5 has to widen the panel, so the sign flips and 300 becomes 305.
    if (left_edge) dx = -dx;
    result.changed = true;
    // std::clamp needs ordered bounds; when max_width is below min_width, the minimum wins.
    result.width = std::clamp(current_width + dx, min_width, std::max(min_width, max_width));
  }
  return result;
}

}  // namespace rk::ui
