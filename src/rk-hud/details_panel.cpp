/*
 * Turns a list of styled text lines into one rounded panel bitmap. draw_details_panel wraps each
 * input line with wrap_line first, so the height limit counts wrapped lines, not input lines.
 * Lines past the limit are replaced by a summary before anything is laid out, so the panel's width
 * comes from the lines really shown. Wrapping and layout must use the same size and weight, or the
 * measured widths would not match the drawn ones.
 */
#include "rk-hud/details_panel.h"

#include <fmt/format.h>

#include <algorithm>

#include "rk-hud/hud_math.h"
#include "rk-hud/outlined_draw.h"
#include "rk-hud/rounded_rect.h"
#include "rk-platform/utf8_text.h"

namespace rk::hud {

// Greedy: a word joins the current line if the joined text, measured as a whole, still fits;
// otherwise it starts the next line. White-space input gives one empty line, so a blank line keeps
// its height in the panel.
std::vector<std::string> wrap_line(const HudFonts& fonts, std::string_view text, float size,
                                   TextWeight weight, float limit) {
  const auto fits = [&](std::string_view t) {
    return layout_text(fonts, t, size, weight).width <= limit;
  };
  std::vector<std::string> out;
  if (platform::trim_white_space(text).empty()) return {""};
  // A line that fits keeps its own spacing; in a wrapped one, each run of white space becomes one
  // space.
  if (fits(text)) return {std::string(text)};

  std::string current;
  for (const std::string_view word : platform::split_white_space(text)) {
    const std::string joined =
        current.empty() ? std::string(word) : current + " " + std::string(word);
    if (fits(joined)) {
      current = joined;
      continue;
    }
    // The clear below is needed: a moved-from string has unspecified content, and current is read
    // again for the next word.
    if (!current.empty()) out.push_back(std::move(current));
    current.clear();
    if (fits(word)) {
      current = word;
      continue;
    }
    // Broken by characters: a piece grows until it is too wide while holding two or more.
    std::string piece;
    std::size_t piece_chars = 0;
    for (const auto& ch : platform::utf8_chars(word)) {
      const std::size_t before = piece.size();
      piece.append(ch.bytes);
      ++piece_chars;
      // If two characters fit, "abcde" gives "ab" and "cd", and "e" stays in current, where the
      // next word may join it. A single character wider than the limit is kept whole.
      if (piece_chars >= 2 && !fits(piece)) {
        out.push_back(piece.substr(0, before));
        piece.erase(0, before);
        piece_chars = 1;
      }
    }
    current = std::move(piece);
  }
  if (!current.empty()) out.push_back(std::move(current));
  if (out.empty()) out.emplace_back();
  return out;
}

std::optional<HudBitmap> draw_details_panel(const HudFonts& fonts, std::span<const PanelLine> lines,
                                            float size, std::uint32_t pad, std::uint32_t colour,
                                            std::uint32_t max_width, std::int32_t max_height) {
  if (lines.empty()) return std::nullopt;
  const auto line = line_box(fonts, size);
  if (!line) return std::nullopt;
  const HudPalette& pal = fonts.palette;
  const std::int64_t px = round_i32(1.7f * float(pad));
  // Pad 7 gives px 12, so a max_width of 400 leaves 376 for text. The floor of one font size keeps
  // the limit positive when max_width is tiny.
  const float m = std::max(float(std::int64_t{max_width} - 2 * px), size);

  std::vector<PanelLine> out;
  for (const PanelLine& input : lines) {
    for (auto& text : wrap_line(fonts, input.text, size, input.weight, m)) {
      out.push_back({std::move(text), input.weight});
    }
  }
  std::int64_t capacity = (std::int64_t{max_height} - 2 * std::int64_t{pad}) / line->height;
  if (capacity < 3) capacity = 2;
  if (std::int64_t(out.size()) > capacity) {
    // The summary takes one line of the capacity: 9 lines at capacity 5 keep 4 and report 5 more.
    // At the minimum capacity of 2, one text line stays.
    const std::size_t kept = std::size_t(capacity - 1);
    const std::size_t left_out = out.size() - kept;
    out.resize(kept);
    out.push_back({fmt::format("\xE2\x80\xA6 {} more lines", left_out), TextWeight::Regular});
  }

  std::vector<TextRun> runs;
  runs.reserve(out.size());
  float widest = 0;
  for (const PanelLine& l : out) {
    runs.push_back(layout_text(fonts, l.text, size, l.weight));
    widest = std::max(widest, runs.back().width);
  }
  const std::int64_t h = line->height;
  const std::int64_t width = ceil_i32(std::min(widest, m)) + 2 * px;
  const std::int64_t height = std::int64_t(runs.size()) * h + 2 * std::int64_t{pad};
  HudBitmap b = new_rounded_bitmap(saturate_to<std::uint32_t>(double(width)),
                                   saturate_to<std::uint32_t>(double(height)), colour,
                                   float(round_i32(0.5f * size)));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    draw_text_run(b, runs[i], float(px), float(std::int64_t(i) * h + pad) + line->ascent, pal.text,
                  pal.outline, size);
  }
  return b;
}

}  // namespace rk::hud
