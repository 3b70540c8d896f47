/*
 * Draws the kit's push buttons on top of ImGui::Button. Each public button goes through
 * toolkit_button, which sets the button font, sizes the item from its label and counts Enter as a
 * click. Plain and quiet buttons add an outline while hovered, and the filled one pushes its own
 * shades first. Every push is popped within the same call, so a button leaves the toolkit's font
 * and style stacks as it found them.
 */
#include "buttons.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::ui {

namespace {

const ImVec2 kMinimumButton(96, 32);

// Measures with whichever font is current, so callers push the button font first. Text after "##"
// is not counted: a label 40 wide with a padding of 8 needs 56 and is raised to 96.
ImVec2 label_button_size(const char* label) {
  UiContext::current().note_text(label);
  const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 padding = ImGui::GetStyle().FramePadding;
  return ImVec2(std::max(text.x + padding.x * 2, kMinimumButton.x),
                std::max(text.y + padding.y * 2, kMinimumButton.y));
}

Response toolkit_button(const char* label) {
  ImGui::PushFont(UiContext::current().font(TextStyle::Button));
  bool clicked = ImGui::Button(label, label_button_size(label));
  ImGui::PopFont();
  clicked |= enter_pressed_on_focused_item();
  return last_item_response(clicked);
}

Response outlined_button(const Palette& palette, const char* label) {
  Response r = toolkit_button(label);
  if (r.hovered) {
    paint_outline(ImGui::GetWindowDrawList(), r.rect, palette.accent,
                  UiContext::current().style().hovered.rounding);
  }
  return r;
}

}  // namespace

ImVec2 button_size(const char* label) {
  ImGui::PushFont(UiContext::current().font(TextStyle::Button));
  const ImVec2 size = label_button_size(label);
  ImGui::PopFont();
  return size;
}

Response plain_button(const Palette& palette, const char* label) {
  return outlined_button(palette, label);
}

Response quiet_button(const Palette& palette, const char* label) {
  ImGui::PushStyleColor(ImGuiCol_Text, palette.text_weak.packed());
  Response r = outlined_button(palette, label);
  ImGui::PopStyleColor();
  return r;
}

// An opaque channel of 205 becomes 205 + 50 x 0.10 = 210 hovered and 205 - 24.6, rounded to 180,
// pressed.
FilledShades filled_shades(Colour fill) {
  return {.rest = fill,
          .hover = lerp_premultiplied(fill, kWhite, 0.10f),
          .press = lerp_premultiplied(fill, kBlack, 0.12f),
          .text = on_accent_for(fill)};
}

Response filled_button(Colour fill, const char* label) {
  const FilledShades shades = filled_shades(fill);
  ImGui::PushStyleColor(ImGuiCol_Button, shades.rest.packed());
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, shades.hover.packed());
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, shades.press.packed());
  ImGui::PushStyleColor(ImGuiCol_Text, shades.text.packed());
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  Response r = toolkit_button(label);
  ImGui::PopStyleVar();
  // The count has to match the four colour pushes above, or a colour would leak into later
  // widgets.
  ImGui::PopStyleColor(4);
  return r;
}

}  // namespace rk::ui
