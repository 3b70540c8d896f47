/*
 * Draws the shortcut list as a titled panel of groups, each a bar above two columns of rows. Sizes
 * flow downwards: the panel gives a group its available width, the group caps it and halves it
 * into columns, and a row gives its label what the key chips leave. Vertical gaps come from nested
 * item spacings, so each push must be matched by its pop before the next level goes on. The one
 * command sent from here is ToggleHelp, when the header's close button is clicked.
 */
#include "rk-app/overlay/help_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-ui/auto_height_scroll.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/shortcut_chips.h"

namespace rk::app {

namespace {

constexpr float kHeader = 34, kMarginX = 18, kMarginY = 10, kBarMax = 484, kColumnGap = 28;
constexpr float kRowHeight = 21, kBarHeight = 22;
constexpr ui::FontId kTitleFont{13.5f, ui::FontFamily::Semibold};
constexpr ui::FontId kLabelFont{13.5f, ui::FontFamily::Proportional};

// A rectangle at the layout's cursor that senses hover only.
ImRect hover_rect(float width, float height, const char* id) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect rect(at, ImVec2(at.x + width, at.y + height));
  ImGui::ItemSize(rect.GetSize());
  ImGui::ItemAdd(rect, ImGui::GetID(id));
  return rect;
}

// Draws rows from up to but not including to. IDs use the index in the whole group, so the second
// column carries on the numbering of the first.
void draw_help_column(const std::vector<HelpRow>& rows, std::size_t from, std::size_t to,
                      float width, const ui::Palette& palette) {
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 2));
  ImDrawList* list = ImGui::GetWindowDrawList();
  for (std::size_t i = from; i < to; ++i) {
    ImGui::PushID(int(i));
    const ImRect row = hover_rect(width, kRowHeight, "help_row");
    ImGui::PopID();
    const float cy = row.GetCenter().y;
    // The chips are drawn first, right-aligned, because their width sets the label's. In a column
    // 228 wide, chips of 60 leave 228 - 4 - 60 - 8 = 156; the label gets at least 20.
    const float chips =
        ui::draw_shortcut_chips(list, palette.dark, rows[i].keys, row.Max.x, cy, 1.0f);
    const ui::LaidOutText label = ui::panel_label(rows[i].label, kLabelFont, palette.text,
                                                  std::max(row.GetWidth() - 4 - chips - 8, 20.0f));
    ui::paint_laid_out(list, ImVec2(row.Min.x + 4, ui::text_top(cy, label.size.y)), label);
  }
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

void draw_help_group(const HelpGroup& group, float available, const ui::Palette& palette) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 6));
  const float bar_width = std::min(available, kBarMax);
  const ImRect bar = hover_rect(bar_width, kBarHeight, "help_bar");
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ui::Colour bar_fill =
      palette.dark ? ui::premultiplied(255, 255, 255, 28) : ui::premultiplied(0, 0, 0, 20);
  ui::paint_panel_rect(list, bar, 6.0f, bar_fill, 0.0f, ui::kTransparent);
  const ui::LaidOutText title = ui::panel_label(group.title, kTitleFont, palette.text);
  ui::paint_laid_out(list, ImVec2(bar.Min.x + 4, ui::text_top(bar.GetCenter().y, title.size.y)),
                     title);

  // At the full bar width of 484 each column is (484 - 28) / 2 = 228, so the columns and their gap
  // end flush with the bar.
  const float column = (bar_width - kColumnGap) / 2;
  const std::size_t n = group.rows.size();
  const std::size_t split = help_split(n);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 6));
  ImGui::BeginGroup();
  draw_help_column(group.rows, 0, split, column, palette);
  // Works on the whole first column because that was closed as a group; without the group the
  // second column would start beside its last row.
  ImGui::SameLine(0, kColumnGap);
  ImGui::PushID("second");
  draw_help_column(group.rows, split, n, column, palette);
  ImGui::PopID();
  ImGui::EndGroup();
  // Pops both spacings pushed in this function, the one for the bar and the one for the columns.
  ImGui::PopStyleVar(2);
}

}  // namespace

ImRect draw_help_panel(const std::vector<HelpGroup>& help, float width, float max_height,
                       const ui::Palette& palette, ui::PanelCommands& commands) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  if (ui::panel_title_header(palette, "Keyboard Shortcuts")) {
    commands.push_back(panel_command(PanelKind::ToggleHelp));
  }
  ui::panel_divider(palette.dark);
  ui::auto_height_scroll("help", max_height, kHeader, [&] {
    // The body's frame: 18 left and right, 10 above and below the groups.
    ImGui::Dummy(ImVec2(0, kMarginY));
    ImGui::Indent(kMarginX);
    // The indent has already taken the left margin out of the remaining width, so only the right
    // one is subtracted.
    const float available = ImGui::GetContentRegionAvail().x - kMarginX;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 10));
    for (std::size_t i = 0; i < help.size(); ++i) {
      // Groups use the same inner names, "help_bar" and "help_row", and the index keeps their IDs
      // apart.
      ImGui::PushID(int(i));
      ImGui::BeginGroup();
      draw_help_group(help[i], available, palette);
      ImGui::EndGroup();
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
    // The spacing after the last group is no gap between groups.
    if (!help.empty()) ImGui::SetCursorPosY(ImGui::GetCursorPosY() - 10);
    ImGui::Unindent(kMarginX);
    ImGui::Dummy(ImVec2(0, kMarginY));
  });
  ImGui::PopStyleVar();
  const ImVec2 end = ImGui::GetCursorScreenPos();
  return ImRect(start, ImVec2(start.x + width, end.y));
}

}  // namespace rk::app
