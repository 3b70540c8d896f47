/*
 * Draws two stacked buttons and a hint line in a borderless window that sizes itself to them and
 * is centred in the main viewport. draw_open_screen gets one width from open_screen_width and uses
 * it for both buttons and the hint, which keeps the column aligned. A button reports its click as
 * a return value, and draw_open_screen turns that into a command for the caller's list.
 */
#include "rk-app/overlay/open_screen.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/shortcut_chips.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

constexpr float kButtonHeight = 34.0f;
constexpr float kGap = 18.0f;

}  // namespace

// The rectangle is taken before the button is submitted, because InvisibleButton moves the cursor
// on to the next row. Painting and the click test then use that same rectangle.
bool open_screen_button(const ui::Palette& palette, ui::Icon icon, std::string_view label,
                        std::string_view shortcut, float width) {
  const ImVec2 size(width, kButtonHeight);
  const ImRect rect(ImGui::GetCursorScreenPos(), ImVec2(ImGui::GetCursorScreenPos().x + size.x,
                                                        ImGui::GetCursorScreenPos().y + size.y));
  // Both buttons use the same item name, so the label sets their ids apart; two equal labels in
  // one window would clash. The begin and end form is needed because a string_view need not end in
  // a null.
  ImGui::PushID(label.data(), label.data() + label.size());
  const bool pressed = ImGui::InvisibleButton("open_screen_button", size);
  ImGui::PopID();
  const bool hovered = ImGui::IsItemHovered();
  const ui::Colour fill = hovered ? palette.control_hover : palette.control;
  ui::draw_action_row(ImGui::GetWindowDrawList(), rect, palette, icon, label, shortcut, fill, 1.0f);
  return ui::panel_click(rect, pressed, hovered);
}

float open_screen_width(const OpenScreen& screen) {
  return std::max(ui::action_row_width("Open File", screen.open_file_keys),
                  ui::action_row_width("Open Folder", screen.open_folder_keys));
}

void draw_open_screen(const OpenScreen& screen, const ui::Palette& palette,
                      ui::PanelCommands& commands) {
  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  // Without spacing of ImGui's own, kGap alone sets the distance between the rows.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  constexpr ImGuiWindowFlags kFlags =
      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
      ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize |
      ImGuiWindowFlags_NoFocusOnAppearing;
  if (ImGui::Begin(kOpenScreenId, nullptr, kFlags)) {
    // The toolkit sizes a new area in its first frame without showing it: draw once more.
    if (ImGui::GetCurrentWindow()->Appearing) ui::UiContext::current().request_repaint_after(0.0);
    const float w = open_screen_width(screen);
    if (open_screen_button(palette, ui::Icon::File, "Open File", screen.open_file_keys, w)) {
      commands.push_back(panel_command(PanelKind::OpenFileDialog));
    }
    ImGui::Dummy(ImVec2(0, kGap));
    if (open_screen_button(palette, ui::Icon::Folder, "Open Folder", screen.open_folder_keys, w)) {
      commands.push_back(panel_command(PanelKind::OpenFolderDialog));
    }
    ImGui::Dummy(ImVec2(0, kGap));
    const ui::LaidOutText hint = ui::panel_label(kDropHint, {13.0f, ui::FontFamily::Proportional},
                                                 secondary_grey(palette.dark));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect rect(at, ImVec2(at.x + w, at.y + hint.size.y));
    // Text painted straight into the draw list takes no room in the layout. Declaring its
    // rectangle makes the self-sizing window count it: 34 + 18 + 34 + 18 = 104, plus the hint's
    // height.
    ImGui::ItemSize(rect.GetSize());
    ImGui::ItemAdd(rect, ImGui::GetID("drop_hint"));
    const float cy = rect.GetCenter().y;
    ui::paint_laid_out(ImGui::GetWindowDrawList(),
                       ImVec2(rect.GetCenter().x - hint.size.x / 2, ui::text_top(cy, hint.size.y)),
                       hint);
  }
  ImGui::End();
  // Popped after End, unlike in the pill, because the zero item spacing must hold for the whole
  // content.
  ImGui::PopStyleVar(3);
}

}  // namespace rk::app
