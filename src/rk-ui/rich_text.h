#pragma once
// Styled text: sections of their own font and colour over one text, laid out in rows that wrap
// at a width, and painted from that layout. The layout is the one place that says where each
// character stands, so painting, hit-testing and a selection's highlight agree glyph for glyph.
//
//   const RichLayout layout = lay_out_rich_text(text);
//   paint_rich_text(list, at, layout);
//   const std::size_t offset = layout_offset_at(layout, pointer - at);
//
// Called inside a GUI pass on its thread (the fonts are the current context's). A layout costs
// a measure of every word; the context keeps them between frames (rich_layout_cache.h).

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "rk-ui/colour.h"
#include "rk-ui/fonts.h"

namespace rk::ui {

struct RichSection {
  std::string text;
  FontId font;
  Colour colour;
  bool operator==(const RichSection&) const = default;
};
struct RichText {
  std::vector<RichSection> sections;
  float wrap_width = 0;
};

// One run of a row: a word or the blanks between words, in its section's font. Offsets count
// bytes of the plain text (the sections' texts joined).
struct RichRun {
  std::size_t begin = 0, end = 0;
  const RichSection* section = nullptr;
  ImFont* font = nullptr;
  float x = 0;  // from the row's left edge
  ImVec2 size{0, 0};
  bool space = false;
};
struct RichRow {
  std::vector<RichRun> runs;
  float y = 0;  // from the layout's top
  float width = 0, height = 0;
};
// Points into the RichText it was made from, which must outlive it.
struct RichLayout {
  std::string plain;  // the text as shown, without styles
  std::vector<RichRow> rows;
  ImVec2 size{0, 0};
};

// Words wrap at the text's width; a word wider than the width is broken between characters.
// Blanks never open a row, and those that end one are dropped.
RichLayout lay_out_rich_text(const RichText& text);

// The glyphs with the layout's top-left corner at `at`, each run at the bottom of its row; rows
// wholly outside the list's clip rectangle are skipped.
void paint_rich_text(ImDrawList* list, ImVec2 at, const RichLayout& layout);

// The character boundary nearest `point` (from the layout's top-left corner): above the first
// row the start, below the last the end; left or right of a row its first or last boundary.
std::size_t layout_offset_at(const RichLayout& layout, ImVec2 point);

// The distance from the run's left edge to the boundary `offset` inside it (clamped to the run).
float run_x_at(const RichLayout& layout, const RichRun& run, std::size_t offset);

}  // namespace rk::ui
