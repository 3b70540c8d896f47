#include "rk-app/overlay/markdown.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "rk-ui/panel_text.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/widget_support.h"

namespace rk::app {

namespace {

constexpr float kMarkerColumn = 16, kMarkerGap = 7, kListTextSize = 13.5f, kListTextFloor = 40;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

ui::Colour code_grey(bool dark) { return dark ? ui::Colour::hex(0xA3A3A3) : ui::Colour::hex(0x6B6B6B); }

// One run of a rich text's row: a word or the white space between words, in its section's font.
struct Piece {
  std::string_view text;
  const RichSection* section = nullptr;
  ImFont* font = nullptr;
  ImVec2 size{0, 0};
  bool space = false;
};

struct Row {
  std::vector<Piece> pieces;
  float width = 0, height = 0;
};

Piece measured(std::string_view text, const RichSection& section, ImFont* font, bool space) {
  return {text, &section, font, ui::text_size(font, section.font.size, text), space};
}

// The byte length of the UTF-8 character starting at text[0].
std::size_t char_length(std::string_view text) {
  std::size_t n = 1;
  while (n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) ++n;
  return n;
}

std::vector<Row> wrap_rows(const RichText& rich) {
  ui::UiContext& ui = ui::UiContext::current();
  const float limit = std::max(rich.wrap_width, 1.0f);
  std::vector<Row> rows(1);
  const auto place = [&](const Piece& piece) {
    Row& row = rows.back();
    row.pieces.push_back(piece);
    row.width += piece.size.x;
    row.height = std::max(row.height, piece.size.y);
  };
  const auto new_row = [&] { rows.emplace_back(); };
  for (const RichSection& section : rich.sections) {
    ImFont* font = ui.font(section.font);
    std::string_view rest = section.text;
    while (!rest.empty()) {
      const bool space = is_space(rest.front());
      std::size_t n = 0;
      while (n < rest.size() && is_space(rest[n]) == space) ++n;
      const std::string_view token = rest.substr(0, n);
      rest.remove_prefix(n);
      Piece piece = measured(token, section, font, space);
      if (space) {
        if (!rows.back().pieces.empty()) place(piece);  // no white space opens a row
        continue;
      }
      if (rows.back().width + piece.size.x <= limit) {
        place(piece);
        continue;
      }
      // The word goes to a row of its own, between characters when it is wider than a row.
      Row& row = rows.back();
      while (!row.pieces.empty() && row.pieces.back().space) {
        row.width -= row.pieces.back().size.x;
        row.pieces.pop_back();
      }
      if (!row.pieces.empty()) new_row();
      std::string_view word = token;
      while (!word.empty()) {
        std::size_t take = 0;
        while (take < word.size()) {
          const std::size_t next = take + char_length(word.substr(take));
          if (take > 0 && ui::text_size(font, section.font.size, word.substr(0, next)).x > limit) {
            break;
          }
          take = next;
        }
        place(measured(word.substr(0, take), section, font, false));
        word.remove_prefix(take);
        if (!word.empty()) new_row();
      }
    }
  }
  for (Row& row : rows) {
    if (row.height == 0 && !rich.sections.empty()) {
      const RichSection& first = rich.sections.front();
      row.height = ui::text_size(ui.font(first.font), first.font.size, "").y;
    }
  }
  return rows;
}

}  // namespace

std::vector<MarkdownBlock> parse_markdown_blocks(std::string_view text) {
  std::vector<MarkdownBlock> blocks;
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
    const std::string_view line = trim(text.substr(0, end));
    if (line.empty()) {
      flush();
    } else if (const std::size_t hashes = line.find_first_not_of('#');
               hashes >= 1 && hashes <= 6 && hashes < line.size() && line[hashes] == ' ') {
      flush();
      blocks.push_back({MarkdownBlock::Kind::Heading, std::uint8_t(hashes), {},
                        std::string(trim(line.substr(hashes)))});
    } else if (line.size() >= 2 && (line[0] == '*' || line[0] == '+' || line[0] == '-') &&
               line[1] == ' ') {
      flush();
      blocks.push_back({MarkdownBlock::Kind::Bullet, 0, {}, std::string(trim(line.substr(2)))});
    } else if (const std::size_t dot = line.find('.');
               dot != std::string_view::npos && dot > 0 && dot + 1 < line.size() &&
               line[dot + 1] == ' ' && std::all_of(line.begin(), line.begin() + dot, is_digit)) {
      flush();
      blocks.push_back({MarkdownBlock::Kind::Numbered, 0, std::string(line.substr(0, dot)),
                        std::string(trim(line.substr(dot + 2)))});
    } else {
      paragraph.push_back(line);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  flush();
  return blocks;
}

std::vector<MarkdownSpan> parse_markdown_spans(std::string_view line) {
  std::vector<MarkdownSpan> spans;
  std::string run;
  bool bold = false;
  const auto flush = [&] {
    if (!run.empty()) spans.push_back({std::move(run), bold, false, false});
    run.clear();
  };
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == '*' && i + 1 < line.size() && line[i + 1] == '*') {
      flush();
      bold = !bold;
      i += 2;
    } else if (c == '*' || c == '_') {
      ++i;
    } else if (c == '`') {
      flush();
      const std::size_t close = line.find('`', i + 1);
      const std::size_t end = close == std::string_view::npos ? line.size() : close;
      if (end > i + 1) spans.push_back({std::string(line.substr(i + 1, end - i - 1)), false, true, false});
      i = close == std::string_view::npos ? line.size() : close + 1;
    } else if (c == '[') {
      const std::size_t close = line.find(']', i + 1);
      const bool opens = close != std::string_view::npos && close + 1 < line.size() &&
                         line[close + 1] == '(';
      const std::size_t paren = opens ? line.find(')', close + 2) : std::string_view::npos;
      if (paren == std::string_view::npos) {
        run += c;
        ++i;
        continue;
      }
      flush();
      if (close > i + 1) spans.push_back({std::string(line.substr(i + 1, close - i - 1)), false, false, true});
      i = paren + 1;
    } else {
      run += c;
      ++i;
    }
  }
  flush();
  return spans;
}

