/*
 * Lays out the header row by reserving its whole height as one layout item, then placing the
 * buttons on top by absolute screen position and putting the cursor back so that later content
 * continues below. Each button's toolkit result goes through panel_click, which can also take a
 * mouse release as a click when the toolkit reported none. panel_title_header builds on
 * panel_header and paints its title straight into the draw list, so the title adds no layout item.
 */
#include "panel_header.h"

#include <algorithm>

#include "rk-ui/extra_widgets.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/ui_context.h"

namespace rk::ui {

namespace {

constexpr float kHeaderHeight = 34.0f, kButton = 20.0f;

Colour idle_grey(const Palette& p) {
  return p.dark ? Colour::hex(0xBEBEBE) : Colour::hex(0x6B6B6B);
}

struct Button {
  ImRect rect;
  bool hovered = false, clicked = false;
};

// The button is a 20-point square around the given centre. IsItemHovered reads the item submitted
// last, so it has to follow InvisibleButton directly. The call moves the layout cursor, and the
// caller has to restore it.
Button header_button(const char* id, float centre_x, float centre_y) {
  const ImRect rect(centre_x - kButton / 2, centre_y - kButton / 2, centre_x + kButton / 2,
                    centre_y + kButton / 2);
  ImGui::SetCursorScreenPos(rect.Min);
  const bool clicked = ImGui::InvisibleButton(id, rect.GetSize());
  const bool hovered = ImGui::IsItemHovered();
  return {rect, hovered, panel_click(rect, clicked, hovered)};
}

void paint_close_glyph(ImDrawList* list, const ImRect& r, Colour colour) {
  // 0.28 of 20 is 5.6 points, so each stroke of the cross spans the middle 8.8 points of the
  // button.
  const float inset = 0.28f * kButton;
  list->AddLine(ImVec2(r.Min.x + inset, r.Min.y + inset), ImVec2(r.Max.x - inset, r.Max.y - inset),
                colour.packed(), 1.6f);
  list->AddLine(ImVec2(r.Max.x - inset, r.Min.y + inset), ImVec2(r.Min.x + inset, r.Max.y - inset),
                colour.packed(), 1.6f);
}

void paint_copy_glyph(ImDrawList* list, const ImRect& r, Colour colour, bool dark) {
  const float l = r.Min.x, t = r.Min.y;
  list->AddRect(ImVec2(l + 7, t + 3), ImVec2(l + 16, t + 14), colour.packed(), 2.0f, 0, 1.3f);
  // The front sheet is filled before its outline is drawn; without the fill, the back sheet's
  // lines would show through where the two overlap.
  const Colour sheet = dark ? Colour::hex(0x333333) : Colour::hex(0xF8F8F8);
  list->AddRectFilled(ImVec2(l + 3, t + 6), ImVec2(l + 12, t + 17), sheet.packed(), 2.0f);
  list->AddRect(ImVec2(l + 3, t + 6), ImVec2(l + 12, t + 17), colour.packed(), 2.0f, 0, 1.3f);
}

}  // namespace

bool panel_click(const ImRect& rect, bool toolkit_clicked, bool hovered) {
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (toolkit_clicked) return true;
  // Both sides of the distance test are squared: a threshold of 6 accepts a press that never
  // strayed further than a squared distance of 36 from where it began.
  const ImGuiIO& io = ImGui::GetIO();
  // Only while nothing drawn over this window (a menu, another panel) lies under the pointer.
  const bool over =
      hovered || (rect.Contains(io.MousePos) &&
                  ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                         ImGuiHoveredFlags_AllowWhenBlockedByActiveItem));
  // A release that completes a click: the press began close to where it ended.
  return over && io.MouseReleased[0] &&
         io.MouseDragMaxDistanceSqr[0] <= io.MouseDragThreshold * io.MouseDragThreshold;
}

HeaderRow panel_header(const Palette& palette, const char* copy_hover_text) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  const float width = ImGui::GetContentRegionAvail().x;
  const ImRect rect(pos, ImVec2(pos.x + width, pos.y + kHeaderHeight));
  ImGui::ItemSize(rect.GetSize());
  ImGui::ItemAdd(rect, 0);
  HeaderRow row{.rect = rect, .centre_y = rect.GetCenter().y};
  // Taken after ItemSize has moved the cursor below the header and before the buttons move it
  // again.
  const ImVec2 after = window->DC.CursorPos;
  ImDrawList* list = window->DrawList;

  // With the header from x = 0 to 300, the close button is centred at 276 and the copy button at
  // 252, which leaves 4 points between them. The title limit is then 218, or 242 without a copy
  // button.
  const float close_x = rect.Max.x - 24.0f;
  const Button close = header_button("hdr_close", close_x, row.centre_y);
  paint_close_glyph(list, close.rect, close.hovered ? palette.text : idle_grey(palette));
  row.close_clicked = close.clicked;
  float leftmost = close_x;
  if (copy_hover_text) {
    const float copy_x = close_x - 24.0f;
    const Button copy = header_button("hdr_copy", copy_x, row.centre_y);
    hover_tooltip(copy_hover_text);
    paint_copy_glyph(list, copy.rect, copy.hovered ? palette.text : idle_grey(palette),
                     palette.dark);
    row.copy_clicked = copy.clicked;
    leftmost = copy_x;
  }
  row.title_limit_x = leftmost - 24.0f - 10.0f;
  // The buttons were placed by hand; the layout continues under the header.
  window->DC.CursorPos = after;
  window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, rect.Max.y);
  return row;
}

bool panel_title_header(const Palette& palette, const char* title) {
  const HeaderRow row = panel_header(palette);
  const LaidOutText text = panel_label(title, {13.5f, FontFamily::Semibold}, palette.text);
  paint_laid_out(ImGui::GetWindowDrawList(),
                 ImVec2(row.rect.Min.x + 14.0f, text_top(row.centre_y, text.size.y)), text);
  return row.close_clicked;
}

}  // namespace rk::ui
