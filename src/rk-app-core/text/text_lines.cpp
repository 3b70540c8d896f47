/*
 * Turns recognised words and lines into text blocks in four steps that share no state. A line gets
 * its box from its words, the lines are trimmed and sorted, neighbours are joined by their
 * vertical gap, and the blocks are tidied. Grouping compares each line only with the one before
 * it, so it needs the sorted order.
 */
#include "rk-app-core/text/text_lines.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include "rk-platform/utf8_text.h"

namespace rk::app {
namespace {

// A key whose signed order is the IEEE 754 total order of floats (-0 before +0, NaNs at the
// ends by sign).
std::int32_t total_order_key(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  // Negative floats grow in magnitude as their bits grow, so all bits but the sign are flipped: -0
  // becomes -1, just below the 0 of +0.
  return bits < 0 ? bits ^ std::numeric_limits<std::int32_t>::max() : bits;
}

float side(std::uint32_t pixels) { return pixels == 0 ? 1.0f : static_cast<float>(pixels); }

}  // namespace

RecognizedLine recognized_line(std::string text, std::span<const rk::platform::OcrRect> words,
                               std::uint32_t bitmap_width, std::uint32_t bitmap_height) {
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr float kLowest = std::numeric_limits<float>::lowest();
  // The bounds start inverted, so without a usable coordinate on an axis min stays above max and
  // the box below keeps its zeros.
  float min_x = kMax, min_y = kMax, max_x = kLowest, max_y = kLowest;
  // fmin / fmax keep the other value when one is NaN.
  for (const rk::platform::OcrRect& word : words) {
    min_x = std::fmin(min_x, word.x);
    min_y = std::fmin(min_y, word.y);
    max_x = std::fmax(max_x, word.x + word.width);
    max_y = std::fmax(max_y, word.y + word.height);
  }
  RecognizedLine line{std::move(text)};
  if (min_y <= max_y && min_x <= max_x) {
    const float w = side(bitmap_width), h = side(bitmap_height);
    line.left = min_x / w;
    line.top = min_y / h;
    line.width = (max_x - min_x) / w;
    line.height = (max_y - min_y) / h;
  }
  return line;
}

std::vector<RecognizedLine> reading_order(std::vector<RecognizedLine> lines) {
  std::vector<RecognizedLine> kept;
  kept.reserve(lines.size());
  for (RecognizedLine& line : lines) {
    const std::string_view trimmed = rk::platform::trim_white_space(line.text);
    if (trimmed.empty()) continue;
    // The trimmed view points into line.text, so a new string is built before the old one is
    // replaced.
    line.text = std::string(trimmed);
    kept.push_back(std::move(line));
  }
  std::ranges::stable_sort(kept, [](const RecognizedLine& a, const RecognizedLine& b) {
    // Integer keys order NaNs too; a plain float comparison would break the strict weak ordering
    // the sort requires.
    const std::int32_t a_top = total_order_key(a.top), b_top = total_order_key(b.top);
    if (a_top != b_top) return a_top < b_top;
    return total_order_key(a.left) < total_order_key(b.left);
  });
  return kept;
}

std::vector<std::string> group_text_blocks(const std::vector<RecognizedLine>& lines) {
  std::vector<std::string> blocks;
  std::string block;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const RecognizedLine& line = lines[i];
    if (i > 0) {
      const RecognizedLine& previous = lines[i - 1];
      const float gap = line.top - (previous.top + previous.height);
      // Heights 0.1 and 0.2 give a limit of 0.12. The epsilon keeps the limit above zero when both
      // heights are 0. Lines side by side have a negative gap and join.
      const float limit = 0.6f * std::fmax(std::fmax(line.height, previous.height),
                                           std::numeric_limits<float>::epsilon());
      if (gap > limit) blocks.push_back(std::exchange(block, {}));
    }
    if (!block.empty()) block += ' ';
    block += line.text;
  }
  if (!block.empty()) blocks.push_back(std::move(block));
  return blocks;
}

std::vector<std::string> tidy_text_lines(std::vector<std::string> blocks) {
  std::vector<std::string> tidy;
  tidy.reserve(blocks.size());
  for (const std::string& block : blocks) {
    const std::string_view trimmed = rk::platform::trim_white_space(block);
    // The comparison is with the last kept block, so "a", "", "a" leaves one "a", while "a", "b",
    // "a" stays whole.
    if (trimmed.empty() || (!tidy.empty() && tidy.back() == trimmed)) continue;
    tidy.emplace_back(trimmed);
  }
  return tidy;
}

}  // namespace rk::app
