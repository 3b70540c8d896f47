/*
 * Building blocks for immediate-mode widgets: one function lays out and tests a clickable item,
 * another reports on the toolkit's last item, and the rest paint or measure. The last-item queries
 * must run before another item is submitted, or they describe that one.
 */
#include "widget_support.h"

#include "rk-ui/ui_context.h"

namespace rk::ui {

// A negative index marks a key with no mapping and is skipped; key repeat is off, so a held Enter
// counts once.
bool enter_pressed_on_focused_item() {
  if (!ImGui::IsItemFocused()) return false;
  const ImGuiIO& io = ImGui::GetIO();
  for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
    const int index = io.KeyMap[key];
    if (index >= 0 && ImGui::IsKeyPressed(index, false)) return true;
  }
  return false;
}

// ItemSize advances the layout before the clipping test, so a clipped item still takes its space
// and returns with its id and rectangle set. The Enter test needs ItemAdd first, as it asks about
// the last item.
ClickableItem clickable_item(const char* id_text, ImVec2 size) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ClickableItem item;
  item.id = window->GetID(id_text);
  const ImVec2 pos = window->DC.CursorPos;
  item.rect = ImRect(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  if (!ImGui::ItemAdd(item.rect, item.id)) return item;
  item.visible = true;
  item.clicked = ImGui::ButtonBehavior(item.rect, item.id, &item.hovered, &item.held);
  item.clicked |= enter_pressed_on_focused_item();
  return item;
}

Response last_item_response(bool clicked, bool changed) {
  return {.rect = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax()),
          .id = ImGui::GetItemID(),
          .hovered = ImGui::IsItemHovered(),
          .clicked = clicked,
          .changed = changed};
}

void paint_outline(ImDrawList* list, const ImRect& rect, Colour colour, float rounding) {
  list->AddRect(rect.Min, rect.Max, colour.packed(), rounding, 0, 1.0f);
}

void paint_text(ImDrawList* list, ImFont* font, float size, ImVec2 position, Colour colour,
                std::string_view text) {
  UiContext::current().note_text(text);
  list->AddText(font, size, position, colour.packed(), text.data(), text.data() + text.size());
}

ImVec2 text_size(ImFont* font, float size, std::string_view text) {
  UiContext::current().note_text(text);
  return font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

}  // namespace rk::ui
