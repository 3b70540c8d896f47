/*
 * Breaks a string into lines at a given width and shows the result in a read-only field tall
 * enough for them. Wrapping measures with ImGui's current font, so the font has to be pushed
 * before the wrap and stay pushed until the field is drawn.
 */
#include "rk-ui/selectable_text.h"

#include <imgui.h>

#include <algorithm>

#include "rk-ui/ui_context.h"

namespace rk::ui {

std::string wrap_for_width(std::string_view text, float width) {
  const ImFont* font = ImGui::GetFont();
  // ImGui's wrap call wants a factor of the font's own size: a font loaded at 26 and shown at 13
  // gives 0.5.
  const float scale = ImGui::GetFontSize() / font->FontSize;
  std::string out;
  out.reserve(text.size() + 8);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* line_end = std::find(p, end, '\n');
    const char* s = p;
    while (s < line_end) {
      const char* wrap = font->CalcWordWrapPositionA(scale, s, line_end, std::max(width, 1.0f));
      if (wrap == s) ++wrap;  // a glyph wider than the width still takes a line
      out.append(s, wrap);
      s = wrap;
      while (s < line_end && (*s == ' ' || *s == '\t')) ++s;
      // Written just when text follows, so blanks at a line's end add no empty line.
      if (s < line_end) out.push_back('\n');
    }
    if (line_end < end) out.push_back('\n');
    p = line_end + 1;
  }
  return out;
}

void selectable_text(const char* id, std::string_view text, FontId font, Colour colour,
                     float width) {
  ImGui::PushFont(UiContext::current().font(font));
  UiContext::current().note_text(text);
  std::string wrapped = wrap_for_width(text, width);
  // Two breaks make three lines, and an empty text still gets the height of one.
  const int lines = 1 + int(std::count(wrapped.begin(), wrapped.end(), '\n'));
  const ImVec2 size(width, float(lines) * ImGui::GetTextLineHeight());
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, kTransparent.packed());
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  // The field reads the buffer only: the text stays as it was.
  ImGui::InputTextMultiline(id, wrapped.data(), wrapped.size() + 1, size,
                            ImGuiInputTextFlags_ReadOnly | ImGuiInputTextFlags_NoHorizontalScroll);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  ImGui::PopFont();
}

}  // namespace rk::ui
