/*
 * Builds the bitmap of a toast and works out the text that fits in it. toast_chrome rasterises the
 * icon and measures everything beside the text, and fitted_line shortens the text to the width
 * left over. draw_toast paints the pill from both, while toast_line takes the same two steps
 * without painting, so equal arguments give the string that is drawn. Widths are summed as signed
 * 64-bit values and narrowed only when a bitmap or a drawing position needs them.
 */
#include "rk-hud/toast.h"

#include <algorithm>

#include "rk-hud/hud_math.h"
#include "rk-hud/outlined_draw.h"
#include "rk-hud/rounded_rect.h"
#include "rk-hud/svg_icon.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {
namespace {

// What sits beside the text: the icon when one was asked for and rasterised, the side padding
// and the gap after the icon.
struct ToastChrome {
  // Empty both when no icon was asked for and when rasterising gave nothing, so the code after it
  // treats the two alike.
  std::optional<HudBitmap> icon;
  std::int64_t px = 0;
  std::int64_t gap = 0;
  // The pill's width without its text.
  std::int64_t width() const { return 2 * px + (icon ? icon->width : 0) + gap; }
};

ToastChrome toast_chrome(const HudFonts& fonts, float size, std::uint32_t pad,
                         std::optional<std::string_view> icon_svg) {
  ToastChrome chrome;
  // The icon is a little lower than the font size: size 40 gives 0.92 x 40 = 36.8, so 37 pixels.
  // The floor of 1 keeps a tiny size from asking for a height of 0.
  if (icon_svg) {
    chrome.icon = rasterize_svg_icon(*icon_svg, std::max<std::uint32_t>(1, round_u32(0.92f * size)),
                                     fonts.palette.text);
  }
  chrome.px = round_i32(1.7f * float(pad));
  // At least 3 pixels part icon and text: size 40 gives 16, size 5 would give 2 and gets 3.
  // Without an icon the gap is 0, so the text starts right after the side padding.
  chrome.gap = chrome.icon ? std::max(3, round_i32(0.4f * size)) : 0;
  return chrome;
}

std::string fitted_line(const HudFonts& fonts, std::string_view text, float size,
                        const ToastChrome& chrome, std::uint32_t max_width) {
  // The unbounded marker becomes infinity instead of a huge number. Otherwise, with max_width 300,
  // pad 10 (17 at each side), an icon 37 wide and a gap of 16, the chrome takes 87 and leaves 213.
  // The subtraction is signed, so a chrome wider than the pill gives 0 and does not wrap.
  const float room = max_width == kUnboundedToastWidth
                         ? std::numeric_limits<float>::infinity()
                         : float(std::max<std::int64_t>(max_width - chrome.width(), 0));
  return fit_line(fonts, text, size, TextWeight::Regular, room);
}

}  // namespace

std::string toast_line(const HudFonts& fonts, std::string_view text, float size, std::uint32_t pad,
                       std::optional<std::string_view> icon_svg, std::uint32_t max_width) {
  // Returns before toast_chrome, which would rasterise the icon for nothing.
  if (text.empty()) return {};
  return fitted_line(fonts, text, size, toast_chrome(fonts, size, pad, icon_svg), max_width);
}

std::optional<HudBitmap> draw_toast(const HudFonts& fonts, std::string_view text, float size,
                                    std::uint32_t pad, std::optional<std::string_view> icon_svg,
                                    std::uint32_t colour, std::uint32_t max_width) {
  const auto line = line_box(fonts, size);
  if (!line) return std::nullopt;
  const HudPalette& pal = fonts.palette;
  // Made once and handed on to fitted_line, so the icon is rasterised a single time per toast.
  const ToastChrome chrome = toast_chrome(fonts, size, pad, icon_svg);
  const std::optional<HudBitmap>& icon = chrome.icon;
  const std::int64_t h = line->height;
  const float radius = float(round_i32(0.5f * size));

  if (text.empty()) {
    if (!icon) return std::nullopt;
    const std::int64_t side = h + 2 * std::int64_t{pad};
    HudBitmap b = new_rounded_bitmap(saturate_to<std::uint32_t>(double(side)),
                                     saturate_to<std::uint32_t>(double(side)), colour, radius);
    draw_icon(b, *icon, std::int32_t((side - icon->width) / 2),
              std::int32_t((side - icon->height) / 2), pal.outline, size);
    return b;
  }

  const TextRun run = layout_text(fonts, fitted_line(fonts, text, size, chrome, max_width), size,
                                  TextWeight::Regular);
  const std::int64_t px = chrome.px;
  const std::int64_t icon_w = icon ? icon->width : 0;
  // Even "…" alone may not fit a tiny width: the pill is cut to it then.
  const std::int64_t width =
      std::min<std::int64_t>(chrome.width() + ceil_i32(run.width), std::max(max_width, 1u));
  const std::int64_t height = h + 2 * std::int64_t{pad};
  HudBitmap b = new_rounded_bitmap(saturate_to<std::uint32_t>(double(width)),
                                   saturate_to<std::uint32_t>(double(height)), colour, radius);
  if (icon) {
    draw_icon(b, *icon, std::int32_t(px), std::int32_t(pad + (h - std::int64_t{icon->height}) / 2),
              pal.outline, size);
  }
  // The vertical position is the baseline, the ascent below the top padding, not the top of the
  // text.
  draw_text_run(b, run, float(px + icon_w + chrome.gap), float(pad) + line->ascent, pal.text,
                pal.outline, size);
  return b;
}

}  // namespace rk::hud
