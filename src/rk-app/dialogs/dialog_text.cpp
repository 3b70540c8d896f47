/*
 * Draws dialog text through Dear ImGui with a font, colour and wrapping that apply to that one
 * text only. wrapped_text and sized_text both go through text_at and differ only in its wrap flag.
 */
#include "rk-app/dialogs/dialog_text.h"

#include <imgui.h>

#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

void text_at(std::string_view text, float size, rk::ui::Colour colour, rk::ui::FontFamily family,
             bool wrap) {
  ImGui::PushFont(rk::ui::UiContext::current().font(rk::ui::FontId{size, family}));
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  // A negative wrap position turns wrapping off in ImGui.
  if (!wrap) ImGui::PushTextWrapPos(-1.0f);
  rk::ui::UiContext::current().note_text(text);
  // The explicit end pointer is needed because a string_view need not be null-terminated.
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  if (!wrap) ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

}  // namespace

void wrapped_text(std::string_view text, float size, rk::ui::Colour colour,
                  rk::ui::FontFamily family) {
  text_at(text, size, colour, family, true);
}

void sized_text(std::string_view text, float size, rk::ui::Colour colour,
                rk::ui::FontFamily family) {
  text_at(text, size, colour, family, false);
}

void vertical_space(float points) { ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points); }

}  // namespace rk::app
