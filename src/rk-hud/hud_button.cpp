/*
 * Measures a button and draws it into a picture or onto a background of its own. Measuring shapes
 * the texts, rasterises the icon and settles paddings and size; drawing measures again from the
 * same spec and size, so the two agree. The fill goes down first, then the border over it, then
 * icon, label and hint.
 */
#include "rk-hud/hud_button.h"

#include <algorithm>

#include "rk-hud/hud_math.h"
#include "rk-hud/outlined_draw.h"
#include "rk-hud/rounded_rect.h"
#include "rk-hud/svg_icon.h"

namespace rk::hud {
namespace {

// Shared by the background, the fill and the border so that their corners coincide; size 20 gives
// 9.
float button_radius(float size) { return float(round_i32(0.45f * size)); }

// The ring between the button's outline and the outline inset by bw.
void draw_border(HudBitmap& b, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                 float r, std::int32_t bw, std::uint32_t rgb, float opacity) {
  // Held in 64 bits because the inset can go negative. When nothing is left inside, inner stays 0
  // and the ring becomes a solid shape.
  const std::int64_t iw = std::int64_t{w} - 2 * bw, ih = std::int64_t{h} - 2 * bw;
  // Shrinking the radius by the border's width keeps the ring equally thick around the corners.
  const float inner_r = std::max(0.0f, r - float(bw));
  for (std::int32_t j = 0; j < h; ++j) {
    for (std::int32_t i = 0; i < w; ++i) {
      const float outer = rounded_rect_coverage(float(i), float(j), float(w), float(h), r);
      float inner = 0;
      const std::int64_t ii = std::int64_t{i} - bw, jj = std::int64_t{j} - bw;
      if (iw > 0 && ih > 0 && ii >= 0 && jj >= 0 && ii < iw && jj < ih) {
        inner = rounded_rect_coverage(float(ii), float(jj), float(iw), float(ih), inner_r);
      }
      const float coverage = std::clamp(outer - inner, 0.0f, 1.0f);
      blend_pixel(b, std::int64_t{x} + i, std::int64_t{y} + j, rgb, coverage * opacity);
    }
  }
}

}  // namespace

std::optional<ButtonLayout> measure_button(const HudFonts& fonts, const ButtonSpec& spec,
                                           float size) {
  const auto line = line_box(fonts, size);
  if (!line) return std::nullopt;
  const float sz = size;
  ButtonLayout l;
  l.label = layout_text(fonts, spec.label, size, TextWeight::Regular);
  if (spec.icon) {
    l.icon = rasterize_svg_icon(*spec.icon, std::max<std::uint32_t>(1, round_u32(0.95f * sz)),
                                fonts.palette.text);
  }
  if (spec.hint) l.hint = layout_text(fonts, *spec.hint, size, spec.hint_weight);
  l.pad_x = std::max(3, round_i32(0.5f * sz));
  l.pad_y = std::max(2, round_i32(0.36f * sz));
  // Depends on the rasterised picture, not on spec.icon, so an icon that yields no picture leaves
  // no gap either.
  l.icon_gap = l.icon ? std::max(2, round_i32(0.38f * sz)) : 0;
  l.hint_gap = l.hint ? std::max(6, round_i32(0.9f * sz)) : 0;
  // Text widths are rounded up so that a fraction of a pixel still has room. The sum is kept in 64
  // bits and saturated only at the end.
  const std::int64_t content = std::int64_t{l.icon ? std::int64_t{l.icon->width} : 0} + l.icon_gap +
                               (l.hint ? ceil_i32(l.hint->width) : 0) + l.hint_gap +
                               ceil_i32(l.label.width) + 2 * std::int64_t{l.pad_x};
  l.content_width = saturate_to<std::int32_t>(double(content));
  l.width = std::max(l.content_width, spec.min_width);
  l.height = saturate_to<std::int32_t>(double(line->height) + 2.0 * l.pad_y);
  return l;
}

std::optional<HudRect> draw_button_into(const HudFonts& fonts, HudBitmap& target, std::int32_t x,
                                        std::int32_t y, const ButtonSpec& spec, float size,
                                        bool hovered) {
  const auto l = measure_button(fonts, spec, size);
  const auto line = line_box(fonts, size);
  if (!l || !line) return std::nullopt;
  const HudPalette& pal = fonts.palette;
  const float r = button_radius(size);
  const std::int32_t bw = std::max(1, round_i32(0.1f * size));
  fill_rounded_rect(target, x, y, l->width, l->height, r, pal.text, hovered ? 0.15f : 0.07f);
  draw_border(target, x, y, l->width, l->height, r, bw, pal.text, hovered ? 0.25f : 0.2f);

  std::int64_t cx = std::int64_t{x} + l->pad_x;
  // Spare width from min_width is halved to centre the content: 60 pixels of content in a 200
  // pixel button move 70 to the right. With a hint the label stays at the left padding and the
  // spare width falls between label and hint.
  if (!l->hint) cx += std::max<std::int64_t>(0, (std::int64_t{l->width} - l->content_width) / 2);
  if (l->icon) {
    // The icon is centred on the button's height, while the text stands on a baseline taken from
    // the top padding and the ascent.
    draw_icon(target, *l->icon, std::int32_t(cx),
              std::int32_t(y + (std::int64_t{l->height} - l->icon->height) / 2), pal.outline, size);
    cx += std::int64_t{l->icon->width} + l->icon_gap;
  }
  const float baseline = float(std::int64_t{y} + l->pad_y) + line->ascent;
  draw_text_run(target, l->label, float(cx), baseline, pal.text, pal.outline, size);
  if (l->hint) {
    draw_text_run(target, *l->hint, float(std::int64_t{x} + l->width - l->pad_x) - l->hint->width,
                  baseline, pal.secondary, pal.outline, size);
  }
  // Only the corner moves to 0; width and height stay those of the whole button.
  return HudRect{std::max(0, x), std::max(0, y), std::max(0, l->width), std::max(0, l->height)};
}

std::optional<HudBitmap> draw_button(const HudFonts& fonts, const ButtonSpec& spec, float size,
                                     std::uint32_t colour, bool hovered) {
  const auto l = measure_button(fonts, spec, size);
  if (!l) return std::nullopt;
  HudBitmap b =
      new_rounded_bitmap(std::uint32_t(std::max(0, l->width)),
                         std::uint32_t(std::max(0, l->height)), colour, button_radius(size));
  // The result can be dropped: it is empty only when measuring fails, and the same measurement has
  // just succeeded.
  draw_button_into(fonts, b, 0, 0, spec, size, hovered);
  return b;
}

}  // namespace rk::hud
