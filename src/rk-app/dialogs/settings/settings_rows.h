#pragma once
// The rows and controls of the settings pages. Every preference is one `card_row`: a label with
// an optional hint, and one control. Below 430 points of width the row stacks its control under
// the label; from 430 on it stands side by side, the label column max(W - 290, 140) wide and the
// control against the card's right edge. Rows are grouped in `section`s: a title and a card.
//
//   section(palette, "Slideshow", [&] {
//     card_row(palette, "Slideshow interval", "Seconds each image shows.", [&] {
//       if (value_slider("interval", form.slideshow_interval_secs, {...}))
//         form.mark(FormField::SlideshowInterval);
//     });
//   });
//
// Every control reports whether the user changed its value in this frame; only then does the
// page mark its form field (settings_form.h), so drawing a row never rewrites a stored value.
// Main thread, inside a GUI pass of the settings window.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "rk-app-core/settings/settings.h"
#include "rk-ui/fonts.h"
#include "rk-ui/palette.h"

namespace rk::app {

// Widths of the two layouts.
inline constexpr float kStackedBelow = 430.0f;
inline constexpr float kControlColumn = 290.0f;
inline constexpr float kMinLabelColumn = 140.0f;
inline constexpr float kRowGap = 14.0f;      // between the rows of a card
inline constexpr float kSectionGap = 22.0f;  // between the cards of a page
inline constexpr float kComboWidth = 150.0f;

// The label column's width in the side-by-side layout of a row W points wide.
float label_column_width(float available_width);
bool row_is_stacked(float available_width);

// A section: its title in the semibold family at 17 points, 8 points, then a card (fill `card`,
// 1-point `wash` border, corner radius 8, margins 16 left and right, 12 top and bottom) holding
// `body`, which spans the card's width with its rows 14 points apart.
void section(const rk::ui::Palette& palette, std::string_view title,
             const std::function<void()>& body);

// One row; the control runs exactly once, in either layout.
void card_row(const rk::ui::Palette& palette, std::string_view label, const char* hint,
              const std::function<void()>& control);

// A slider over [min, max]: a 200-point rail filled in the accent up to the handle, then the
// value with its suffix in a box at least 76 points wide that can be dragged or typed into.
// A value outside the range is shown clamped but stays as it is until the user moves the slider.
struct SliderSpec {
  double min = 0;
  double max = 1;
  double step = 0;  // 0: continuous
  int decimals = 2;
  const char* suffix = "";
};
bool value_slider(const rk::ui::Palette& palette, const char* id, double& value,
                  const SliderSpec& spec);
// The value box's format: the number with the SliderSpec's decimals, then its suffix ("%.1f%%").
std::string slider_format(const SliderSpec& spec);
bool value_slider(const rk::ui::Palette& palette, const char* id, float& value,
                  const SliderSpec& spec);
bool value_slider(const rk::ui::Palette& palette, const char* id, std::uint32_t& value,
                  const SliderSpec& spec);
bool value_slider(const rk::ui::Palette& palette, const char* id, std::uint8_t& value,
                  const SliderSpec& spec);

// A closed box showing entries[index] (150 points wide unless given), whose popup, in the
// window's theme, lists the entries; clicking another one writes its position. True when it did.
bool choice_combo(const rk::ui::Palette& palette, const char* id, std::size_t& index,
                  std::span<const char* const> entries, float width = kComboWidth);

// An opaque colour swatch opening the toolkit's picker without alpha. The byte form changes only
// when the picker reports a change; with four bytes the alpha stays as it is.
bool colour_button(const char* id, Rgb& colour);
bool colour_button(const char* id, Rgba& colour);
bool colour_button(const char* id, std::array<float, 3>& fractions);

// A switch without its "On" / "Off" text; true when it flipped.
bool switch_control(const rk::ui::Palette& palette, const char* id, bool& value);
// The switch and its "On" / "Off" text.
bool switch_row_control(const rk::ui::Palette& palette, const char* id, bool& value);

// Text in a font and colour, wrapped at the region's width.
void colour_text(std::string_view text, rk::ui::FontId font, rk::ui::Colour colour);
inline constexpr rk::ui::FontId kNoteFont{12.5f, rk::ui::FontFamily::Proportional};

}  // namespace rk::app
