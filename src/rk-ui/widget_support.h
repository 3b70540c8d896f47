#pragma once
// Small helpers the kit's widgets share.

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "rk-ui/colour.h"
#include "rk-ui/response.h"

namespace rk::ui {

// True when the last item has keyboard focus and Enter (or the keypad's Enter) was pressed this
// frame: the kit's buttons take Enter as well as the toolkit's Space.
bool enter_pressed_on_focused_item();

// A clickable item of `size` at the layout's cursor, named `id` within the window: laid out,
// then pressed by the pointer, by Space or by Enter while focused. `visible` is false when the
// item is clipped away (nothing needs painting then).
struct ClickableItem {
  ImRect rect;
  ImGuiID id = 0;
  bool visible = false, hovered = false, held = false, clicked = false;

  Response response(bool changed = false) const {
    return {.rect = rect, .id = id, .hovered = hovered, .clicked = clicked, .changed = changed};
  }
};
ClickableItem clickable_item(const char* id, ImVec2 size);

// The response of the toolkit's last item.
Response last_item_response(bool clicked, bool changed = false);

// A 1-point outline just inside the rectangle, in `colour`, with the widgets' corner radius.
void paint_outline(ImDrawList* list, const ImRect& rect, Colour colour, float rounding);

// Text at `position` (its top-left corner) in `font` at `size` points.
void paint_text(ImDrawList* list, ImFont* font, float size, ImVec2 position, Colour colour,
                std::string_view text);
ImVec2 text_size(ImFont* font, float size, std::string_view text);

}  // namespace rk::ui
