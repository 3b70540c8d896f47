#pragma once
// The overlay panels' painting conventions: colour fading by opacity, the rounded surfaces drawn
// through the GPU rounded rectangle, vertical text placement, the divider under a header, count
// badges, and the two shape slots a panel reserves for its shadow and background.
//
// All lengths are points; colours premultiplied as the Palette holds them. Called inside a GUI
// pass on its thread.

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <utility>

#include "rk-ui/colour.h"

namespace rk::ui {

// alpha x o (o clamped to 0..1), the colour channels premultiplied again through the byte table
// from the colour's stored bytes; 0 gives transparent, 255 the colour's channels.
Colour fade_colour(Colour colour, float opacity);

// Both colours faded by the painting opacity (UiContext::opacity) when it is below 1 (every
// channel multiplied, alpha included), then one GPU rounded rectangle added to `list`.
void paint_panel_rect(ImDrawList* list, const ImRect& rect, float radius, Colour fill,
                      float border_width, Colour border);

// The top of a line of height h centred on y: y - 0.425 h.
inline float text_top(float centre_y, float height) { return centre_y - 0.425f * height; }

// A 1-point line across the available width: white or black at alpha 28.
void panel_divider(bool dark);

// A pill with the count in plain decimal at 10.5 points, its right edge at right_x, centred on
// centre_y: the width and the pill's top.
std::pair<float, float> draw_count_badge(ImDrawList* list, bool dark, std::uint64_t count,
                                         float right_x, float centre_y);

// The two empty shape slots a panel adds before its content, filled later with the panel's
// shadow and background (drawn under the content). Opened and closed on one draw list.
class PanelShapeSlots {
 public:
  enum Slot : int { Shadow = 0, Background = 1 };
  explicit PanelShapeSlots(ImDrawList* list);
  ~PanelShapeSlots();  // merges: shadow, background, then the content
  PanelShapeSlots(const PanelShapeSlots&) = delete;
  PanelShapeSlots& operator=(const PanelShapeSlots&) = delete;

  // Draws into a slot until the returned scope ends.
  class Fill {
   public:
    Fill(PanelShapeSlots& slots, Slot slot);
    ~Fill();

   private:
    PanelShapeSlots& slots_;
  };

 private:
  ImDrawList* list_;
  ImDrawListSplitter splitter_;
};

// A panel that fades: painting runs at max(opacity, 0) and, while below 1, another frame is asked
// for within 16 ms so the fade runs without input.
void request_fade_frame(float opacity);

}  // namespace rk::ui
