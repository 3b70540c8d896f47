#pragma once
// The Subtitles page: a live preview of two sample lines in the style being edited, then the
// sections Behavior, Text, Legibility, Position and Layout and Color, and Restore Defaults.
//
// Sizes relative to the font (outline, shadow blur and offsets) are shown as pixels of a
// 47.5-pixel font; alphas as whole percents. A value is written only when the user moved its
// control, so a stored value outside a slider's range stays as stored until then.

#include <cstdint>

#include "rk-app/dialogs/settings/settings_form.h"
#include "rk-app/dialogs/settings/settings_window_state.h"
#include "rk-hud/subtitle_rasterizer.h"
#include "rk-ui/palette.h"

namespace rk::app {

inline constexpr float kReferenceFontPx = 47.5f;
inline constexpr float kPreviewHeight = 150.0f;  // points

// `rasterizer`: none while the subtitle engine still builds it (the preview says fonts are
// loading). `max_texture_side`: the largest texture side the GUI's renderer takes, in pixels; the
// preview's texture stays within it, so a wide window on a small-limit device draws it narrower.
void subtitles_page(const rk::ui::Palette& palette, SettingsForm& form, SubtitlePreviewCache& cache,
                    rk::hud::SubtitleRasterizer* rasterizer, std::uint32_t max_texture_side);

// The Text and the Layout and Color sections.
void subtitle_text_section(const rk::ui::Palette& palette, SettingsForm& form);
void subtitle_layout_section(const rk::ui::Palette& palette, SettingsForm& form);

// The style the preview and the Settings show: the form's style with the editor's shadow when
// it is switched on.
SubtitleStyle previewed_style(const SettingsForm& form);

// An alpha byte as a whole percent and back (half away from zero).
int alpha_percent(std::uint8_t alpha);
std::uint8_t percent_alpha(double percent);

// The hint of the Vertical row for an offset.
const char* vertical_offset_hint(float offset);

// The closed text of the Font combo: the family, or "System" when none or only white space.
std::string font_combo_text(const std::optional<std::string>& family);

}  // namespace rk::app
