/*
 * Draws the parts of a settings row in immediate mode, keeping no widget state of its own between
 * frames. The label and the progress bar measure themselves, reserve their space with ItemSize,
 * register with ItemAdd and paint into the window's draw list only when ItemAdd reports them
 * visible. The text field leaves editing to ImGui's input widget and adds an outline under the
 * pointer. Space is reserved even for clipped pieces, so scrolling does not shift the layout.
 */
#include "row_widgets.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::ui {

void row_label(const Palette& palette, const UiTexture* image, std::string_view label,
               const char* hint) {
  UiContext& ui = UiContext::current();
  const Style& style = ui.style();
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, -2.0f));

  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const FontId body = style.font(TextStyle::Body);
  ImFont* font = ui.font(body);
  const ImVec2 label_size = text_size(font, body.size, label);
  float image_width = 0;
  if (image && *image) {
    // A 64 x 32 texture is shown 40 x 20 points. One of zero width leaves image_width at 0, which
    // also drops the gap and the image below.
    image_width = image->height() ? 20.0f * float(image->width()) / float(image->height()) : 20.0f;
  }
  const float gap = image_width > 0 ? 16.0f + ImGui::GetStyle().ItemSpacing.x : 0.0f;
  const float row_height = style.interact_size.y;
  const ImVec2 pos = window->DC.CursorPos;
  const ImVec2 size(image_width + gap + label_size.x, row_height);
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size);
  // Id 0 makes the label inert: it takes part in layout and clipping but has no interaction of its
  // own.
  if (ImGui::ItemAdd(bb, 0)) {
    if (image_width > 0) {
      const float top = pos.y + (row_height - 20.0f) / 2;
      window->DrawList->AddImage(image->id(), ImVec2(pos.x, top),
                                 ImVec2(pos.x + image_width, top + 20.0f));
    }
    paint_text(window->DrawList, font, body.size,
               ImVec2(pos.x + image_width + gap, pos.y + (row_height - label_size.y) / 2),
               palette.text, label);
  }
  if (hint) {
    ImGui::PushFont(ui.font(TextStyle::Small));
    ImGui::PushStyleColor(ImGuiCol_Text, palette.text_weak.packed());
    ui.note_text(hint);
    ImGui::TextUnformatted(hint);
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  // Popped before EndGroup, which submits the whole group as one item and would otherwise put -2
  // points, not the normal spacing, beneath it.
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

Response TextField::show(const Palette& palette, const char* id) {
  UiContext& ui = UiContext::current();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 8));
  ImGui::SetNextItemWidth(width_ > 0 ? width_ : ui.style().text_edit_width);
  ImGuiInputTextFlags flags = password_ ? ImGuiInputTextFlags_Password : 0;
  ImGui::PushFont(ui.font(TextStyle::Body));
  ui.note_text(hint_);
  ui.note_text(text_ ? std::string_view(*text_) : std::string_view(fixed_.data()));
  // A bound string grows through imgui_stdlib's resize callback. The fixed buffer's size counts
  // the closing NUL, so 64 bytes hold at most 63 bytes of text.
  const bool changed =
      text_ ? ImGui::InputTextWithHint(id, hint_.c_str(), text_, flags)
            : ImGui::InputTextWithHint(id, hint_.c_str(), fixed_.data(), fixed_.size(), flags);
  ImGui::PopFont();
  ImGui::PopStyleVar();
  // This describes the last submitted item, so no other item may come between the input and this
  // call.
  Response r = last_item_response(false, changed);
  if (r.hovered) paint_outline(ImGui::GetWindowDrawList(), r.rect, palette.accent, 4.0f);
  return r;
}

Response progress_bar(const Palette& palette, float fraction) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  constexpr float kHeight = 12.0f, kRadius = 6.0f;
  const ImVec2 pos = window->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + width, pos.y + kHeight));
  const ImGuiID id = window->GetID("##progress");
  ImGui::ItemSize(bb.GetSize());
  if (!ImGui::ItemAdd(bb, id)) return {.rect = bb, .id = id};
  const bool hovered = ImGui::ItemHoverable(bb, id);
  ImDrawList* list = window->DrawList;
  list->AddRectFilled(bb.Min, bb.Max, palette.control.packed(), kRadius);
  list->AddRect(bb.Min, bb.Max, palette.wash.packed(), kRadius, 0, 1.0f);
  // NaN and both infinities count as 0, so they show an empty track; clamp alone would let NaN
  // through.
  const float f = std::clamp(std::isfinite(fraction) ? fraction : 0.0f, 0.0f, 1.0f);
  if (f > 0) {
    // The fill keeps at least its height, so a small fraction still shows a round cap; a bar
    // narrower than that is filled whole.
    const float filled = std::clamp(f * width, std::min(kHeight, width), width);
    // On a 200-point bar 0.02 gives 4 points, raised to 12; on an 8-point bar any positive
    // fraction fills all 8.
    list->AddRectFilled(bb.Min, ImVec2(bb.Min.x + filled, bb.Max.y), palette.accent.packed(),
                        kRadius);
  }
  return {.rect = bb, .id = id, .hovered = hovered};
}

}  // namespace rk::ui
