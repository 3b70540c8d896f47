/*
 * Turns a description into blocks, a line into styled runs, and a list item into a row on screen.
 * The two parsers are independent: block text keeps its inline marks, and markdown_spans parses
 * them later, when the line is about to be shown. Neither parser rejects input; a mark that does
 * not fit its pattern stays as text or runs to the end of the line. Both return strings of their
 * own, so the source may go away afterwards.
 */
#include "rk-app/overlay/markdown.h"

#include <imgui.h>

#include <algorithm>

#include "rk-ui/panel_text.h"
#include "rk-ui/selectable_rich_text.h"

namespace rk::app {

namespace {

constexpr float kMarkerColumn = 16, kMarkerGap = 7, kListTextSize = 13.5f, kListTextFloor = 40;

// Plain byte comparisons, so UTF-8 bytes that are negative as char do no harm here.
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

ui::Colour code_grey(bool dark) {
  return dark ? ui::Colour::hex(0xA3A3A3) : ui::Colour::hex(0x6B6B6B);
}

}  // namespace

std::vector<MarkdownBlock> parse_markdown_blocks(std::string_view text) {
  std::vector<MarkdownBlock> blocks;
  // Views into the caller's text; they stay valid while the loop shortens its own view of it.
  std::vector<std::string_view> paragraph;
  const auto flush = [&] {
    if (paragraph.empty()) return;
    std::string joined;
    for (std::size_t i = 0; i < paragraph.size(); ++i) {
      if (i) joined += ' ';
      joined += paragraph[i];
    }
    blocks.push_back({MarkdownBlock::Kind::Paragraph, 0, {}, std::move(joined)});
    paragraph.clear();
  };
  while (true) {
    const std::size_t end = text.find('\n');
    // Trimming comes before the tests, so indented marks count and the \r of a CRLF line end is
    // gone.
    const std::string_view line = trim(text.substr(0, end));
    if (line.empty()) {
      flush();
    } else if (const std::size_t hashes = line.find_first_not_of('#');
               hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == ' ') {
      // "## Title" gives hashes = 2 with a space at index 2. A line of hashes alone gives npos,
      // which fails the limit of 6 and leaves it a paragraph.
      flush();
      blocks.push_back({MarkdownBlock::Kind::Heading,
                        std::uint8_t(hashes),
                        {},
                        std::string(trim(line.substr(hashes)))});
    } else if (line.size() >= 2 && (line[0] == '*' || line[0] == '+' || line[0] == '-') &&
               line[1] == ' ') {
      // A lone "- " has been trimmed to "-" and is too short to get here, so it becomes paragraph
      // text.
      flush();
      blocks.push_back({MarkdownBlock::Kind::Bullet, 0, {}, std::string(trim(line.substr(2)))});
    } else if (const std::size_t dot = line.find('.');
               dot != std::string_view::npos && dot > 0 && dot + 1 < line.size() &&
               line[dot + 1] == ' ' && std::all_of(line.begin(), line.begin() + dot, is_digit)) {
      // For "12. Twelfth" dot is 2, the space is at 3 and the text starts at 4. The number stays a
      // string, which keeps "01" as written.
      flush();
      blocks.push_back({MarkdownBlock::Kind::Numbered, 0, std::string(line.substr(0, dot)),
                        std::string(trim(line.substr(dot + 2)))});
    } else {
      paragraph.push_back(line);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  // The last paragraph may have no blank line after it to end it.
  flush();
  return blocks;
}

std::vector<MarkdownSpan> parse_markdown_spans(std::string_view line) {
  std::vector<MarkdownSpan> spans;
  std::string run;
  bool bold = false;
  const auto flush = [&] {
    if (!run.empty()) spans.push_back({std::move(run), bold, false, false});
    // A moved-from string has no specified content, so it is cleared before reuse.
    run.clear();
  };
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '*' && i + 1 < line.size() && line[i + 1] == '*') {
      // The run must be stored before the flip, since flush stamps it with the current bold. This
      // test also has to precede the one for a single star, or both stars would simply be dropped.
      flush();
      bold = !bold;
      i += 2;
    } else if (c == '*' || c == '_') {
      // The run is not split, so "file_name" becomes the single run "filename".
      ++i;
    } else if (c == '`') {
      // The code is copied unparsed, so "a*b" keeps its star. Without a closing mark it extends to
      // the end of the line; an empty pair adds no span but still splits the text around it.
      flush();
      const std::size_t close = line.find('`', i + 1);
      const std::size_t end = close == std::string_view::npos ? line.size() : close;
      if (end > i + 1)
        spans.push_back({std::string(line.substr(i + 1, end - i - 1)), false, true, false});
      i = close == std::string_view::npos ? line.size() : close + 1;
    } else if (c == '[') {
      const std::size_t close = line.find(']', i + 1);
      const bool opens =
          close != std::string_view::npos && close + 1 < line.size() && line[close + 1] == '(';
      const std::size_t paren = opens ? line.find(')', close + 2) : std::string_view::npos;
      if (paren == std::string_view::npos) {
        // Only the bracket is taken as text; what follows is parsed as usual, so marks inside
        // "[...]" still work when it is no link.
        run += c;
        ++i;
        continue;
      }
      flush();
      // The label is copied unparsed and without the bold flag, and the address is dropped. The
      // bold state itself carries on after the link.
      if (close > i + 1)
        spans.push_back({std::string(line.substr(i + 1, close - i - 1)), false, false, true});
      i = paren + 1;
    } else {
      run += c;
      ++i;
    }
  }
  flush();
  return spans;
}

ui::RichText markdown_spans(std::string_view line, float size, bool all_bold,
                            ui::Colour text_colour, bool dark, ui::Colour link_colour,
                            float wrap_width) {
  ui::RichText rich;
  rich.wrap_width = wrap_width;
  for (MarkdownSpan& span : parse_markdown_spans(line)) {
    ui::FontFamily family = ui::FontFamily::Proportional;
    // Code is tested first, so it stays monospace even in an all-bold line.
    if (span.code) {
      family = ui::FontFamily::Monospace;
    } else if (span.bold || all_bold) {
      family = ui::FontFamily::Semibold;
    }
    const ui::Colour colour = span.link ? link_colour : span.code ? code_grey(dark) : text_colour;
    rich.sections.push_back({std::move(span.text), {size, family}, colour});
  }
  return rich;
}

void markdown_row(const ui::Palette& palette, std::string_view marker, std::string_view text,
                  float width) {
  // Taken before anything is drawn, so the text column follows the row's own start, for example
  // 100 + 16 + 7 = 123, and not the window's edge.
  const float left = ImGui::GetCursorScreenPos().x;
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing,
                      ImVec2(kMarkerGap, ImGui::GetStyle().ItemSpacing.y));
  // The marker is a plain label: the body text style in the marker grey.
  ui::label_closure(ui::panel_label(marker, ui::FontId{}, code_grey(palette.dark)))();
  ImGui::SameLine();
  // SameLine returns to the marker's line, but its x depends on the marker's width; the fixed x
  // lines up the text of all rows.
  ImGui::SetCursorScreenPos(
      ImVec2(left + kMarkerColumn + kMarkerGap, ImGui::GetCursorScreenPos().y));
  // The 23 is kMarkerColumn + kMarkerGap and must change with them. Width 300 wraps at 277; width
  // 10 would give -13 and wraps at 40.
  ui::selectable_rich_text("##item",
                           markdown_spans(text, kListTextSize, false, palette.text, palette.dark,
                                          palette.accent, std::max(width - 23, kListTextFloor)));
  ImGui::PopStyleVar();
  // Makes the whole row ImGui's last item, so a caller can read its size.
  ImGui::EndGroup();
}

}  // namespace rk::app
