#pragma once
// The settings window's body for the page tests: drawn in a window tall enough to show a whole
// page, frame by frame with the pointer as given; what each frame drew as text (the toolkit's
// text log: a line per row of items, buttons as "[ Label ]", framed values as "{ 60% }"), and
// where the pointer finds an item, by the ids the toolkit gives it.
//
// The toolkit ends its text log when a window of its own (a combo box's list, a tooltip) ends:
// a frame that draws one has its texts up to that window's end only.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rk-app/dialogs/settings/settings_window.h"
#include "rk-ui/ui_test_support.h"

namespace rk::app::testing {

using rk::ui::test::Pointer;

// An id the toolkit derives from `parent` and a label, or a number (PushID(int)).
inline ImGuiID child_id(ImGuiID parent, std::string_view label) {
  return ImHashStr(label.data(), label.size(), parent);
}
inline ImGuiID child_id(ImGuiID parent, int number) {
  return ImHashData(&number, sizeof number, parent);
}

// The first window whose name contains `part`; null when none.
// The window whose name holds `part`, one drawn in the last frame before any other (each page
// has a scroll area of its own, and those of the pages left stay behind).
inline ImGuiWindow* window_named(std::string_view part) {
  ImGuiWindow* found = nullptr;
  for (ImGuiWindow* window : GImGui->Windows) {
    if (std::string_view(window->Name).find(part) == std::string_view::npos) continue;
    if (window->WasActive || window->Active) return window;
    if (!found) found = window;
  }
  return found;
}

struct SettingsRig {
  rk::ui::test::TestGui gui;
  SettingsWindowState state;
  SettingsServices services;
  std::string texts;  // of the last frame

  explicit SettingsRig(SettingsPage page, const Settings& settings = {}, float height = 2000,
                       bool dark = true)
      : gui(dark), state(open_settings_state(settings, default_keymap(), 60)) {
    gui.width = 560;
    gui.height = height;
    state.page = page;
    settle();
  }

  rk::ui::FrameOutput frame(Pointer pointer = {}) {
    texts.clear();
    return gui.frame(
        [&] {
          // The log goes to the "clipboard", so that what a list or tooltip ending it had
          // gathered is kept.
          ImGuiIO& io = ImGui::GetIO();
          io.ClipboardUserData = &texts;
          io.SetClipboardTextFn = [](void* into, const char* text) {
            *static_cast<std::string*>(into) += text;
          };
          ImGui::LogToClipboard();
          settings_window_body(state, services);
          ImGui::LogFinish();
        },
        pointer);
  }
  // Fonts baked and every row's control measured.
  void settle() {
    for (int i = 0; i < 3; ++i) frame();
  }

  // The id of an item of the page: the labels of the scopes it is drawn in (a row's label), then
  // its own.
  ImGuiID page_item(std::initializer_list<std::string_view> path) const {
    const ImGuiWindow* page = window_named("/##settings-page_");
    EXPECT_TRUE(page) << "no page drawn";
    ImGuiID id = page ? page->ID : 0;
    for (std::string_view part : path) id = child_id(id, part);
    return id;
  }
  // True once the row has been drawn side by side: it keeps its control's size from then on.
  bool row_drawn(std::string_view label) const {
    const ImGuiWindow* page = window_named("/##settings-page_");
    if (!page) return false;
    const ImGuiID key = child_id(child_id(page->ID, label), "##control-w");
    return page->StateStorage.GetFloat(key, -1.0f) > 0;
  }
  // The id of an entry of the open combo box's list.
  ImGuiID list_item(std::string_view label, std::optional<int> pushed = std::nullopt) const {
    const ImGuiWindow* list = window_named("##Combo_");
    EXPECT_TRUE(list) << "no list open";
    ImGuiID id = list ? list->ID : 0;
    if (pushed) id = child_id(id, *pushed);
    return child_id(id, label);
  }

  // Where the pointer hovers the item (a disabled one too): looked for down the columns where
  // the rows' controls stand (against the card's right edge, a slot or a rail further left) and
  // down the page's left edge. Each look is a frame with the pointer there and no button down.
  std::optional<ImVec2> find(ImGuiID id) {
    for (const float x : {gui.width - 62, gui.width - 204, 100.0f}) {
      for (float y = 2; y < gui.height; y += 5) {
        frame({ImVec2(x, y), false});
        if (GImGui->HoveredId == id) return ImVec2(x, y);
      }
    }
    return std::nullopt;
  }

  // Hover, press and release at `at`, a frame each; the texts are the release frame's.
  void click(ImVec2 at) {
    frame({at, false});
    frame({at, true});
    frame({at, false});
  }
  bool click(ImGuiID id) {
    const std::optional<ImVec2> at = find(id);
    if (at) click(*at);
    return at.has_value();
  }
};

// True when `text` stands in `texts` as an item of its own: at a line's start or after a space,
// and followed by a space, a line's end or the end.
inline bool shows(const std::string& texts, const std::string& text) {
  for (std::size_t at = texts.find(text); at != std::string::npos; at = texts.find(text, at + 1)) {
    const bool starts = at == 0 || texts[at - 1] == '\n' || texts[at - 1] == ' ';
    const std::size_t end = at + text.size();
    const bool ends = end == texts.size() || texts[end] == '\n' || texts[end] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// Expects every text, in this order, each after the one before it.
inline void expect_in_order(const std::string& texts, const std::vector<std::string>& wanted) {
  std::size_t from = 0;
  for (const std::string& text : wanted) {
    const std::size_t at = texts.find(text, from);
    if (at == std::string::npos) {
      ADD_FAILURE() << "\"" << text << "\" is not drawn after what comes before it in:\n" << texts;
      return;
    }
    from = at + text.size();
  }
}

}  // namespace rk::app::testing
