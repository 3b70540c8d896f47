/*
 * Draws the inside of the settings window for one frame: the tab row, a status line on the
 * Shortcuts page, then the selected page in its own scroll area. `settings_window_body` runs these
 * in order, and the tab row comes first because a click there changes `state.page`, so the header
 * and page drawn after it already belong to the new tab. `settings_window_minimum_size` repeats
 * the row's measurements without drawing, so a change to the tab font, icon width or paddings has
 * to reach both.
 */
#include "rk-app/dialogs/settings/settings_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "rk-app/dialogs/settings/ai_page.h"
#include "rk-app/dialogs/settings/appearance_page.h"
#include "rk-app/dialogs/settings/general_page.h"
#include "rk-app/dialogs/settings/shortcuts_page.h"
#include "rk-app/dialogs/settings/subtitles_page.h"
#include "rk-ui/icon.h"
#include "rk-ui/tab_button.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::app {

namespace {

rk::ui::Icon tab_icon(SettingsPage page) {
  switch (page) {
    case SettingsPage::General:
      return rk::ui::Icon::Sliders;
    case SettingsPage::Appearance:
      return rk::ui::Icon::Brush;
    case SettingsPage::Subtitles:
      return rk::ui::Icon::Captions;
    case SettingsPage::AI:
      return rk::ui::Icon::Sparkles;
    case SettingsPage::Shortcuts:
      return rk::ui::Icon::Keyboard;
  }
  // Reached only by a value outside the enum, since the switch names every page.
  return rk::ui::Icon::Sliders;
}

// One tab as laid out in this frame, kept because the underlines need the row's bottom edge, which
// is known only after the last tab.
struct DrawnTab {
  float left = 0, right = 0;
  bool selected = false, hovered = false;
};

constexpr rk::ui::FontId kTabFont{17.0f, rk::ui::FontFamily::Semibold};
constexpr float kTabIcon = 21.0f;  // the icon and its gap before the label

// The gap between two tabs: 24 points, narrowed (to kMinTabGap at least) where the labels in
// the system's font would otherwise run past the page's right margin.
float tab_gap(rk::ui::UiContext& ui, float row_width) {
  float tabs = 0;
  for (const SettingsTab& tab : kSettingsTabs) {
    tabs += kTabIcon + rk::ui::text_size(ui.font(kTabFont), kTabFont.size, tab.label).x;
  }
  const float gaps = float(std::size(kSettingsTabs) - 1);
  // With labels and icons adding up to 500, a row of 620 leaves 620 - 56 - 500 = 64 for four gaps,
  // so 16 each. A row of 600 would give 11, which is raised to 12, and the tabs then pass the
  // margin by 4.
  const float room = row_width - 2 * kPageMarginX - tabs;
  return std::clamp(room / gaps, kMinTabGap, kTabGap);
}

}  // namespace

void settings_tab_bar(SettingsPage& selected) {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  const rk::ui::Palette palette = rk::ui::palette(ui.style().dark);
  ImGui::Dummy(ImVec2(0, 12.0f));
  const ImVec2 row_min = ImGui::GetCursorScreenPos();
  const float row_width = ImGui::GetContentRegionAvail().x;
  const float row_height = ui.style().interact_size.y;

  std::array<DrawnTab, std::size(kSettingsTabs)> drawn{};
  const float gap = tab_gap(ui, row_width);
  // The group makes all tabs one item, so the rectangle read after EndGroup spans the tallest of
  // them.
  ImGui::BeginGroup();
  float x = row_min.x + kPageMarginX;
  for (std::size_t i = 0; i < std::size(kSettingsTabs); ++i) {
    const SettingsTab& tab = kSettingsTabs[i];
    const bool is_selected = tab.page == selected;
    // Each tab centred vertically in the row.
    const float tab_height =
        rk::ui::text_size(ui.font(kTabFont), kTabFont.size, tab.label).y + 13.0f;
    // A tab taller than the row starts at the row's top instead of above it.
    ImGui::SetCursorScreenPos(ImVec2(x, row_min.y + std::max(row_height - tab_height, 0.0f) / 2));
    const rk::ui::Response r =
        rk::ui::tab_button(palette, is_selected, tab.label, tab_icon(tab.page));
    // `is_selected` was read before the click is applied, so a newly clicked tab gets its accent
    // line in the next frame.
    drawn[i] = {r.rect.Min.x, r.rect.Max.x, is_selected, r.hovered};
    if (r.clicked && !is_selected) selected = tab.page;
    x = r.rect.Max.x + gap;
  }
  ImGui::EndGroup();
  const float y = std::max(row_min.y + row_height, ImGui::GetItemRectMax().y);
  // The tabs moved the cursor about; going back and reserving the whole row as one item makes the
  // next content start below it.
  ImGui::SetCursorScreenPos(row_min);
  ImGui::Dummy(ImVec2(row_width, y - row_min.y));

  ImDrawList* list = ImGui::GetWindowDrawList();
  list->AddRectFilled(ImVec2(row_min.x, y - 1.0f), ImVec2(row_min.x + row_width, y),
                      palette.wash.packed());
  for (const DrawnTab& tab : drawn) {
    if (!tab.selected && !tab.hovered) continue;
    const rk::ui::Colour colour = tab.selected ? palette.accent : palette.text_weak;
    // Drawn after the hairline so that it covers it. The 4 points added on each side still leave 4
    // between neighbouring lines at the smallest gap of 12.
    list->AddRectFilled(ImVec2(tab.left - 4.0f, y - 2.0f), ImVec2(tab.right + 4.0f, y),
                        colour.packed(), 1.0f);
  }
}

