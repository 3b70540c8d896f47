#include "rk-ui/selectable_rich_text.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "rk-ui/ui_context.h"

namespace rk::ui {

namespace {

// Where an item keeps its selection in the window's state storage: both ends as byte offsets
// into the plain text, whether a double click made it (a drag then leaves the word alone), and
// the plain text's hash (a selection of a text that has changed since is dropped).
struct SelectionKeys {
  ImGuiID anchor, caret, by_word, text;
};
SelectionKeys selection_keys(ImGuiID id) {
  return {ImHashStr("anchor", 0, id), ImHashStr("caret", 0, id), ImHashStr("by_word", 0, id),
          ImHashStr("text", 0, id)};
}

struct Selection {
  std::size_t anchor = 0, caret = 0;
  std::size_t begin() const { return std::min(anchor, caret); }
  std::size_t end() const { return std::max(anchor, caret); }
  bool empty() const { return anchor == caret; }
};

Selection stored_selection(const ImGuiStorage& storage, const SelectionKeys& keys) {
  return {std::size_t(std::max(storage.GetInt(keys.anchor, 0), 0)),
          std::size_t(std::max(storage.GetInt(keys.caret, 0), 0))};
}

bool word_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;  // a part of a character beyond ASCII
  return std::isalnum(u) != 0;
}

// The word around the boundary `at`: the one the character after it belongs to, else the one
// before it; nothing when both sides are blanks or punctuation.
Selection word_at(std::string_view text, std::size_t at) {
  if (!(at < text.size() && word_byte(text[at])) && !(at > 0 && word_byte(text[at - 1]))) {
    return {at, at};
  }
  std::size_t begin = at, end = at;
  while (begin > 0 && word_byte(text[begin - 1])) --begin;
  while (end < text.size() && word_byte(text[end])) ++end;
  return {begin, end};
}

// The selected part of each row in the selection colour, under where its glyphs go.
void paint_highlight(ImDrawList* list, ImVec2 at, const RichLayout& layout, Selection selection) {
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
  for (const RichRow& row : layout.rows) {
    float left = 0, right = 0;
    bool any = false;
    for (const RichRun& run : row.runs) {
      const std::size_t begin = std::max(selection.begin(), run.begin);
      const std::size_t end = std::min(selection.end(), run.end);
      if (begin >= end) continue;
      if (!any) left = run.x + run_x_at(layout, run, begin);
      right = run.x + run_x_at(layout, run, end);
      any = true;
    }
    if (!any) continue;
    list->AddRectFilled(ImVec2(at.x + left, at.y + row.y),
                        ImVec2(at.x + right, at.y + row.y + row.height), colour);
  }
}

bool copy_pressed(const ImGuiIO& io) {
  return io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper &&
         ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_C], false);
}

}  // namespace

void selectable_rich_text(const char* str_id, const RichText& text) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = window->GetID(str_id);
  // Laid out once for as long as the text, its width and its fonts stay.
  const CachedRichLayout& cached = UiContext::current().rich_layouts().layout(id, text);
  const RichLayout& layout = cached.layout;
  const ImVec2 at = window->DC.CursorPos;
  const ImRect rect(at, ImVec2(at.x + layout.size.x, at.y + layout.size.y));
  ImGui::ItemSize(rect.GetSize());
  if (!ImGui::ItemAdd(rect, id)) return;

  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  ImGuiStorage& storage = window->StateStorage;
  const SelectionKeys keys = selection_keys(id);
  const int text_hash = cached.plain_hash;
  const auto offset_at_pointer = [&] {
    return layout_offset_at(layout, ImVec2(io.MousePos.x - at.x, io.MousePos.y - at.y));
  };
  const auto store = [&](Selection selection) {
    storage.SetInt(keys.anchor, int(selection.anchor));
    storage.SetInt(keys.caret, int(selection.caret));
  };

  const bool hovered = ImGui::ItemHoverable(rect, id);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  if (hovered && io.MouseClicked[0]) {
    ImGui::SetActiveID(id, window);
    ImGui::SetFocusID(id, window);
    ImGui::FocusWindow(window);
    const std::size_t offset = offset_at_pointer();
    const bool by_word = io.MouseDoubleClicked[0];
    store(by_word ? word_at(layout.plain, offset) : Selection{offset, offset});
    storage.SetBool(keys.by_word, by_word);
    storage.SetInt(keys.text, text_hash);
  } else if (g.ActiveId == id) {
    if (io.MouseClicked[0] || storage.GetInt(keys.text, 0) != text_hash) {
      ImGui::ClearActiveID();  // a press elsewhere, or another text in this place
    } else if ((io.MouseDown[0] || io.MouseReleased[0]) && !storage.GetBool(keys.by_word)) {
      // The pass that sees the release takes the pointer's last place too: a move and the
      // release may come together.
      Selection selection = stored_selection(storage, keys);
      selection.caret = offset_at_pointer();
      store(selection);
    }
  }

  ImDrawList* list = window->DrawList;
  if (g.ActiveId == id) {
    // Other items take the pointer again once the button is up, as they do beside a text field.
    g.ActiveIdAllowOverlap = !io.MouseDown[0];
    Selection selection = stored_selection(storage, keys);
    selection.anchor = std::min(selection.anchor, layout.plain.size());
    selection.caret = std::min(selection.caret, layout.plain.size());
    if (!selection.empty()) {
      paint_highlight(list, at, layout, selection);
      if (copy_pressed(io)) {
        const std::string copied =
            layout.plain.substr(selection.begin(), selection.end() - selection.begin());
        ImGui::SetClipboardText(copied.c_str());
      }
    }
  }
  paint_rich_text(list, at, layout);
}

bool rich_text_selected() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.ActiveId == 0 || g.ActiveIdWindow == nullptr) return false;
  const SelectionKeys keys = selection_keys(g.ActiveId);
  const ImGuiStorage& storage = g.ActiveIdWindow->StateStorage;
  // Only a rich text keeps its text's hash under its id: other items have no ends to compare.
  return storage.GetInt(keys.text, 0) != 0 && !stored_selection(storage, keys).empty();
}

}  // namespace rk::ui
