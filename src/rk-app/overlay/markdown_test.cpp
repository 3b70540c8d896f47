// The description's markdown: the block cases (headings, bullets, numbered items, paragraphs)
// and the inline cases (bold, dropped single markers, code, links as text) as tables, the
// styling of the runs, and the list row's columns.
#include "rk-app/overlay/markdown.h"

#include <gtest/gtest.h>

#include "rk-app/overlay/overlay_test_gui.h"
#include "rk-ui/selectable_rich_text.h"

namespace rk::app {
namespace {

using Kind = MarkdownBlock::Kind;

// These helpers fill each field, because the comparison covers the level and the number as well as
// the text.
MarkdownBlock heading(std::uint8_t level, std::string text) {
  return {Kind::Heading, level, {}, std::move(text)};
}
MarkdownBlock bullet(std::string text) { return {Kind::Bullet, 0, {}, std::move(text)}; }
MarkdownBlock numbered(std::string number, std::string text) {
  return {Kind::Numbered, 0, std::move(number), std::move(text)};
}
MarkdownBlock paragraph(std::string text) { return {Kind::Paragraph, 0, {}, std::move(text)}; }

TEST(MarkdownBlocks, TheCasesOfALine) {
  struct Case {
    const char* text;
    std::vector<MarkdownBlock> blocks;
  };
  // The near misses matter as much as the hits: seven hashes, a mark without its space, "1.5" with
  // a digit after the dot and "3." with nothing after it all have to stay paragraphs. "intro\n-
  // item\nafter" shows that an item ends the paragraph before it without a blank line and does not
  // swallow the line after it.
  const Case cases[] = {
      {"## Title", {heading(2, "Title")}},
      {"# One", {heading(1, "One")}},
      {"###### Six  ", {heading(6, "Six")}},
      {"####### Seven", {paragraph("####### Seven")}},
      {"##NoSpace", {paragraph("##NoSpace")}},
      {"- dash", {bullet("dash")}},
      {"* star", {bullet("star")}},
      {"+ plus", {bullet("plus")}},
      {"-dash", {paragraph("-dash")}},
      {"**Bold** start", {paragraph("**Bold** start")}},
      {"12. Twelfth", {numbered("12", "Twelfth")}},
      {"01. Leading zero", {numbered("01", "Leading zero")}},
      {"1.5 litres", {paragraph("1.5 litres")}},
      {"3.", {paragraph("3.")}},
      {"2024", {paragraph("2024")}},
      {"a. letter", {paragraph("a. letter")}},
      {"one\ntwo\nthree", {paragraph("one two three")}},
      {"one\n\ntwo", {paragraph("one"), paragraph("two")}},
      {"  padded  \n\n\n", {paragraph("padded")}},
      {"intro\n- item\nafter", {paragraph("intro"), bullet("item"), paragraph("after")}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_markdown_blocks(c.text), c.blocks) << c.text;
}

// As with the blocks, all three flags are spelled out, so a run that is wrongly bold fails even
// when its text is right.
MarkdownSpan plain(std::string text) { return {std::move(text), false, false, false}; }
MarkdownSpan bold(std::string text) { return {std::move(text), true, false, false}; }
MarkdownSpan code(std::string text) { return {std::move(text), false, true, false}; }
MarkdownSpan link(std::string text) { return {std::move(text), false, false, true}; }

TEST(MarkdownSpans, TheInlineCases) {
  struct Case {
    const char* line;
    std::vector<MarkdownSpan> spans;
  };
  // Some results are easy to break. "empty `` code" stays two plain runs, because the empty code
  // run still splits the text. "[gap] (u)" is no link, since the parenthesis must follow the
  // bracket directly. In "**[bold link](u)** after" the link is not marked bold, and the closing
  // stars still end the bold, so " after" is plain.
  const Case cases[] = {
      {"a **word** here", {plain("a "), bold("word"), plain(" here")}},
      {"never **closed", {plain("never "), bold("closed")}},
      {"**Bed Design**: low", {bold("Bed Design"), plain(": low")}},
      {"file_name.jpg", {plain("filename.jpg")}},
      {"2 * 3 * 4", {plain("2  3  4")}},
      {"*lean*", {plain("lean")}},
      {"`a*b`", {code("a*b")}},
      {"run `open", {plain("run "), code("open")}},
      {"empty `` code", {plain("empty "), plain(" code")}},
      {"see [the docs](https://x.org/a) now", {plain("see "), link("the docs"), plain(" now")}},
      {"[**raw**](u)", {link("**raw**")}},
      {"[gap] (u)", {plain("[gap] (u)")}},
      {"[open](u", {plain("[open](u")}},
      {"[no close", {plain("[no close")}},
      {"**[bold link](u)** after", {link("bold link"), plain(" after")}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_markdown_spans(c.line), c.spans) << c.line;
}

TEST(MarkdownSpans, RunsBecomeSectionsOfTheirFamilyAndColour) {
  const ui::Colour text = ui::Colour::hex(0xEEEEEE), accent = ui::Colour::hex(0xFF4915);
  const ui::RichText rich =
      markdown_spans("a **b** `c` [d](e)", 13.5f, false, text, true, accent, 200);
  using F = ui::FontFamily;
  // The spaces between the marked runs are sections of their own, so the words do not run
  // together.
  const std::vector<ui::RichSection> expected = {
      {"a ", {13.5f, F::Proportional}, text},
      {"b", {13.5f, F::Semibold}, text},
      {" ", {13.5f, F::Proportional}, text},
      {"c", {13.5f, F::Monospace}, ui::Colour::hex(0xA3A3A3)},
      {" ", {13.5f, F::Proportional}, text},
      {"d", {13.5f, F::Proportional}, accent},
  };
  EXPECT_EQ(rich.sections, expected);
  EXPECT_EQ(rich.wrap_width, 200);
  // All bold: every run but code is semibold; the light theme's code grey.
  const ui::RichText heading = markdown_spans("x `y`", 18, true, text, false, accent, 100);
  ASSERT_EQ(heading.sections.size(), 2u);
  EXPECT_EQ(heading.sections[0].font, (ui::FontId{18, F::Semibold}));
  // The monospace family wins over all_bold.
  EXPECT_EQ(heading.sections[1].font, (ui::FontId{18, F::Monospace}));
  EXPECT_EQ(heading.sections[1].colour, ui::Colour::hex(0x6B6B6B));
}

TEST(MarkdownRow, TheTextStarts23PointsInAndNeverWrapsNarrowerThanFortyPoints) {
  testing::OverlayGui gui;
  const ui::Palette palette = ui::palette(true);
  // Runs three passes and keeps the last size, by which time the window's layout has settled.
  const auto row_size = [&](float width) {
    ImVec2 size;
    for (int i = 0; i < 3; ++i) {
      gui.pass([&] {
        ImGui::Begin("probe");
        markdown_row(palette, "\u2022", "ab cd ef", width);
        // The row ends as an ImGui group, so this is the size of marker and text together.
        size = ImGui::GetItemRectSize();
        ImGui::End();
      });
    }
    return size;
  };
  const ImVec2 wide = row_size(300);
  const ImVec2 narrow = row_size(10);
  // Wide: one row. At 10 points the text still wraps at 40, two short words a row, so its
  // words are never broken between characters.
  EXPECT_LT(narrow.y, 2.5f * wide.y);
  // More than 1.5 and less than 2.5 times the one-line height means exactly two lines.
  EXPECT_GT(narrow.y, 1.5f * wide.y);
  // Marker column, gap and the 40-point floor, with half a point allowed for rounding.
  EXPECT_LE(narrow.x, 16 + 7 + 40 + 0.5f);
  // The text starts 23 points after the row's left edge, wherever the row begins.
  ImVec2 text;
  // The same text is measured without a marker. It wraps at 300 here and at 277 in the row, but it
  // fits on one line in both, so the widths can be compared.
  for (int i = 0; i < 3; ++i) {
    gui.pass([&] {
      ImGui::Begin("probe");
      ui::selectable_rich_text("##text", markdown_spans("ab cd ef", 13.5f, false, palette.text,
                                                        true, palette.accent, 300));
      text = ImGui::GetItemRectSize();
      ImGui::End();
    });
  }
  EXPECT_FLOAT_EQ(wide.x, 23 + text.x);
  // The indent moves the row's start by 30 points, which would show up if the text column were
  // counted from the window's edge. The marker is now "1." and no longer the bullet, so the equal
  // result also shows that the column does not depend on the marker's width.
  float indented = 0;
  for (int i = 0; i < 3; ++i) {
    gui.pass([&] {
      ImGui::Begin("probe");
      ImGui::Indent(30);
      const float left = ImGui::GetCursorScreenPos().x;
      markdown_row(palette, "1.", "ab cd ef", 300);
      indented = ImGui::GetItemRectMax().x - left;
      ImGui::End();
    });
  }
  EXPECT_FLOAT_EQ(indented, 23 + text.x);
}

}  // namespace
}  // namespace rk::app
