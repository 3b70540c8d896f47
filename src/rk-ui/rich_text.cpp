/*
 * Breaks styled sections into rows of runs, where a run is a stretch of blanks or of non-blanks
 * from one section, addressed by byte offsets into the joined plain text. lay_out_rich_text fills
 * the rows greedily and then stacks them; painting and hit testing only read the finished layout.
 * Runs point at the sections of the RichText they were made from, so that object has to outlive
 * the layout with its sections unchanged.
 */
#include "rk-ui/rich_text.h"

#include <algorithm>

#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::ui {

namespace {

// A newline is a blank like the others: it allows a wrap but does not force a new row.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The byte length of the UTF-8 character starting at text[0].
std::size_t char_length(std::string_view text) {
  // Starts at 1 so that loops stepping by this length always advance, even over a stray
  // continuation byte.
  std::size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return n;
}

float advance(const RichRun& run, std::string_view text) {
  return text_size(run.font, run.section->font.size, text).x;
}

}  // namespace

RichLayout lay_out_rich_text(const RichText& rich) {
  UiContext& ui = UiContext::current();
  const float limit = std::max(rich.wrap_width, 1.0f);
  RichLayout layout;
  for (const RichSection& section : rich.sections) layout.plain += section.text;
  std::vector<RichRow>& rows = layout.rows;
  // One row exists from the start, so rows.back() is valid throughout and an empty text still has
  // a row.
  rows.emplace_back();
  const auto place = [&](RichRun run) {
    RichRow& row = rows.back();
    run.x = row.width;
    row.width += run.size.x;
    row.height = std::max(row.height, run.size.y);
    row.runs.push_back(run);
  };
  const auto run_of = [&](std::size_t begin, std::size_t end, const RichSection& section,
                          ImFont* font, bool space) {
    RichRun run{begin, end, &section, font, 0, {0, 0}, space};
    run.size = text_size(font, section.font.size,
                         std::string_view(layout.plain).substr(begin, end - begin));
    return run;
  };
  // Where the current section begins in layout.plain: for the sections "ab " and "cd" the bases
  // are 0 and 3, so the run "cd" covers bytes 3 to 5.
  std::size_t base = 0;
  for (const RichSection& section : rich.sections) {
    ImFont* font = ui.font(section.font);
    const std::string_view text = section.text;
    std::size_t at = 0;
    while (at < text.size()) {
      const bool space = is_space(text[at]);
      std::size_t end = at;
      while (end < text.size() && is_space(text[end]) == space) ++end;
      const RichRun run = run_of(base + at, base + end, section, font, space);
      const std::size_t start = at;
      at = end;
      if (space) {
        // Blanks are not checked against the limit and may run past it; they are removed again if
        // the next word wraps.
        if (!rows.back().runs.empty()) place(run);  // no blank opens a row
        continue;
      }
      // The test is made run by run, so a word whose letters lie in two sections can wrap between
      // them.
      if (rows.back().width + run.size.x <= limit) {
        place(run);
        continue;
      }
      // The word goes to a row of its own, between characters when it is wider than a row.
      RichRow& row = rows.back();
      // Blanks at the wrap are taken off so that the row's width ends at its last word. They stay
      // in layout.plain but belong to no run.
      while (!row.runs.empty() && row.runs.back().space) {
        row.width -= row.runs.back().size.x;
        row.runs.pop_back();
      }
      // A row that is still empty, as for the first word of the text, is used as it is. Adding a
      // row can move the vector's storage, so `row` must not be used after this.
      if (!row.runs.empty()) rows.emplace_back();
      std::string_view word = text.substr(start, end - start);
      std::size_t word_at = start;
      while (!word.empty()) {
        // The piece's width grows character by character, as the toolkit adds advances up.
        std::size_t take = 0;
        float taken = 0;
        while (take < word.size()) {
          const std::size_t next = take + char_length(word.substr(take));
          const float wider =
              taken + text_size(font, section.font.size, word.substr(take, next - take)).x;
          // The first character is taken whatever its width, so each piece shortens the word and
          // the loop ends. With a limit of 25 and characters 10 wide, "abcde" becomes "ab", "cd"
          // and "e".
          if (take > 0 && wider > limit) break;
          take = next;
          taken = wider;
        }
        place(run_of(base + word_at, base + word_at + take, section, font, false));
        word.remove_prefix(take);
        word_at += take;
        if (!word.empty()) rows.emplace_back();
      }
    }
    base += text.size();
  }
  float y = 0;
  for (RichRow& row : rows) {
    // A row without runs gets the line height of the first section's font, so a text of blanks
    // alone still takes up a line. With no sections the height stays 0.
    if (row.height == 0 && !rich.sections.empty()) {
      const RichSection& first = rich.sections.front();
      row.height = text_size(ui.font(first.font), first.font.size, "").y;
    }
    row.y = y;
    y += row.height;
    layout.size.x = std::max(layout.size.x, row.width);
  }
  layout.size.y = y;
  return layout;
}

