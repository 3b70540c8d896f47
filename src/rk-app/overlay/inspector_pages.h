#pragma once
// The bodies of the inspector's pages, drawn inside its scroll body from the page content alone:
// the Details rows, the Text page (QR codes and recognised lines, or why there are none) and the
// Describe page (its heading with the Ask control, then the description's state or its text).
// The only command appended is AskAboutImage (17).
//
// Inside a GUI pass on its thread; nothing is kept between frames.

#include <string_view>

#include "rk-app/overlay/overlay_frame.h"
#include "rk-ui/colour.h"
#include "rk-ui/fonts.h"
#include "rk-ui/palette.h"
#include "rk-ui/panel_command.h"

namespace rk::app {

inline constexpr float kDetailsLabelWidth = 156;

void draw_inspector_page(const InspectorContent& content, const ui::Palette& palette, float width,
                         ui::PanelCommands& commands);

// The Details page's row: a heading (13.5 points semibold when bold, else 13 regular), or the
// label in its 156-point grey column beside the wrapping value, over `width`.
void draw_details_row(const DetailsRow& row, const ui::Palette& palette, float width);
void details_label_cell(std::string_view label, bool dark);

// The Text page's status when a result holds no line, no code and no error.
std::string_view no_text_found_label();

// A label at the layout's cursor that wraps at `width` points from there.
void page_label(std::string_view text, ui::FontId font, ui::Colour colour, float width);

}  // namespace rk::app
