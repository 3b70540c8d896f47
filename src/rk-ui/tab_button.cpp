/*
 * Measures the label first, sizes the clickable area from it, and paints the icon and text into
 * that area only when the item is visible.
 */
#include "tab_button.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "rk-ui/icon_paint.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::ui {

Response tab_button(const Palette& palette, bool selected, const char* label,
                    std::optional<Icon> icon) {
  UiContext& ui = UiContext::current();
  const FontId tab_font{17.0f, FontFamily::Semibold};
  ImFont* font = ui.font(tab_font);
  const ImVec2 label_size = text_size(font, tab_font.size, label);
  const float icon_room = icon ? 21.0f : 0.0f;
  // The 13 extra points are the 8 above the label, used again when painting, and the 5 below it: a
  // label 20 points high makes an item of 33.
  const ClickableItem item =
      clickable_item(label, ImVec2(icon_room + label_size.x, label_size.y + 13.0f));
  if (!item.visible) return item.response();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = item.rect.Min;
  const Colour colour = selected || item.hovered ? palette.text : palette.text_weak;
  float x = pos.x;
  if (icon) {
    const float cx = pos.x + 7.5f, cy = pos.y + 8.0f + label_size.y / 2 - 1.0f;
    paint_icon(window->DrawList, ImRect(cx - 7.5f, cy - 7.5f, cx + 7.5f, cy + 7.5f), *icon, colour);
    x += icon_room;
  }
  paint_text(window->DrawList, font, tab_font.size, ImVec2(x, pos.y + 8.0f), colour, label);
  return item.response();
}

}  // namespace rk::ui
