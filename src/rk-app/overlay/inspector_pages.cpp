#include "rk-app/overlay/inspector_pages.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "rk-app/overlay/panel_placement.h"
#include "rk-core/overloaded.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

constexpr ui::FontId kBodyFont{13, ui::FontFamily::Proportional};
constexpr ui::FontId kHeadingFont{13, ui::FontFamily::Proportional};
constexpr ui::FontId kBoldHeadingFont{13.5f, ui::FontFamily::Semibold};

void draw_details_page(const std::vector<DetailsRow>& rows, const ui::Palette& palette,
                       float width) {
  if (rows.empty()) {
    page_label("Nothing to show", kBodyFont, secondary_grey(palette.dark), width);
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ImGui::PushID(int(i));
    draw_details_row(rows[i], palette, width);
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

}  // namespace

void page_label(std::string_view text, ui::FontId font, ui::Colour colour, float width) {
  ImGui::PushFont(ui::UiContext::current().font(font));
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void details_label_cell(std::string_view label, bool dark) {
  ImGui::BeginGroup();
  page_label(label, kBodyFont, secondary_grey(dark), kDetailsLabelWidth);
  ImGui::EndGroup();
}

void draw_details_row(const DetailsRow& row, const ui::Palette& palette, float width) {
  std::visit(rk::core::Overloaded{
                 [&](const rk::hud::InfoLine& line) {
                   page_label(line.text, line.bold ? kBoldHeadingFont : kHeadingFont,
                              palette.text, width);
                 },
                 [&](const rk::hud::InfoPair& pair) {
                   constexpr float kGap = 10;
                   const float left = ImGui::GetCursorPosX();
                   details_label_cell(pair.label, palette.dark);
                   ImGui::SameLine(left + kDetailsLabelWidth + kGap, 0);
                   page_label(pair.value, kBodyFont, palette.text,
                              std::max(width - kDetailsLabelWidth - kGap, 1.0f));
                 }},
             row);
}

void draw_inspector_page(const InspectorContent& content, const ui::Palette& palette, float width,
                         ui::PanelCommands& commands) {
  (void)commands;
  std::visit(rk::core::Overloaded{
                 [&](const std::vector<DetailsRow>& rows) {
                   draw_details_page(rows, palette, width);
                 },
                 [](std::monostate) {},
                 [](const DescriptionView&) {},
             },
             content);
}

}  // namespace rk::app
