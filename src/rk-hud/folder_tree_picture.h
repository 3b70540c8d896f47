#pragma once
// The folder tree panel's picture: the rows of the folder tree model, each with its icon,
// indentation and image count, a window of rows around the current folder when they do not all
// fit ("{} more" lines above and below), and the rectangles of the rows that react to the mouse.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rk-hud/hud_bitmap.h"
#include "rk-hud/hud_fonts.h"

namespace rk::hud {

// One row of the folder tree model as the picture reads it.
struct TreeRow {
  std::optional<std::uint64_t> count;  // images in the folder, absent until counted
  std::string label;                   // the folder's name
  std::uint32_t depth = 0;             // nesting level, 0 for the root
  bool expanded = false;               // on the way to the current folder: the open icon
  bool current = false;                // the folder being viewed
  bool ellipsis = false;               // the "…" row standing for skipped ancestors
  bool parent = false;                 // the folder above the tree's root
};

enum class TreeRowKind : std::uint8_t { Row, MoreAbove, MoreBelow };

// Which line a rectangle belongs to: a folder row (index into the row list) or a "more" line.
struct TreeRowKey {
  TreeRowKind kind = TreeRowKind::Row;
  std::uint64_t index = 0;  // Row only
  bool operator==(const TreeRowKey& o) const {
    return kind == o.kind && (kind != TreeRowKind::Row || index == o.index);
  }
};

struct TreeHitRect {
  TreeRowKey key;
  std::int32_t x = 0;  // always 0
  std::int32_t y = 0;
  std::int32_t width = 0;   // the picture's width
  std::int32_t height = 0;  // the row height
};

struct FolderTreePicture {
  HudBitmap bitmap;
  std::vector<TreeHitRect> hit_rects;  // top to bottom
};

struct FolderTreeStyle {
  float size = 15;  // pixel size of the names
  std::uint32_t pad = 7;
  std::uint32_t colour = 0;  // RGBA background
  std::int32_t max_height = 0;
  std::int32_t scroll = 0;  // in pages of the row window
  std::optional<TreeRowKey> hovered;
  bool trailing_counts = false;  // counts in a right-hand column instead of capsules
};

// Nothing for an empty row list or when the regular face has no line metrics.
std::optional<FolderTreePicture> draw_folder_tree(const HudFonts& fonts,
                                                  std::span<const TreeRow> rows,
                                                  const FolderTreeStyle& style);

}  // namespace rk::hud
