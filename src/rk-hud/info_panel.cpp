/*
 * Draws a list of rows into one rounded picture, in two passes over the rows. The first pass lays
 * out each text and collects the widest label, the widest value and the widest whole line; the
 * second draws the kept runs. The passes can't be merged, since the bitmap's size and the start of
 * the value column depend on the widths of all the rows.
 */
#include "rk-hud/info_panel.h"

#include <algorithm>
#include <vector>

#include "rk-hud/hud_math.h"
#include "rk-hud/outlined_draw.h"
#include "rk-hud/rounded_rect.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {
namespace {

// Keeps a row's layout from the measuring pass for the drawing pass, so that no text is laid out
// twice.
struct LaidRow {
  std::optional<TextRun> label;  // Pair rows only
  TextRun text;                  // the value, or the whole line
};

}  // namespace

std::optional<HudBitmap> draw_info_panel(const HudFonts& fonts, std::span<const InfoRow> rows,
                                         float size, std::uint32_t pad, std::uint32_t colour) {
  if (rows.empty()) return std::nullopt;
  const auto line = line_box(fonts, size);
  if (!line) return std::nullopt;
  const HudPalette& pal = fonts.palette;

  std::vector<LaidRow> laid;
  laid.reserve(rows.size());
  float label_w = 0, value_w = 0, line_w = 0;
  for (const InfoRow& row : rows) {
    if (const auto* pair = std::get_if<InfoPair>(&row)) {
      LaidRow r{layout_text(fonts, pair->label, size, TextWeight::Semibold),
                layout_text(fonts, pair->value, size, TextWeight::Regular)};
      // The widths have to be read before r is moved into the vector.
      label_w = std::max(label_w, r.label->width);
      value_w = std::max(value_w, r.text.width);
      laid.push_back(std::move(r));
    } else {
      const auto& l = std::get<InfoLine>(row);
      LaidRow r{std::nullopt,
                layout_text(fonts, l.text, size, l.bold ? TextWeight::Bold : TextWeight::Regular)};
      line_w = std::max(line_w, r.text.width);
      laid.push_back(std::move(r));
    }
  }

  const std::int64_t h = line->height;
  const std::int64_t px = round_i32(1.7f * float(pad));
  // Values share one column after the widest label. With size 20, pad 10 and labels up to 80 px
  // wide, px is 17, the gap 14 and vx 111. If no label has any width the gap is dropped and values
  // start at px.
  const float vx = float(px) + label_w + (label_w > 0 ? std::max(6, round_i32(0.7f * size)) : 0);
  // vx includes the left margin, which is taken off again here because the width below adds both
  // margins. Whole lines start at the margin, so they compete with label, gap and value together.
  const std::int64_t content = ceil_i32(std::max(value_w + vx - float(px), line_w));
  const std::int64_t width = content + 2 * px;
  const std::int64_t height = std::int64_t(rows.size()) * h + 2 * std::int64_t{pad};
  HudBitmap b = new_rounded_bitmap(saturate_to<std::uint32_t>(double(width)),
                                   saturate_to<std::uint32_t>(double(height)), colour,
                                   float(round_i32(0.5f * size)));
  for (std::size_t i = 0; i < laid.size(); ++i) {
    const float baseline = float(std::int64_t(i) * h + pad) + line->ascent;
    if (laid[i].label) {
      draw_text_run(b, *laid[i].label, float(px), baseline, pal.text, pal.outline, size);
      draw_text_run(b, laid[i].text, vx, baseline, pal.text, pal.outline, size);
    } else {
      draw_text_run(b, laid[i].text, float(px), baseline, pal.text, pal.outline, size);
    }
  }
  return b;
}

}  // namespace rk::hud
