// Showing and fading the toast.

#include "rk-app-core/commands/toast.h"

#include <algorithm>
#include <cmath>

#include "rk-app-core/engine/app_core.h"
#include "rk-hud/toast.h"

namespace rk::app {
namespace {

// Before the window exists its size is not known: a toast drawn then (and uploaded once the
// window is there) is kept to the width of an 8K screen.
constexpr std::uint32_t kToastWidthWithoutWindow = 7680;

}  // namespace

std::uint32_t toast_max_width(Viewport window, float scale) {
  const std::uint32_t margins = 2 * hud_margin(window, scale);
  // Both values are unsigned, so they are compared before subtracting: a 15-pixel window with 20
  // pixels of margins gives 1 instead of wrapping to a huge width.
  return window.width > margins ? window.width - margins : 1;
}

std::optional<ToastPill> draw_toast_pill(const rk::hud::HudFonts& fonts, std::string_view text,
                                         ToastIcon icon, float scale, std::uint32_t max_width) {
  const float size = toast_font_size(scale);
  const std::uint32_t pad = toast_padding(scale);
  const auto svg = rk::hud::toast_icon_svg(icon);
  // One line within the window, whatever was asked for: the rest of a long text is never
  // measured or kept.
  std::string line = rk::hud::toast_line(fonts, text, size, pad, svg, max_width);
  auto drawn = rk::hud::draw_toast(fonts, line, size, pad, svg, fonts.palette.panel, max_width);
  if (!drawn) return std::nullopt;
  return ToastPill{std::move(line), std::move(*drawn)};
}

std::optional<float> toast_opacity(std::chrono::nanoseconds elapsed) {
  if (elapsed <= kToastOpaqueFor) return 1.0f;
  // At 1140 ms, 190 of the 380 ms of fading have passed, so f is 0.5 and so is the opacity.
  const float fading = std::chrono::duration<float>(elapsed - kToastOpaqueFor).count();
  const float f = fading / std::chrono::duration<float>(kToastFadeFor).count();
  // From 1330 ms on the answer is none, not 0, which tells fade_toast to remove the toast.
  if (f >= 1.0f) return std::nullopt;
  return 1.0f - f;
}

float toast_font_size(float scale) { return std::max(26.0f * scale, 16.0f); }

std::uint32_t toast_padding(float scale) {
  return static_cast<std::uint32_t>(std::max(std::lround(12.0f * scale), 4L));
}

std::uint32_t toast_bottom_margin(float scale) {
  return static_cast<std::uint32_t>(std::max(std::lround(64.0f * scale), 8L));
}

// The running toast is replaced only when a new pill was drawn; without fonts or without anything
// to draw it stays, with its old start time. A frame is rendered in each case.
void AppCore::show_toast(std::string text, ToastIcon icon) {
  if (hud_fonts) {
    const std::uint32_t max_width =
        render_host ? toast_max_width(window_size, scale_factor) : kToastWidthWithoutWindow;
    if (auto pill = draw_toast_pill(*hud_fonts, text, icon, scale_factor, max_width)) {
      // Read before the braced list below, which moves the pixels out of the pill first.
      const std::uint32_t width = pill->pixels.width;
      const std::uint32_t height = pill->pixels.height;
      toast = Toast{
          std::move(pill->line), icon, std::move(pill->pixels), frame_time, width, height, -1.0f};
      set_toast_alpha(1.0f);
    }
  }
  render_frame();
}

void AppCore::set_toast_alpha(float alpha) {
  if (!toast) return;
  toast->alpha = alpha;
  // Scaled from the unfaded pixels each time, so rounding does not build up from step to step.
  const rk::hud::HudBitmap faded = rk::hud::with_alpha_scaled(toast->pixels, alpha);
  if (render_host) {
    const rk::render::HudBitmap layer{faded.pixels, faded.width, faded.height};
    render_host->set_toast_layer(&layer, toast_bottom_margin(scale_factor));
  }
}

bool AppCore::fade_toast(Instant now) {
  if (!toast) return false;
  // An instant before shown_at counts as age zero, so the toast stays opaque.
  const Duration elapsed = now > toast->shown_at ? now - toast->shown_at : Duration::zero();
  const std::optional<float> target = toast_opacity(elapsed);
  if (!target) {
    toast.reset();
    if (render_host) render_host->set_toast_layer(nullptr, 0);
    render_frame();
    return false;
  }
  // Compared with the last uploaded opacity, so small steps add up: ticks 4.2 ms apart move it by
  // 0.011 and every second one uploads.
  if (std::abs(*target - toast->alpha) > 0.02f) {
    set_toast_alpha(*target);
    render_frame();
  }
  return true;
}

}  // namespace rk::app
