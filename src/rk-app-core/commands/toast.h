#pragma once
// Toasts: the viewer's one-line, self-dismissing message with an optional pictogram. There is
// at most one; a new one replaces the old at once. It is fully visible for 0.95 s, then fades
// linearly over 0.38 s and is gone 1.33 s after it appeared.
//
// The HUD draws the pill once; the core keeps it unfaded and hands alpha-scaled copies of it to
// the renderer's toast layer while it fades, re-uploading only when the opacity moved by more
// than 0.02.
//
// A value inside the application core; main thread only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rk-hud/hud_bitmap.h"
#include "rk-hud/hud_fonts.h"
#include "rk-hud/toast_icons.h"

namespace rk::app {

struct Viewport;

using ToastIcon = rk::hud::ToastIcon;

inline constexpr std::chrono::milliseconds kToastOpaqueFor{950};
inline constexpr std::chrono::milliseconds kToastFadeFor{380};

// The toast on screen.
struct Toast {
  std::string text;  // what the pill shows: one line, cut with "…" to the window's width
  ToastIcon icon = ToastIcon::None;
  rk::hud::HudBitmap pixels;  // as drawn, never faded
  std::chrono::steady_clock::time_point shown_at;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float alpha = -1.0f;  // the opacity of the copy last uploaded; -1: none uploaded yet
};

// The opacity a toast has `elapsed` after it was shown: 1 up to 0.95 s, then falling linearly
// to 0 over 0.38 s; none once it is gone.
std::optional<float> toast_opacity(std::chrono::nanoseconds elapsed);

// The toast's font size, padding and bottom margin at a window scale factor.
float toast_font_size(float scale);
std::uint32_t toast_padding(float scale);
std::uint32_t toast_bottom_margin(float scale);

// The widest toast in a window of that size: its width less the HUD's margin on both sides (at
// least 1 pixel).
std::uint32_t toast_max_width(Viewport window, float scale);

// A toast's pill as a window at `scale` shows it, at most max_width pixels wide: the line it
// shows of `text` (one line, cut with "…") and its picture; none when there is nothing to draw.
// Every window that shows the toast draws it with this.
struct ToastPill {
  std::string line;
  rk::hud::HudBitmap pixels;
};
std::optional<ToastPill> draw_toast_pill(const rk::hud::HudFonts& fonts, std::string_view text,
                                         ToastIcon icon, float scale, std::uint32_t max_width);

}  // namespace rk::app
