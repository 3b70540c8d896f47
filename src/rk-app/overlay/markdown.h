#pragma once
// The small markdown of AI descriptions. The block level splits a description into headings
// ("#" to "######" and a space), bullet items ("*", "+" or "-" and a space), numbered items
// (digits, ". ") and paragraphs (runs of other lines joined by spaces). The inline level turns
// one line into styled runs: "**" toggles semibold, a single "*" or "_" is dropped, `code` is
// monospace grey, and a [label](address) link shows its label alone in the link colour (it
// cannot be clicked). Both levels run on every frame over the text shown (the Describe page
// shows at most kShownDescriptionBytes of it); the layouts of the lines are kept by the GUI
// context while their text and width stay (rk-ui's rich_layout_cache.h).
//
//   for (const MarkdownBlock& block : parse_markdown_blocks(description)) ...
//   ui::selectable_rich_text("##line", markdown_spans(line, 13.5f, false, palette.text, dark,
//                                                     palette.accent, width));
//
// The parsers are pure; markdown_spans and markdown_row run inside a GUI pass on its thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rk-ui/colour.h"
#include "rk-ui/fonts.h"
#include "rk-ui/palette.h"
#include "rk-ui/rich_text.h"

namespace rk::app {

struct MarkdownBlock {
  enum class Kind : std::uint8_t { Heading, Bullet, Numbered, Paragraph };
  Kind kind = Kind::Paragraph;
  std::uint8_t level = 0;  // Heading: 1..6
  std::string number;      // Numbered: the digits as written
  std::string text;
  bool operator==(const MarkdownBlock&) const = default;
};

std::vector<MarkdownBlock> parse_markdown_blocks(std::string_view text);

struct MarkdownSpan {
  std::string text;
  bool bold = false;
  bool code = false;
  bool link = false;
  bool operator==(const MarkdownSpan&) const = default;
};

// The styled runs of one line, in order; empty runs are left out.
std::vector<MarkdownSpan> parse_markdown_spans(std::string_view line);

// The line's runs as sections at `size`: code in the monospace family in the code grey (#A3A3A3
// dark, #6B6B6B light), bold runs (every run when all_bold) semibold, the rest proportional; the
// text colour everywhere but in links, which take the link colour.
ui::RichText markdown_spans(std::string_view line, float size, bool all_bold,
                            ui::Colour text_colour, bool dark, ui::Colour link_colour,
                            float wrap_width);

// A list item: the marker in a 16-point grey column, 7 points before the item's text at 13.5
// points, which wraps at max(width - 23, 40) and can be selected; both aligned at the top.
void markdown_row(const ui::Palette& palette, std::string_view marker, std::string_view text,
                  float width);

}  // namespace rk::app
