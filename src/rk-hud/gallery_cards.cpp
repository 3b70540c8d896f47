/*
 * Draws centred cards and button groups as bitmaps and reports where their buttons ended up. Each
 * function measures text and buttons first, sizes the bitmap from that, and then draws from top to
 * bottom. A button is measured and drawn from the same ButtonSpec and size, so that the room set
 * aside matches what is drawn. Missing line metrics or a button that cannot be measured yield no
 * picture.
 */
#include "rk-hud/gallery_cards.h"

#include <algorithm>
#include <vector>

#include "rk-hud/hud_math.h"
#include "rk-hud/outlined_draw.h"
#include "rk-hud/rounded_rect.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {

// Stacks title, optional path, status and button in a card of fixed width. The title uses size;
// the rest uses s2, which is 0.82 of it but at least 1.
std::optional<CardWithButton> draw_scan_card(const HudFonts& fonts, const ScanCardText& text,
                                             float size, std::uint32_t width, std::uint32_t colour,
                                             bool hovered) {
  const float sz = size;
  const float s2 = std::max(1.0f, 0.82f * size);
  const auto line = line_box(fonts, size);
  const auto line2 = line_box(fonts, s2);
  ButtonSpec button;
  button.label = text.button_label;
  if (text.button_icon) button.icon = std::string(*text.button_icon);
  const auto measured = measure_button(fonts, button, s2);
  if (!line || !line2 || !measured) return std::nullopt;
  const HudPalette& pal = fonts.palette;

  const std::int64_t W = std::max<std::uint32_t>(1, width);
  const std::int64_t p = std::max(6, round_i32(0.85f * sz));
  // At size 20, p is 17, so a card 300 wide leaves 266 for text. The floor of 1 below keeps the
  // limit positive on very narrow cards.
  std::int64_t limit = W - 2 * p;
  if (limit < 2) limit = 1;
  const TextRun title = layout_text(
      fonts, fit_text(fonts, text.title, size, TextWeight::Semibold, float(limit), false), size,
      TextWeight::Semibold);
  const TextRun path =
      layout_text(fonts, fit_text(fonts, text.path, s2, TextWeight::Regular, float(limit), true),
                  s2, TextWeight::Regular);
  const TextRun status = layout_text(fonts, text.status, s2, TextWeight::Regular);
  const std::int64_t q = round_i32(0.14f * sz);
  const std::int64_t k = std::max(4, round_i32(0.6f * sz));
  const std::int64_t L = line->height, L2 = line2->height;
  // Must add up to the same steps as the drawing below: p, title, q, status, k, button, p. The
  // path adds its line and one more q in both places, so a change to one needs the same change to
  // the other.
  std::int64_t height = 2 * p + k + q + L + L2 + measured->height;
  if (!text.path.empty()) height += L2 + q;
  height = std::max<std::int64_t>(1, height);

  CardWithButton out{
      new_rounded_bitmap(std::uint32_t(W), saturate_to<std::uint32_t>(double(height)), colour,
                         float(round_i32(0.6f * sz))),
      {}};
  HudBitmap& b = out.bitmap;
  const auto centred = [&](const TextRun& run) { return (float(W) - run.width) / 2; };
  std::int64_t y = p;
  draw_text_run(b, title, centred(title), float(y) + line->ascent, pal.text, pal.outline, size);
  y += q + L;
  if (!text.path.empty()) {
    draw_text_run(b, path, centred(path), float(y) + line2->ascent, pal.secondary, pal.outline, s2);
    y += L2 + q;
  }
  draw_text_run(b, status, centred(status), float(y) + line2->ascent, pal.secondary, pal.outline,
                s2);
  const std::int64_t button_x = (W - measured->width) / 2;
  const auto rect = draw_button_into(fonts, b, std::int32_t(button_x), std::int32_t(y + L2 + k),
                                     button, s2, hovered);
  // No half-drawn card is returned: without a button rectangle the result is empty.
  if (!rect) return std::nullopt;
  out.button = *rect;
  return out;
}

// Two stacked buttons of equal width. The first pass finds each button's own width; the wider one
// becomes min_width for both, and they are measured again with it because the layout below uses
// those heights.
std::optional<OpenScreenPicture> draw_open_screen(const HudFonts& fonts,
                                                  const std::array<OpenScreenButton, 2>& buttons,
                                                  float size, std::uint32_t colour,
                                                  TextWeight hint_weight) {
  std::array<ButtonSpec, 2> specs;
  std::int32_t w = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    specs[i].label = buttons[i].label;
    specs[i].hint = buttons[i].hint;
    specs[i].hint_weight = hint_weight;
    const auto measured = measure_button(fonts, specs[i], size);
    if (!measured) return std::nullopt;
    w = std::max(w, measured->width);
  }
  for (auto& spec : specs) spec.min_width = w;
  const auto first = measure_button(fonts, specs[0], size);
  const auto second = measure_button(fonts, specs[1], size);
  const float r = float(round_i32(0.45f * size));
  // The gap follows the corner radius but is at least 4: size 20 gives 9, while size 5 would give
  // 2 and gets 4.
  const std::int32_t gap = std::max(4, std::int32_t(r));
  const std::int32_t y2 = first->height + gap;

  // Starts transparent, so the gap between the two button backgrounds stays see-through.
  OpenScreenPicture out{
      HudBitmap::transparent(std::uint32_t(w), std::uint32_t(y2 + second->height)), {}};
  const std::int32_t tops[2] = {0, y2};
  const std::int32_t heights[2] = {first->height, second->height};
  for (std::size_t i = 0; i < 2; ++i) {
    // The background goes in before the button is drawn on top. The colour's alpha byte becomes
    // the opacity: 153 gives 0.6.
    fill_rounded_rect(out.bitmap, 0, tops[i], w, heights[i], r, colour, alpha_of(colour) / 255.0f);
    const auto rect =
        draw_button_into(fonts, out.bitmap, 0, tops[i], specs[i], size, buttons[i].hovered);
    if (!rect) return std::nullopt;
    out.buttons[i] = *rect;
  }
  return out;
}

// Lines are neither wrapped nor cut here, so the widest one sets the panel's width.
std::optional<HudBitmap> draw_text_panel(const HudFonts& fonts, std::span<const std::string> lines,
                                         float size, std::uint32_t pad, std::uint32_t colour) {
  if (lines.empty()) return std::nullopt;
  const auto line = line_box(fonts, size);
  if (!line) return std::nullopt;
  std::vector<TextRun> runs;
  float widest = 0;
  for (const auto& text : lines) {
    runs.push_back(layout_text(fonts, text, size, TextWeight::Regular));
    widest = std::max(widest, runs.back().width);
  }
  const std::int64_t px = round_i32(1.7f * float(pad));
  const std::int64_t h = line->height;
  const std::int64_t width = ceil_i32(widest) + 2 * px;
  const std::int64_t height = std::int64_t(runs.size()) * h + 2 * std::int64_t{pad};
  HudBitmap b = new_rounded_bitmap(saturate_to<std::uint32_t>(double(width)),
                                   saturate_to<std::uint32_t>(double(height)), colour,
                                   float(round_i32(0.5f * size)));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Centres each line within the widest: with widest 200, a line of 120 and px 12, it starts at
    // 40 + 12 = 52.
    draw_text_run(b, runs[i], (widest - runs[i].width) / 2 + float(px),
                  float(std::int64_t(i) * h + pad) + line->ascent, fonts.palette.text,
                  fonts.palette.outline, size);
  }
  return b;
}

}  // namespace rk::hud
