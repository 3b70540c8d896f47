/*
 * Lays out and draws the help in two passes. Measuring comes first: each title, label and chord
 * becomes a text run, and the widest group sets the width shared by the columns. Groups then get a
 * column and a y, and only after that can the bitmap be allocated, since its size follows from the
 * placement. LaidGroup carries these results to the drawing pass, which measures nothing again.
 */
#include "rk-hud/help_panel.h"

#include <algorithm>

#include "rk-hud/hud_math.h"
#include "rk-hud/outlined_draw.h"
#include "rk-hud/rounded_rect.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {
namespace {

constexpr std::string_view kChordSeparator = " / ";

struct LaidEntry {
  TextRun label;
  std::vector<TextRun> pieces;  // the chords, each followed by a separator but the last
  // Includes the separators between the pieces, so the drawing can start at the right edge less
  // this width.
  float chords_width = 0;
};

struct LaidGroup {
  TextRun title;
  std::vector<LaidEntry> entries;
  float width = 0;
  std::int64_t height = 0;
  std::int64_t column = 0;
  // Counted from inside the top padding; drawing adds P.
  std::int64_t y = 0;
};

// Gives at least one piece: "Right / Space" becomes "Right" and "Space", and an empty string gives
// one empty piece. The spaces belong to the separator, so a chord such as "Ctrl+/" stays whole.
// The pieces are views into the caller's text.
std::vector<std::string_view> split_chords(std::string_view chords) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t at = chords.find(kChordSeparator);
    pieces.push_back(chords.substr(0, at));
    if (at == std::string_view::npos) break;
    chords.remove_prefix(at + kChordSeparator.size());
  }
  return pieces;
}

}  // namespace

std::optional<HudBitmap> draw_help_panel(const HudFonts& fonts, std::span<const HelpGroup> groups,
                                         float size, std::uint32_t colour,
                                         std::int32_t max_height) {
  if (groups.empty()) return std::nullopt;
  const auto line = line_box(fonts, size);
  if (!line) return std::nullopt;
  const HudPalette& pal = fonts.palette;
  const float sz = size;
  const std::int64_t h = line->height;
  const std::int64_t P = std::max(6, round_i32(1.1f * sz));
  const std::int64_t column_gap = std::max(12, round_i32(2.2f * sz));
  const std::int64_t group_gap = std::max(8, round_i32(0.85f * sz));
  const std::int64_t bp = std::max(1, round_i32(0.2f * sz));
  const std::int64_t sp = std::max(3, round_i32(0.5f * sz));
  const std::int64_t under_title = round_i32(0.3f * sz);
  const float label_gap = float(std::max(10, round_i32(1.6f * sz)));
  const TextRun separator = layout_text(fonts, kChordSeparator, size, TextWeight::Semibold);

  // 1. Measure.
  std::vector<LaidGroup> laid;
  float cw = 0;
  for (const HelpGroup& group : groups) {
    LaidGroup g;
    g.title = layout_text(fonts, group.title, size, TextWeight::Semibold);
    g.width = g.title.width;
    for (const HelpEntry& entry : group.entries) {
      LaidEntry e;
      e.label = layout_text(fonts, entry.label, size, TextWeight::Regular);
      const auto pieces = split_chords(entry.chords);
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        e.pieces.push_back(layout_text(fonts, pieces[i], size, TextWeight::Semibold));
        e.chords_width += e.pieces.back().width + (i + 1 < pieces.size() ? separator.width : 0);
      }
      // Label and chords share a line, so a group needs room for both with label_gap between them,
      // or for its title if that is wider.
      g.width = std::max(g.width, e.label.width + label_gap + e.chords_width);
      g.entries.push_back(std::move(e));
    }
    // The title band, the space under it and one line per entry: at size 15 two entries take 18 +
    // 6 + 5 + 36 = 65.
    g.height = h + 2 * bp + under_title + std::int64_t(g.entries.size()) * h;
    cw = std::max(cw, g.width);  // 2. every column is as wide as the widest group
    laid.push_back(std::move(g));
  }

  // 3. Place top to bottom; a group that would end below the height starts the next column.
  std::int64_t column = 0, used = 0, tallest = 0;
  // The first group keeps y 0 whatever its height. With heights 65 and 83 and a gap of 13, a
  // max_height of 161 holds both in one column, while 160 moves the second to a new one. The
  // panel's own padding is not counted against max_height.
  for (std::size_t i = 0; i < laid.size(); ++i) {
    LaidGroup& g = laid[i];
    if (i > 0) {
      const std::int64_t y = used + group_gap;
      if (y + g.height > max_height) {
        ++column;
        used = 0;
        g.y = 0;
      } else {
        g.y = y;
      }
    }
    g.column = column;
    used = g.y + g.height;
    tallest = std::max(tallest, used);
  }

  // 4. The panel.
  const std::int64_t columns = column + 1;
  const float col_w = cw;
  const std::int64_t width = saturate_to<std::int64_t>(2.0f * float(P) + float(columns) * col_w +
                                                       float((columns - 1) * column_gap));
  const std::int64_t height = 2 * P + tallest;
  HudBitmap b = new_rounded_bitmap(saturate_to<std::uint32_t>(double(width)),
                                   saturate_to<std::uint32_t>(double(height)), colour,
                                   float(round_i32(0.5f * sz)));

  // 5. Draw.
  const float title_radius = float(round_i32(0.25f * sz));
  for (const LaidGroup& g : laid) {
    const float x = float(P) + float(g.column) * (col_w + float(column_gap));
    // The title band reaches sp beyond the column on both sides. That stays inside P and under
    // half of column_gap, so neighbouring bands do not meet.
    fill_rounded_rect(b, saturate_to<std::int32_t>(x - float(sp)), std::int32_t(P + g.y),
                      saturate_to<std::int32_t>(col_w + 2.0f * float(sp)), std::int32_t(h + 2 * bp),
                      title_radius, pal.text, 0.08f);
    draw_text_run(b, g.title, float(x), float(P + g.y + bp) + line->ascent, pal.text, pal.outline,
                  size);
    for (std::size_t k = 0; k < g.entries.size(); ++k) {
      const LaidEntry& e = g.entries[k];
      const float baseline =
          float(P + g.y + h + 2 * bp + under_title + std::int64_t(k) * h) + line->ascent;
      draw_text_run(b, e.label, float(x), baseline, pal.text, pal.outline, size);
      // Chords end at the column's right edge. The steps below must add the same widths that were
      // summed into chords_width, or the last chord would miss that edge.
      float cx = x + col_w - e.chords_width;
      for (std::size_t i = 0; i < e.pieces.size(); ++i) {
        draw_text_run(b, e.pieces[i], cx, baseline, pal.secondary, pal.outline, size);
        cx += e.pieces[i].width;
        if (i + 1 < e.pieces.size()) {
          draw_text_run(b, separator, cx, baseline, pal.muted, pal.outline, size);
          cx += separator.width;
        }
      }
    }
  }
  return b;
}

}  // namespace rk::hud
