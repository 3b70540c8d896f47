/*
 * Draws the body of one inspector page at the layout's cursor. draw_inspector_page sets the row
 * spacing and picks the drawing function by the alternative held in the content variant: detail
 * rows, text read from the image, or a description. Plain notes and cells go through page_label,
 * while text meant for copying goes to the selectable widgets, which need distinct IDs and so are
 * drawn under pushed indices. Input travels the other way only from the describe page, whose Ask
 * control appends a command for the caller to act on.
 */
#include "rk-app/overlay/inspector_pages.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "rk-app-core/commands/info_line.h"
#include "rk-app/overlay/markdown.h"
#include "rk-app/overlay/overlay_commands.h"
#include "rk-app/overlay/panel_placement.h"
#include "rk-core/overloaded.h"
#include "rk-ui/icon_paint.h"
#include "rk-ui/panel_header.h"
#include "rk-ui/panel_paint.h"
#include "rk-ui/panel_text.h"
#include "rk-ui/selectable_rich_text.h"
#include "rk-ui/selectable_text.h"
#include "rk-ui/ui_context.h"

namespace rk::app {

namespace {

// The Details cells' 13 points; the pages' other labels are in the body text style.
constexpr ui::FontId kBodyFont{13, ui::FontFamily::Proportional};
constexpr ui::FontId kPlainFont{};
constexpr ui::FontId kHeadingFont{13, ui::FontFamily::Proportional};
constexpr ui::FontId kBoldHeadingFont{13.5f, ui::FontFamily::Semibold};
constexpr float kParagraphSize = 13.5f;

void draw_details_page(const std::vector<DetailsRow>& rows, const ui::Palette& palette,
                       float width) {
  if (rows.empty()) {
    page_label("Nothing to show", kPlainFont, secondary_grey(palette.dark), width);
    return;
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ImGui::PushID(int(i));
    draw_details_row(rows[i], palette, width);
    ImGui::PopID();
  }
}

// Shows the codes first, then the recognised lines. An error is shown only when there are no
// lines, even if codes were found; the "nothing found" label also needs the codes to be empty. One
// code, no lines and an error therefore give two rows: the code and the error.
void draw_text_page(const ImageTextView& view, const ui::Palette& palette, float width) {
  const ui::Colour grey = secondary_grey(palette.dark);
  switch (view.kind) {
    case ImageTextView::Kind::Nothing:
      return;
    case ImageTextView::Kind::Reading:
      page_label("Reading text\u2026", kPlainFont, grey, width);
      return;
    case ImageTextView::Kind::Result:
      break;
  }
  // What was read can be selected and copied; the notes around it cannot.
  const ImageTextResult& result = view.result;
  // Counts on through the codes and then the lines, so that each "##read" field gets its own ID
  // even when two texts are equal. With two codes and three lines the IDs are 0 to 4.
  int field = 0;
  const auto selectable = [&](std::string_view text) {
    ImGui::PushID(field++);
    ui::selectable_text("##read", text, kPlainFont, palette.text, width);
    ImGui::PopID();
  };
  for (const std::string& code : result.codes) {
    selectable(fmt::format("QR code \u2192 {}", code));
  }
  for (const std::string& line : result.lines) selectable(line);
  if (!result.lines.empty()) return;
  if (result.error) {
    page_label(*result.error, kPlainFont, grey, width);
  } else if (result.codes.empty()) {
    page_label(no_text_found_label(), kPlainFont, grey, width);
  }
}

// The "Description" heading with the Ask control at its right end, across the page.
void draw_describe_heading(const ui::Palette& palette, float width, ui::PanelCommands& commands) {
  constexpr float kStrip = 22, kIcon = 13, kAskGap = 18;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImRect strip(at, ImVec2(at.x + width, at.y + kStrip));
  // Claims the 22-point strip in the layout before anything is painted; the title, icon and "Ask"
  // are then placed by absolute coordinates and take no further space.
  ImGui::ItemSize(strip.GetSize());
  ImGui::ItemAdd(strip, 0);
  const float cy = strip.GetCenter().y;
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ui::LaidOutText title =
      ui::panel_label("Description", {14, ui::FontFamily::Semibold}, palette.text);
  ui::paint_laid_out(list, ImVec2(strip.Min.x, ui::text_top(cy, title.size.y)), title);

  const ui::LaidOutText ask = ui::panel_label("Ask", kBodyFont, palette.accent);
  // The 18 points hold the 13-point icon and 5 points of air before the word. With "Ask" 22 wide
  // and the strip ending at 320, the icon spans 280 to 293 and the word 298 to 320.
  const float x = strip.Max.x - (ask.size.x + kAskGap);
  ui::paint_icon(list, ImRect(x, cy - kIcon / 2, x + kIcon, cy + kIcon / 2),
                 ui::Icon::QuestionBubble, palette.accent);
  ui::paint_laid_out(list, ImVec2(x + kAskGap, ui::text_top(cy, ask.size.y)), ask);

  ImRect hit(x - 3, strip.Min.y, strip.Max.x, strip.Max.y);
  // Limits the button to the part of the strip that is visible in the scroll body. The clipped
  // rectangle can come out empty or inverted, and InvisibleButton must not get such a size: ImGui
  // asserts on zero and reads a negative size as relative to the region's far edge.
  hit.ClipWith(ImGui::GetCurrentWindow()->ClipRect);
  if (hit.GetWidth() <= 0 || hit.GetHeight() <= 0) return;  // scrolled out of sight
  // The button moves the layout's cursor, but the strip has already taken its space. Restoring the
  // cursor keeps the page's text directly below the heading.
  const ImVec2 after = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(hit.Min);
  const bool pressed = ImGui::InvisibleButton("ask", hit.GetSize());
  const bool hovered = ImGui::IsItemHovered();
  ImGui::SetCursorScreenPos(after);
  if (ui::panel_click(hit, pressed, hovered)) {
    commands.push_back(panel_command(PanelKind::AskAboutImage));
  }
}

void draw_description(std::string_view text, const ui::Palette& palette, float width) {
  // Blocks of a description sit 7 points apart instead of the page's 8; the horizontal spacing
  // stays as it was.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 7));
  const auto label = [&](std::string_view line, float size, bool all_bold) {
    ui::selectable_rich_text("##line", markdown_spans(line, size, all_bold, palette.text,
                                                      palette.dark, palette.accent, width));
  };
  const std::vector<MarkdownBlock> blocks = parse_markdown_blocks(text);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const MarkdownBlock& block = blocks[i];
    // The labels share the ID "##line", so the block's index is what tells them apart.
    ImGui::PushID(int(i));
    switch (block.kind) {
      case MarkdownBlock::Kind::Heading:
        // Levels 1 and 2 get 18 and 15.5 points. Deeper levels have the paragraph's size and
        // differ from it only by being all bold.
        label(block.text, block.level == 1 ? 18 : block.level == 2 ? 15.5f : kParagraphSize, true);
        break;
      case MarkdownBlock::Kind::Paragraph:
        label(block.text, kParagraphSize, false);
        break;
      case MarkdownBlock::Kind::Bullet:
        markdown_row(palette, "\u2022", block.text, width);
        break;
      case MarkdownBlock::Kind::Numbered:
        markdown_row(palette, block.number + ".", block.text, width);
        break;
    }
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

void draw_describe_page(const DescriptionView& view, const ui::Palette& palette, float width,
                        ui::PanelCommands& commands) {
  // Leaves before the heading, so that this state takes no height and offers no Ask control.
  if (view.kind == DescriptionView::Kind::None) return;
  draw_describe_heading(palette, width, commands);
  const ui::Colour grey = secondary_grey(palette.dark);
  switch (view.kind) {
    case DescriptionView::Kind::None:
      break;
    case DescriptionView::Kind::Idle:  // the snapshot puts the core's hint in the text
      page_label(view.text, kPlainFont, grey, width);
      break;
    case DescriptionView::Kind::Describing:
      page_label("Describing\u2026", kPlainFont, grey, width);
      break;
    case DescriptionView::Kind::Failed:  // what went wrong can be copied
      ui::selectable_text("##failed", view.text, kPlainFont, grey, width);
      break;
    case DescriptionView::Kind::Text:
      draw_description(view.text, palette, width);
      break;
  }
  // Tested outside the switch, so the note depends on the byte count alone and follows whatever
  // the state drew.
  if (view.hidden_bytes > 0) {
    page_label(fmt::format("The rest of the description ({}) is not shown; Copy AI Description "
                           "copies all of it.",
                           format_size(view.hidden_bytes)),
               kPlainFont, grey, width);
  }
}

}  // namespace

std::string_view no_text_found_label() { return "No text found"; }

// The font, colour and wrap position are pushed for this label alone and popped in reverse order.
// ImGui takes the wrap position in window coordinates, hence the cursor's x is added: at x = 174
// with a width of 144 the text wraps at 318. The text is passed by its two ends and unformatted,
// so it needs no terminator and a "%" in it is drawn as it is.
void page_label(std::string_view text, ui::FontId font, ui::Colour colour, float width) {
  ImGui::PushFont(ui::UiContext::current().font(font));
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ui::UiContext::current().note_text(text);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Grouping makes the label one item however many lines it wraps to, so the SameLine in
// draw_details_row puts the value beside its top.
void details_label_cell(std::string_view label, bool dark) {
  ImGui::BeginGroup();
  page_label(label, kBodyFont, secondary_grey(dark), kDetailsLabelWidth);
  ImGui::EndGroup();
}

// A pair's value starts 166 points (156 + 10) right of the row's left edge and wraps in what
// remains: 154 points of a 320-point page. The lower bound of 1 keeps the wrap width positive on a
// page narrower than the label column.
void draw_details_row(const DetailsRow& row, const ui::Palette& palette, float width) {
  std::visit(rk::core::Overloaded{[&](const rk::hud::InfoLine& line) {
                                    page_label(line.text,
                                               line.bold ? kBoldHeadingFont : kHeadingFont,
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
  // Sets 8 points between the page's items and keeps the horizontal spacing. The pop after the
  // visit must be reached on every path, so the page functions return early only from themselves.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
  std::visit(
      rk::core::Overloaded{
          [&](const std::vector<DetailsRow>& rows) { draw_details_page(rows, palette, width); },
          [&](const ImageTextView& view) { draw_text_page(view, palette, width); },
          [&](const DescriptionView& view) { draw_describe_page(view, palette, width, commands); },
      },
      content);
  ImGui::PopStyleVar();
}

}  // namespace rk::app