RichText markdown_spans(std::string_view line, float size, bool all_bold, ui::Colour text_colour,
                        bool dark, ui::Colour link_colour, float wrap_width) {
  RichText rich;
  rich.wrap_width = wrap_width;
  for (MarkdownSpan& span : parse_markdown_spans(line)) {
    ui::FontFamily family = ui::FontFamily::Proportional;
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

void rich_label(const RichText& text) {
  const std::vector<Row> rows = wrap_rows(text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  float width = 0, height = 0;
  for (const Row& row : rows) {
    width = std::max(width, row.width);
    height += row.height;
  }
  const ImRect rect(at, ImVec2(at.x + width, at.y + height));
  ImGui::ItemSize(rect.GetSize());
  if (!ImGui::ItemAdd(rect, 0)) return;
  ImDrawList* list = ImGui::GetWindowDrawList();
  float y = at.y;
  for (const Row& row : rows) {
    float x = at.x;
    for (const Piece& piece : row.pieces) {
      // Runs of one row share its baseline area: each sits at the bottom of the row.
      if (!piece.space) {
        ui::paint_text(list, piece.font, piece.section->font.size,
                       ImVec2(x, y + row.height - piece.size.y), piece.section->colour, piece.text);
      }
      x += piece.size.x;
    }
    y += row.height;
  }
}

void markdown_row(const ui::Palette& palette, std::string_view marker, std::string_view text,
                  float width) {
  const float left = ImGui::GetCursorScreenPos().x;
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(kMarkerGap, ImGui::GetStyle().ItemSpacing.y));
  // The marker is a plain label: the body text style in the marker grey.
  ui::label_closure(ui::panel_label(marker, ui::FontId{}, code_grey(palette.dark)))();
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(left + kMarkerColumn + kMarkerGap, ImGui::GetCursorScreenPos().y));
  rich_label(markdown_spans(text, kListTextSize, false, palette.text, palette.dark, palette.accent,
                            std::max(width - 23, kListTextFloor)));
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

}  // namespace rk::app
