/*
 * Draws the visible part of a folder tree into a bitmap and reports which rectangle belongs to
 * which row. row_window picks the slice of rows; draw_folder_tree turns that slice and the "more"
 * rows into TreeLine records, derives the column widths from them, and then paints line by line.
 * The bitmap's width depends on every shown name and on the largest count, so all text is laid out
 * before the bitmap is made. The hit rectangles are recorded in the same loop that paints, which
 * keeps them in step with the picture.
 */
#include "rk-hud/folder_tree_picture.h"

#include <fmt/format.h>

#include <algorithm>

#include "rk-hud/folder_icons.h"
#include "rk-hud/format_thousands.h"
#include "rk-hud/hud_math.h"
#include "rk-hud/outlined_draw.h"
#include "rk-hud/rounded_rect.h"
#include "rk-hud/svg_icon.h"
#include "rk-hud/text_layout.h"

namespace rk::hud {
namespace {

// One output line, laid out but not yet placed. indent and text_x are relative to the left edge of
// the icon area; a line without a key gets no hit rectangle and no hover highlight.
struct TreeLine {
  std::optional<TreeRowKey> key;
  TextRun name;
  std::optional<TextRun> count;
  const std::optional<HudBitmap>* icon = nullptr;  // none for the ellipsis row
  std::int64_t indent = 0;
  std::int64_t text_x = 0;
  bool current = false;
  std::uint32_t colour = 0;
};

// Owns the icons that the lines point to, so it has to outlive them. An icon that could not be
// rasterized is an empty optional.
struct TreeIcons {
  std::optional<HudBitmap> closed, open, parent, up, down;
};

// Which rows are shown: [start, end), with the counts left out above and below.
struct RowWindow {
  std::size_t start = 0, end = 0, above = 0, below = 0;
};

// Expects cap of at least 3, so that v is at least 1. With 20 rows, cap 8 and the current row at
// 10, v is 6 and the window is [7, 13), leaving out 7 above and 7 below. Scroll 1 moves it a whole
// window on to [13, 19), leaving out 13 and 1.
RowWindow row_window(std::span<const TreeRow> rows, std::int64_t cap, std::int32_t scroll) {
  const auto n = std::int64_t(rows.size());
  if (n <= cap) return {0, rows.size(), 0, 0};
  const std::int64_t v = cap - 2;  // two lines stay for the "more" lines
  // Without a current row the window centres on the first row, which means it starts at the top.
  std::int64_t cur = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    if (rows[std::size_t(i)].current) {
      cur = i;
      break;
    }
  }
  const std::int64_t last = n - v;
  const std::int64_t centre = std::min(std::max<std::int64_t>(cur - v / 2, 0), last);
  // Clamped again after scrolling, so a scroll value past either end shows the first or last full
  // window.
  const std::int64_t start = std::clamp(centre + std::int64_t{scroll} * v, std::int64_t{0}, last);
  const std::int64_t end = start + v;
  return {std::size_t(start), std::size_t(end), std::size_t(start), std::size_t(n - end)};
}

}  // namespace