void settings_page_header(const rk::ui::Palette& palette, const SettingsWindowState& state) {
  if (state.page == SettingsPage::Shortcuts) shortcuts_status_line(palette, state.keys);
}

ImVec2 settings_window_minimum_size() {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  float width = 2 * kPageMarginX + kMinTabGap * float(std::size(kSettingsTabs) - 1);
  float tab_height = 0;
  for (const SettingsTab& tab : kSettingsTabs) {
    const ImVec2 label = rk::ui::text_size(ui.font(kTabFont), kTabFont.size, tab.label);
    width += kTabIcon + label.x;
    tab_height = std::max(tab_height, label.y + 13.0f);
  }
  // The tab row, the Shortcuts page's status line, the least page area and the button row.
  const float row = ui.style().interact_size.y;
  // The status line's height is counted whichever page is selected, so the minimum doesn't change
  // with the tab. The 12 is the spacer above the tab row.
  const float height = 12.0f + std::max(row, tab_height) + kShortcutsStatusHeight + kLeastPageArea +
                       row + 2 * kDialogRowMargin;
  return {std::ceil(width), std::ceil(height)};
}

void settings_page(const rk::ui::Palette& palette, SettingsWindowState& state,
                   const SettingsServices& services) {
  // Items stack without vertical spacing while a page is drawn. The pop after the switch must be
  // reached, so a case has to break, not return.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  switch (state.page) {
    case SettingsPage::Appearance:
      appearance_page(palette, state.form);
      break;
    case SettingsPage::Subtitles:
      subtitles_page(palette, state.form, state.preview, services.rasterizer,
                     services.max_texture_side);
      break;
    case SettingsPage::AI:
      ai_page(palette, state.form, state.endpoint_test, state.keys.keymap);
      break;
    case SettingsPage::Shortcuts:
      shortcuts_page(palette, state.keys);
      break;
    case SettingsPage::General:
    default:
      general_page(palette, state.form, state.folder_chooser_error, services);
      break;
  }
  ImGui::PopStyleVar();
}

void settings_window_body(SettingsWindowState& state, const SettingsServices& services) {
  rk::ui::UiContext& ui = rk::ui::UiContext::current();
  const rk::ui::Palette palette = rk::ui::palette(ui.style().dark);
  // Runs before the tab row, so a capture left by clicking another tab ends at the start of the
  // next frame.
  if (state.page != SettingsPage::Shortcuts) state.keys.cancel_capture();
  settings_tab_bar(state.page);
  settings_page_header(palette, state);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kPageMarginX, kPageMarginTop));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, IM_COL32(0, 0, 0, 0));
  const ImVec2 area(0, std::max(ImGui::GetContentRegionAvail().y, kLeastPageArea));
  // A scroll area of each page's own, so that each tab keeps its own scroll position.
  ImGui::PushID(int(state.page));
  // Without this flag ImGui ignores the window padding in a child that has no border, and the page
  // margins would vanish.
  if (ImGui::BeginChild("##settings-page", area, false, ImGuiWindowFlags_AlwaysUseWindowPadding)) {
    ImGui::PushTextWrapPos(0.0f);
    settings_page(palette, state, services);
    ImGui::PopTextWrapPos();
    // The padding pushed above gives 16 at both ends; this adds the 8 that bring the bottom margin
    // to 24.
    ImGui::Dummy(ImVec2(0, kPageMarginBottom - kPageMarginTop));
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stays outside the if.
  ImGui::EndChild();
  ImGui::PopID();
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

}  // namespace rk::app
