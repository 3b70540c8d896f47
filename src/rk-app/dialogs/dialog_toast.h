#pragma once
// The toast in a dialog window. The viewer has one toast, the core's, drawn at the bottom of the
// main window; an open dialog window stands in front of the main window (the settings window
// right over that spot), and the user working in it looks there. So the open dialog shows the
// same toast as well, whatever raised it (a setting or a shortcut that could not be saved,
// "Set default…", anything else the core or the shell tells while the dialog is open): the HUD's
// pill drawn for the dialog's own scale and width, centred above its button row, with the
// opacity the toast has on its own clock. It comes, fades and goes with the main window's.
//
// In a dialog the pill is drawn at kDialogToastScale of the main window's size, so that a notice
// fits the dialog's width as it fits the main window's.
//
// The toast stays the core's: a dialog closed while it shows leaves it in the main window for
// the rest of its time, where it has been all along.
//
//   if (follow_toast(dialog.toast, core_toast, fonts, textures, ppp, width, height)) redraw;
//   ... inside the dialog's GUI pass: draw_dialog_toast(dialog.toast, body_bottom);
//
// Main thread only (the thread of the dialog's GUI).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "rk-app-core/commands/toast.h"
#include "rk-hud/hud_fonts.h"
#include "rk-ui/texture_registry.h"

namespace rk::app {

// The pill's size in a dialog, as a share of the main window's at the same scale.
inline constexpr float kDialogToastScale = 0.7f;
// The gap between the pill and the bottom of the dialog's body (its button row), in points.
inline constexpr float kDialogToastMargin = 16.0f;

struct DialogToast {
  // What the picture was drawn for: the core's toast (when it was shown, its line and icon) in
  // a window of this scale and size.
  struct Source {
    std::chrono::steady_clock::time_point shown_at;
    std::string text;
    ToastIcon icon = ToastIcon::None;
    float pixels_per_point = 1;
    std::uint32_t window_width = 0, window_height = 0;
    bool operator==(const Source&) const = default;
  };
  std::optional<Source> source;
  rk::ui::UiTexture picture;  // the pill, premultiplied; empty when nothing is shown
  float pixels_per_point = 1;
  float alpha = 0;  // the opacity it is drawn with
};

// Follows the core's toast (none when nothing is shown) in a dialog window of `width` x
// `height` pixels at `pixels_per_point`: the pill drawn again into `textures` when the toast or
// the window changed, its opacity taken over. True when the window must be drawn again to show
// the change.
bool follow_toast(DialogToast& shown, const Toast* toast, const rk::hud::HudFonts* fonts,
                  rk::ui::TextureRegistry& textures, float pixels_per_point, std::uint32_t width,
                  std::uint32_t height);

// Inside a GUI pass: the pill over everything, centred on the window and its bottom
// kDialogToastMargin above `body_bottom` (points from the top); nothing without a pill.
void draw_dialog_toast(const DialogToast& shown, float body_bottom);

}  // namespace rk::app
