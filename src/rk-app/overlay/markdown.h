#pragma once
// The small markdown of AI descriptions. The block level splits a description into headings
// ("#" to "######" and a space), bullet items ("*", "+" or "-" and a space), numbered items
// (digits, ". ") and paragraphs (runs of other lines joined by spaces). The inline level turns
// one line into styled runs: "**" toggles semibold, a single "*" or "_" is dropped, `code` is
// monospace grey, and a [label](address) link shows its label alone in the link colour (it
// cannot be clicked). Nothing is cached: both levels run on every frame over the text shown.
//
//   for (const MarkdownBlock& block : parse_markdown_blocks(description)) ...
//   rich_label(markdown_spans(line, 13.5f, false, palette.text, dark, palette.accent, width));
//
// The parsers are pure; rich_label and markdown_row draw inside a GUI pass on its thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rk-ui/colour.h"
#include "rk-ui/fonts.h"
#include "rk-ui/palette.h"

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

// A text in sections of their own font and colour, wrapping at a width.
struct RichSection {
  std::string text;
  ui::FontId font;
  ui::Colour colour;
  bool operator==(const RichSection&) const = default;
};
struct RichText {
  std::vector<RichSection> sections;
  float wrap_width = 0;
};

// The line's runs as sections at `size`: code in the monospace family in the code grey (#A3A3A3
// dark, #6B6B6B light), bold runs (every run when all_bold) semibold, the rest proportional; the
// text colour everywhere but in links, which take the link colour.
RichText markdown_spans(std::string_view line, float size, bool all_bold, ui::Colour text_colour,
                        bool dark, ui::Colour link_colour, float wrap_width);

// The rich text as one item at the layout's cursor, its words wrapped at its width (a word wider
// than the width is broken between characters).
void rich_label(const RichText& text);

// A list item: the marker in a 16-point grey column, 7 points before the item's text at 13.5
// points, which wraps at max(width - 23, 40); both aligned at the top.
void markdown_row(const ui::Palette& palette, std::string_view marker, std::string_view text,
                  float width);

}  // namespace rk::app
