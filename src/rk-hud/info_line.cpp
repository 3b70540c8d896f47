/*
 * Draws a two-line picture: free text above, and below it a smaller line with a progress bar
 * stretched between two labels. All text is laid out first, because the measured widths decide the
 * size of the background bitmap. The content width is the larger of the two lines' needs, and the
 * bar then takes whatever the labels and gaps leave over. Text goes on with its outline, then the
 * bar as a faint track with a stronger fill on top.
 */
#include "rk-hud/info_line.h"

#include <algorithm>

#include "rk-hud/hud_math.h"
#include "rk-hud/outlined_draw.h"
#include "rk-hud/rounded_rect.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {

std::optional<HudBitmap> draw_info_line(const HudFonts& fonts, std::string_view text,
                                        const VideoProgress& progress, float size,
                                        std::uint32_t pad, std::uint32_t colour) {
  // The second line is a tenth smaller but not below 8 px: size 20 gives 18, size 8 stays at 8
  // instead of 7.2.
  const float s2 = std::max(8.0f, 0.9f * size);
  const auto line1 = line_box(fonts, size);
  const auto line2 = line_box(fonts, s2);
  if (!line1 || !line2) return std::nullopt;
  const HudPalette& pal = fonts.palette;

  const TextRun info = layout_text(fonts, text, size, TextWeight::Regular);
  const TextRun elapsed = layout_text(fonts, progress.elapsed, s2, TextWeight::Regular);
  // A missing total and an empty one are treated alike from here on: no label, no second gap, and
  // a bar that runs to the right edge of the content.
  const std::string_view total_text = progress.total ? std::string_view(*progress.total) : "";
  const TextRun total = layout_text(fonts, total_text, s2, TextWeight::Regular);

  const std::int64_t px = round_i32(1.7f * float(pad));
  const std::int64_t gap = std::max(2, round_i32(0.5f * float(pad)));
  const std::int64_t g = std::max(4, round_i32(0.55f * s2));
  const std::int64_t min_bar = round_i32(7 * s2);
  const std::int64_t elapsed_w = ceil_i32(elapsed.width), total_w = ceil_i32(total.width);
  // Reserving min_bar here keeps the bar at least that long even when the info text is short; a
  // longer info text lengthens the bar instead.
  const std::int64_t second_line = elapsed_w + min_bar + total_w + g + (total_text.empty() ? 0 : g);
  const std::int64_t cw = std::max<std::int64_t>(ceil_i32(info.width), second_line);
  const std::int64_t l = line1->height, l2 = line2->height;
  const std::int64_t width = cw + 2 * px;
  const std::int64_t height = std::int64_t{pad} + l + gap + l2 + pad;
  HudBitmap b = new_rounded_bitmap(saturate_to<std::uint32_t>(double(width)),
                                   saturate_to<std::uint32_t>(double(height)), colour,
                                   float(round_i32(0.5f * size)));

  const std::int64_t y2 = std::int64_t{pad} + l + gap;
  const float base2 = float(y2) + line2->ascent;
  draw_text_run(b, info, float(px), float(pad) + line1->ascent, pal.text, pal.outline, size);
  draw_text_run(b, elapsed, float(px), base2, pal.text, pal.outline, s2);
  const std::int64_t total_x = px + cw - total_w;
  if (!total_text.empty())
    draw_text_run(b, total, float(total_x), base2, pal.text, pal.outline, s2);

  const std::int64_t bx = px + g + elapsed_w;
  const std::int64_t bar_end = total_text.empty() ? px + cw : total_x - g;
  const std::int64_t bl = bar_end - bx;
  if (bl > 4) {
    const std::int64_t t = std::max(3, round_i32(0.3f * s2));
    const std::int64_t top = y2 + (l2 - t) / 2;
    const float r = float(t) / 2;
    fill_rounded_rect(b, std::int32_t(bx), std::int32_t(top), std::int32_t(bl), std::int32_t(t), r,
                      pal.text, 0.22f);
    // std::clamp would pass a NaN through, so it is turned into 0 first.
    const float fraction =
        std::isnan(progress.fraction) ? 0.0f : std::clamp(progress.fraction, 0.0f, 1.0f);
    std::int64_t fill = round_i32(float(bl) * fraction);
    if (fill > 0) {
      // A fill narrower than the bar's thickness would break the rule that the radius stays within
      // half the width. With t = 5, a fill of 2 px becomes a 5 px dot, while a fill that rounds to
      // 0 draws nothing.
      fill = std::max(fill, t);
      fill_rounded_rect(b, std::int32_t(bx), std::int32_t(top), std::int32_t(fill), std::int32_t(t),
                        r, pal.text, 0.95f);
    }
  }
  return b;
}

}  // namespace rk::hud
