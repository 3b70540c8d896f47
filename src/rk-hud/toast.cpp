#include "rk-hud/toast.h"

#include <algorithm>

#include "rk-hud/hud_math.h"
#include "rk-hud/outlined_draw.h"
#include "rk-hud/rounded_rect.h"
#include "rk-hud/svg_icon.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {

std::optional<HudBitmap> draw_toast(const HudFonts& fonts, std::string_view text, float size,
                                    std::uint32_t pad, std::optional<std::string_view> icon_svg,
                                    std::uint32_t colour) {
  const auto line = line_box(fonts, size);
  if (!line) return std::nullopt;
  const HudPalette& pal = fonts.palette;
  std::optional<HudBitmap> icon;
  if (icon_svg) {
    icon = rasterize_svg_icon(*icon_svg, std::max<std::uint32_t>(1, round_u32(0.92f * size)),
                              pal.text);
  }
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

  const TextRun run = layout_text(fonts, text, size, TextWeight::Regular);
  const std::int64_t px = round_i32(1.7f * float(pad));
  const std::int64_t icon_w = icon ? icon->width : 0;
  const std::int64_t gap = icon ? std::max(3, round_i32(0.4f * size)) : 0;
  const std::int64_t width = 2 * px + icon_w + gap + ceil_i32(run.width);
  const std::int64_t height = h + 2 * std::int64_t{pad};
  HudBitmap b = new_rounded_bitmap(saturate_to<std::uint32_t>(double(width)),
                                   saturate_to<std::uint32_t>(double(height)), colour, radius);
  if (icon) {
    draw_icon(b, *icon, std::int32_t(px), std::int32_t(pad + (h - std::int64_t{icon->height}) / 2),
              pal.outline, size);
  }
  draw_text_run(b, run, float(px + icon_w + gap), float(pad) + line->ascent, pal.text, pal.outline,
                size);
  return b;
}

}  // namespace rk::hud