void paint_rich_text(ImDrawList* list, ImVec2 at, const RichLayout& layout) {
  const std::string_view plain = layout.plain;
  // Only the rows inside the list's clip rectangle are drawn.
  const float clip_top = list->GetClipRectMin().y, clip_bottom = list->GetClipRectMax().y;
  // The positions add up run by run, as the runs' places were found.
  float y = at.y;
  for (const RichRow& row : layout.rows) {
    // Rows run downwards, so the first one below the clip ends the loop, while rows above it still
    // have to add their height to y.
    if (y >= clip_bottom) break;
    if (y + row.height <= clip_top) {
      y += row.height;
      continue;
    }
    float x = at.x;
    for (const RichRun& run : row.runs) {
      if (!run.space) {
        // Runs sit on the bottom of their row: a run 14 high in a row 20 high starts 6 lower.
        // Blanks are not painted but still move x.
        paint_text(list, run.font, run.section->font.size, ImVec2(x, y + row.height - run.size.y),
                   run.section->colour, plain.substr(run.begin, run.end - run.begin));
      }
      x += run.size.x;
    }
    y += row.height;
  }
}

// The result is measured from the run's left edge, so run.x has to be added for a position in the
// layout. Offsets outside the run give 0 or its full width.
float run_x_at(const RichLayout& layout, const RichRun& run, std::size_t offset) {
  offset = std::clamp(offset, run.begin, run.end);
  return advance(run, std::string_view(layout.plain).substr(run.begin, offset - run.begin));
}

// The point is relative to the layout's top-left corner. Above the text gives offset 0, below it
// the end of the text; left or right of a row gives the start of its first run or the end of its
// last.
std::size_t layout_offset_at(const RichLayout& layout, ImVec2 point) {
  if (layout.rows.empty() || point.y < 0) return 0;
  const auto row = std::find_if(layout.rows.begin(), layout.rows.end(),
                                [&](const RichRow& r) { return point.y < r.y + r.height; });
  if (row == layout.rows.end()) return layout.plain.size();
  if (row->runs.empty()) return 0;  // only a text without a word has an empty row
  if (point.x <= 0) return row->runs.front().begin;
  const std::string_view plain = layout.plain;
  for (const RichRun& run : row->runs) {
    if (point.x >= run.x + run.size.x) continue;
    // The boundary before the character under the point, or after it past its middle.
    std::size_t at = run.begin;
    float left = 0;
    // Each prefix is measured from the start of the run. For a character spanning 10 to 20 in the
    // run, a point at 14 gives the offset before it and one at 15 the offset after it.
    while (at < run.end) {
      const std::size_t next = at + char_length(plain.substr(at, run.end - at));
      const float right = advance(run, plain.substr(run.begin, next - run.begin));
      if (point.x < run.x + right) {
        return point.x - run.x < (left + right) / 2 ? at : next;
      }
      left = right;
      at = next;
    }
    return run.end;
  }
  // Right of the last run. After a wrap this lies before the blanks that were taken off the row.
  return row->runs.back().end;
}

}  // namespace rk::ui
