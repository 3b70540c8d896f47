#pragma once
// The one look of every GUI context: text styles, spacing and widget colours from the Palette.
//
// `build_style` starts from the toolkit's own dark or light style (its colours premultiplied, as
// the renderer draws them) and replaces the text styles, the spacing and the visual colours.
// What the toolkit has no setting for (minimum interactive size, slider and combo widths, the
// hovered outline, the selection outline...) is kept beside it for the kit's widgets.
// `apply_theme` makes it a context's style; the per-frame code calls it at the start of every
// pass, so a new theme or accent shows on the next pass.

#include <imgui.h>

#include <cstdint>
#include <map>

#include "rk-ui/colour.h"
#include "rk-ui/fonts.h"
#include "rk-ui/palette.h"

namespace rk::ui {

class UiContext;

enum class TextStyle : std::uint8_t { Small, Body, Button, Heading, Monospace };

// The look of one widget state.
struct WidgetVisuals {
  Colour fill{};
  Colour weak_fill{};
  float outline_width = 0;
  Colour outline{};
  Colour text{};
  float rounding = 0;
};

// Floating scroll bars: opacity of the background and the handle when dormant, active (pointer
// over the area) and interacting (over or dragging the bar).
struct ScrollStyle {
  float bar_width = 10, handle_min_length = 12, inner_margin = 4, outer_margin = 0;
  float floating_collapsed_width = 2;
  bool floating = true, allocate_space = false, handle_in_foreground_colour = true;
  float background_opacity[3] = {0.0f, 0.4f, 0.7f};
  float handle_opacity[3] = {0.0f, 0.6f, 1.0f};
};

struct Style {
  bool dark = true;
  ImGuiStyle imgui{};
  std::map<TextStyle, FontId> text_styles;

  // Spacing (points) the toolkit keeps no setting for.
  ImVec2 interact_size{40, 32};
  float slider_width = 200, slider_rail_height = 8, combo_width = 160, text_edit_width = 280;
  float icon_width = 14, icon_width_inner = 8, icon_spacing = 4;
  ImVec2 default_area_size{600, 400};
  float tooltip_width = 500, menu_width = 400, menu_spacing = 2, combo_height = 200;
  bool indent_ends_with_horizontal_line = false;
  ScrollStyle scroll;

  // Visuals by widget state.
  WidgetVisuals noninteractive, inactive, hovered, active, open;
  Colour window_fill{}, panel_fill{}, window_outline{}, extreme_bg{}, faint_bg{};
  float window_rounding = 8, window_outline_width = 1;
  Colour selection_fill{}, selection_outline{}, hyperlink{};
  float selection_outline_width = 1;
  bool slider_trailing_fill = true;

  FontId font(TextStyle style) const { return text_styles.at(style); }
};

Style build_style(bool dark);

// Makes build_style(dark) the context's style (and the toolkit's, for its own widgets).
void apply_theme(UiContext& context, bool dark);

// A style for a nested area only (the toolbar, a combo box's popup): the toolkit's colours and
// spacing and the kit's style are the given one until the scope ends, then the outer ones again.
// Opened and closed within one frame, on its thread.
class StyleScope {
 public:
  StyleScope(UiContext& context, Style style);
  ~StyleScope();
  StyleScope(const StyleScope&) = delete;
  StyleScope& operator=(const StyleScope&) = delete;

 private:
  UiContext& context_;
  Style outer_;
  int vars_ = 0;
};

}  // namespace rk::ui
