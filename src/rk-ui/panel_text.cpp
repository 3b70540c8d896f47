/*
 * Measures one-line text in the current UiContext's fonts and shortens it by whole UTF-8
 * characters, so a cut never splits a multi-byte character. Both cutting functions take their cut
 * positions from char_starts and measure each candidate through laid_out. The result keeps a font
 * id, not a pointer, and the font is looked up again when painting.
 */
#include "panel_text.h"

#include <imgui_internal.h>

#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::ui {

namespace {

// The byte offsets where the characters of a UTF-8 text begin, and its length at the end.
std::vector<std::size_t> char_starts(std::string_view text) {
  // Bytes of the form 10xxxxxx continue a character and are skipped. "aé" gives 0, 1, 3, so the
  // character count is always one less than the size.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
  }
  starts.push_back(text.size());
  return starts;
}

LaidOutText laid_out(std::string text, FontId font, Colour colour) {
  ImFont* f = UiContext::current().font(font);
  const ImVec2 size = text_size(f, font.size, text);
  return {std::move(text), font, colour, size};
}

}  // namespace

LaidOutText panel_label(std::string_view text, FontId font, Colour colour, float max_width) {
  const std::size_t newline = text.find('\n');
  const bool more_lines = newline != std::string_view::npos;
  const std::string_view line = more_lines ? text.substr(0, newline) : text;
  LaidOutText whole = laid_out(std::string(line), font, colour);
  // Text with a line break goes on to be cut even when its first line fits: "ab\ncd" becomes
  // "ab…", which marks the dropped lines.
  if (!more_lines && !(whole.size.x > max_width)) return whole;
  // The longest start of the line that fits with the ellipsis after it.
  const std::vector<std::size_t> starts = char_starts(line);
  // Binary search for the largest count that fits. The midpoint rounds up, because with lo = 0 and
  // hi = 1 rounding down would try 0 forever. Keeping 0 characters is never measured, so "…" comes
  // back even when it is wider than max_width.
  std::size_t lo = 0, hi = starts.size() - 1;  // characters kept
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    std::string candidate(line.substr(0, starts[mid]));
    candidate += kEllipsis;
    if (laid_out(candidate, font, colour).size.x <= max_width) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  std::string cut(line.substr(0, starts[lo]));
  cut += kEllipsis;
  return laid_out(std::move(cut), font, colour);
}

std::vector<std::string> middle_cuts(std::string_view text) {
  const std::vector<std::size_t> starts = char_starts(text);
  const std::size_t n = starts.size() - 1;
  std::vector<std::string> cuts;
  // k is the number of characters kept, with the odd one going to the head: "abcd" gives "ab…d",
  // then "a…d". Up to two characters, k starts at 0 and no cut is made.
  for (std::size_t k = n > 2 ? n - 1 : 0; k >= 2; --k) {
    const std::size_t head = (k + 1) / 2, tail = k / 2;
    std::string cut(text.substr(0, starts[head]));
    cut += kEllipsis;
    cut += text.substr(starts[n - tail]);
    cuts.push_back(std::move(cut));
  }
  return cuts;
}

LaidOutText elide_middle(std::string_view text, FontId font, Colour colour, float max_width) {
  LaidOutText whole = laid_out(std::string(text), font, colour);
  if (whole.size.x <= max_width) return whole;
  for (std::string& cut : middle_cuts(text)) {
    LaidOutText candidate = laid_out(std::move(cut), font, colour);
    if (candidate.size.x <= max_width) return candidate;
  }
  return laid_out(std::string(kEllipsis), font, colour);
}

void paint_laid_out(ImDrawList* list, ImVec2 position, const LaidOutText& text) {
  paint_text(list, UiContext::current().font(text.font), text.font.size, position, text.colour,
             text.text);
}

LabelClosure label_closure(LaidOutText text) {
  // The closure owns its text, so it can run after the caller's label is gone.
  return [text = std::move(text)] {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 pos = window->DC.CursorPos;
    const ImRect bb(pos, ImVec2(pos.x + text.size.x, pos.y + text.size.y));
    ImGui::ItemSize(text.size);
    if (ImGui::ItemAdd(bb, 0)) paint_laid_out(window->DrawList, pos, text);
  };
}

}  // namespace rk::ui