std::optional<FolderTreePicture> draw_folder_tree(const HudFonts& fonts,
                                                  std::span<const TreeRow> rows,
                                                  const FolderTreeStyle& style) {
  if (rows.empty()) return std::nullopt;
  const float size = style.size;
  const float sz = size;
  const float cs = std::max(6.0f, 0.72f * size);
  const auto line = line_box(fonts, size);
  const auto count_line = line_box(fonts, cs);
  if (!line || !count_line) return std::nullopt;
  const HudPalette& pal = fonts.palette;
  const std::int64_t pad = style.pad;

  // 1-3. Row height, capacity and the window.
  const std::int64_t rh = line->height;
  const std::int64_t f = (std::int64_t{style.max_height} - 2 * pad) / rh;
  // Three lines at least, whatever the height: one row between two "more" lines.
  const std::int64_t cap = f >= 4 ? f : 3;
  const RowWindow window = row_window(rows, cap, style.scroll);

  // 4-5. Sizes and icons.
  const std::uint32_t ih = std::max<std::uint32_t>(1, round_u32(0.85f * sz));
  const std::int64_t g1 = std::max(3, round_i32(0.4f * sz));
  const std::int64_t indent_step = round_i32(1.15f * sz);
  const float name_limit = 16 * size;
  TreeIcons icons{rasterize_svg_icon(folder_icons::kClosedFolder, ih, pal.text),
                  rasterize_svg_icon(folder_icons::kOpenFolder, ih, pal.text),
                  rasterize_svg_icon(folder_icons::kParentFolder, ih, pal.text),
                  rasterize_svg_icon(folder_icons::kCaretUp, ih, pal.secondary),
                  rasterize_svg_icon(folder_icons::kCaretDown, ih, pal.secondary)};
  // The icon column is as wide as the widest folder icon. Icons are right-aligned in it, so names
  // start at the same distance from their icons even when icon widths differ.
  std::int64_t ic = 0;
  for (const auto* icon : {&icons.closed, &icons.open, &icons.parent}) {
    if (*icon) ic = std::max<std::int64_t>(ic, (*icon)->width);
  }

  // 6. The lines.
  std::vector<TreeLine> lines;
  const auto push_more_row = [&](std::size_t left_out, const std::optional<HudBitmap>& caret,
                                 TreeRowKind kind) {
    TreeLine l;
    // The index stays 0 because key comparison ignores it for "more" lines.
    l.key = TreeRowKey{kind, 0};
    l.name = layout_text(fonts, fmt::format("{} more", left_out), size, TextWeight::Regular);
    // Points into icons rather than copying the bitmap.
    l.icon = &caret;
    l.text_x = g1 + ic;
    l.colour = pal.secondary;
    lines.push_back(std::move(l));
  };
  if (window.above > 0) push_more_row(window.above, icons.up, TreeRowKind::MoreAbove);
  for (std::size_t i = window.start; i < window.end; ++i) {
    const TreeRow& row = rows[i];
    const TextWeight weight = row.current ? TextWeight::Semibold : TextWeight::Regular;
    TreeLine l;
    // A name is fitted to 16 font sizes, 240 pixels at size 15, so one long folder name cannot
    // stretch the panel.
    l.name = layout_text(fonts, fit_text(fonts, row.label, size, weight, name_limit, false), size,
                         weight);
    l.text_x = g1 + std::int64_t{row.depth} * indent_step + ic;
    l.current = row.current;
    if (row.ellipsis) {
      l.colour = pal.secondary;
    } else {
      l.icon = row.parent ? &icons.parent : row.expanded ? &icons.open : &icons.closed;
      l.indent = std::int64_t{row.depth} * indent_step;
      l.colour = pal.text;
      // i counts in the caller's whole list, not in the window, so a hit can be looked up in rows
      // directly.
      l.key = TreeRowKey{TreeRowKind::Row, i};
      if (row.count) {
        l.count = layout_text(fonts, format_thousands(*row.count), cs, TextWeight::Regular);
      }
    }
    lines.push_back(std::move(l));
  }
  if (window.below > 0) push_more_row(window.below, icons.down, TreeRowKind::MoreBelow);
  std::int64_t cw = 0;
  for (const TreeLine& l : lines)
    cw = std::max<std::int64_t>(cw, l.text_x + ceil_i32(l.name.width));

  // 7. The count column, sized over the whole list so that columns line up when scrolling.
  std::optional<std::uint64_t> largest;
  for (const auto& row : rows) {
    if (row.count) largest = std::max(largest.value_or(0), *row.count);
  }
  std::int64_t cwd = 0;
  if (largest) {
    // "9,999" sets a minimum, so the column keeps its width while all counts are narrower than
    // that.
    const float w =
        std::max(layout_text(fonts, format_thousands(*largest), cs, TextWeight::Regular).width,
                 layout_text(fonts, "9,999", cs, TextWeight::Regular).width);
    cwd = ceil_i32(w);
  }
  const float csd = cs;
  const std::int64_t cp = std::max(2, round_i32(0.45f * csd));
  const std::int64_t cg = std::max(3, round_i32(0.5f * csd));
  const std::int64_t chh = round_i32(1.25f * csd);
  // At most one of m and trailing is non-zero: capsules take their room left of the icons, the
  // column takes it at the right edge. Without counts both are 0. At size 15, cg and cp are both
  // 5, so m is 15 + cwd.
  const std::int64_t m = !style.trailing_counts && cwd > 0 ? cg + 2 * cp + cwd : 0;
  const std::int64_t trailing = style.trailing_counts && cwd > 0 ? cwd + 2 * cg : 0;

  // 8. The picture.
  const std::int64_t hm = round_i32(1.7f * float(pad));
  const std::int64_t width = cw + 2 * hm + m + trailing;
  const std::int64_t height = std::int64_t(lines.size()) * rh + 2 * pad;
  FolderTreePicture out{new_rounded_bitmap(saturate_to<std::uint32_t>(double(width)),
                                           saturate_to<std::uint32_t>(double(height)), style.colour,
                                           float(round_i32(0.5f * sz))),
                        {}};
  HudBitmap& b = out.bitmap;
  const std::int64_t bx = hm + m;
  const std::int32_t hx = round_i32(0.35f * sz);
  const float highlight_radius = float(round_i32(0.25f * sz));
  const auto highlight = [&](std::int64_t y, float opacity) {
    fill_rounded_rect(b, hx, std::int32_t(y), std::int32_t(width - 2 * hx), std::int32_t(rh),
                      highlight_radius, pal.text, opacity);
  };

  // 9. Each line.
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const TreeLine& l = lines[k];
    const std::int64_t y = pad + std::int64_t(k) * rh;
    if (l.key) {
      out.hit_rects.push_back({*l.key, 0, std::int32_t(std::max<std::int64_t>(0, y)),
                               std::int32_t(width), std::int32_t(rh)});
      if (style.hovered && *style.hovered == *l.key) highlight(y, 0.1f);
    }
    // Painted over the hover highlight, so a row that is both hovered and current shows the two
    // blended in this order.
    if (l.current) highlight(y, 0.14f);
    if (l.icon) {
      // A missing bitmap skips just the icon; the count below is still drawn, since it depends on
      // the pointer alone.
      if (const auto& icon = *l.icon) {
        draw_icon(b, *icon, std::int32_t(bx + l.indent + ic - icon->width),
                  std::int32_t(y + (rh - std::int64_t{icon->height}) / 2), pal.outline, size);
      }
      if (l.count) {
        if (style.trailing_counts) {
          draw_text_run(b, *l.count, float(width - hm) - l.count->width,
                        float(y) + (float(rh) - cs) * 0.5f + count_line->ascent, pal.secondary,
                        pal.outline, cs);
        } else {
          const std::int64_t chip_w = ceil_i32(l.count->width) + 2 * cp;
          // The capsule fits its own number and ends cg left of the row's icon column, so it moves
          // right with the indent. At indent 0 the widest count's capsule starts at hm, the
          // panel's side margin.
          const std::int64_t chip_x = bx + l.indent - cg - chip_w;
          const std::int64_t chip_y = y + (rh - chh) / 2;
          fill_rounded_rect(b, std::int32_t(chip_x), std::int32_t(chip_y), std::int32_t(chip_w),
                            std::int32_t(chh), float(chh) / 2, pal.outline, 0.85f);
          draw_text_run(b, *l.count, float(chip_x + cp),
                        float(chip_y) + (float(chh) - cs) * 0.5f + count_line->ascent, pal.text,
                        pal.outline, cs);
        }
      }
    }
    draw_text_run(b, l.name, float(bx + l.text_x), float(y) + line->ascent, l.colour, pal.outline,
                  size);
  }
  return out;
}

}  // namespace rk::hud
