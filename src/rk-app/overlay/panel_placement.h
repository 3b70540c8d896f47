#pragma once
// Where the overlay's floating panels sit: offsets below the toolbar band, maximum heights with
// their floors, the allowances that keep a panel clear of the media pill, and the panel windows
// themselves with the shared card chrome (a soft shadow and a rounded card under the content).
//
// Lengths are points; the screen is the GUI context's screen rectangle. Called inside a GUI pass
// on its thread.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "rk-ui/colour.h"

namespace rk::app {

// The media pill's rectangle as placed at the bottom of the screen.
struct PillRect {
  float x = 0, y = 0, w = 0, h = 0;
};

inline constexpr float kPanelMargin = 24.0f;
inline constexpr float kSidePanelFloor = 200.0f;
inline constexpr float kHelpFloor = 220.0f;
inline constexpr float kHelpWidth = 520.0f;

// The allowance A = h + 24 when the pill (widened by 6 on the right) overlaps the column.
float folders_allowance(const ImRect& screen, float folders_width,
                        const std::optional<PillRect>& pill);
float inspector_allowance(const ImRect& screen, float inspector_width,
                          const std::optional<PillRect>& pill);

// The help's columns: 520 wide, centred on the screen, unless that would cover a side panel
// drawn with it (`left_card_right` and `right_card_left`: the card edges of the panels shown);
// then centred on the band between them (or a panel and the screen's edge), kHelpClearance clear
// of each, narrowed to that band but never below kHelpMinWidth (a band narrower than that keeps
// the centred columns).
struct HelpSpan {
  float left = 0;
  float width = kHelpWidth;
};
inline constexpr float kHelpClearance = 12.0f;
inline constexpr float kHelpMinWidth = 400.0f;
HelpSpan help_span(const ImRect& screen, std::optional<float> left_card_right,
                   std::optional<float> right_card_left);
float help_allowance(const HelpSpan& span, const std::optional<PillRect>& pill);

// max(200, screen height - 48 - top inset - allowance): the folders panel and the inspector.
float side_panel_max_height(const ImRect& screen, float top_inset, float allowance);
// max(220, screen height - 16 - allowance): the help, centred on the screen's height.
float help_max_height(const ImRect& screen, float allowance);

// The offsets of the left and right panels from their corners: (24, top inset + 24) and
// (-24, top inset + 24).
ImVec2 left_panel_offset(float top_inset);
ImVec2 right_panel_offset(float top_inset);

// The card's colours: grey #F8F8F8 (light) / #333333 (dark) at alpha `panel_alpha`, and the
// hairline white (dark) / black (light) at alpha 28.
ui::Colour panel_fill(bool dark, std::uint8_t panel_alpha);
ui::Colour panel_border(bool dark);
// Secondary texts and glyphs: #BEBEBE (dark) / #6B6B6B (light).
inline ui::Colour secondary_grey(bool dark) {
  return dark ? ui::Colour::hex(0xBEBEBE) : ui::Colour::hex(0x6B6B6B);
}
// Every channel c x opacity, truncated after adding 0.5, within 0..255.
ui::Colour scale_colour(ui::Colour colour, float opacity);

// One floating panel window: its GUI id, the screen point it is anchored at with the pivot of
// the window on it, its width (the body sizes its height), an optional maximum height, the
// inner margins, and its card.
struct PanelWindow {
  const char* id = "";
  ImVec2 anchor{0, 0};
  ImVec2 pivot{0, 0};
  float width = 0;
  std::optional<float> max_height{};
  ImVec2 padding{0, 0};
  float radius = 12;
  ui::Colour fill{};
  ui::Colour border{};
  float opacity = 1;
};

// Shows the window without title bar or frame of its own, runs `body` (which answers its final
// rectangle) and paints the card chrome below the content over the smallest rectangle holding
// the body's and the window's, clipped to the screen: the shadow moved down 5, black at alpha
// round(70 x opacity), softened over 18; the rounded card with a 1-point border. Nothing is
// painted for a window the toolkit does not show this frame. Answers the card's rectangle.
std::optional<ImRect> panel_window(const PanelWindow& window, const std::function<ImRect()>& body);

// A rounded rectangle's soft shadow: layers spreading `blur` points outward, summing to `alpha`
// at the rectangle's edge and fading to nothing at the spread's end.
void paint_soft_shadow(ImDrawList* list, const ImRect& rect, float radius, std::uint8_t alpha,
                       float blur);

}  // namespace rk::app
