/*
 * Places two ImGui groups side by side: the icon, lowered to meet the first text line, and a
 * wrapping column that the caller's callback fills.
 */
#include "rk-ui/lead_row.h"

#include <imgui.h>

#include <algorithm>

#include "rk-ui/icon_paint.h"
#include "rk-ui/ui_context.h"

namespace rk::ui {

void lead_row(const Palette& palette, Icon icon, IconTone tone,
              const std::function<void()>& content) {
  constexpr float kIcon = 20.0f, kGap = 12.0f;
  UiContext& ui = UiContext::current();
  const float line = ui.style().font(TextStyle::Body).size;
  // A 24-point body font gives (24 - 20) / 2 = 2; a font smaller than the icon gives 0, not a
  // negative shift.
  const float drop = std::max((line - kIcon) / 2, 0.0f);
  ImGui::BeginGroup();
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + drop);
  icon_image(palette, icon, kIcon, tone);
  ImGui::EndGroup();
  ImGui::SameLine(0, kGap);
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(0.0f);
  content();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
}

}  // namespace rk::ui
