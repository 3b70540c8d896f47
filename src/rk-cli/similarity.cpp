/*
 * Finds the word a user probably meant. best_suggestion scores each candidate with
 * jaro_similarity, which first turns both texts into code points so that an accented letter counts
 * as one character. The score combines the share of matching characters in each text with how many
 * of the matches are in the same order.
 */
#include "similarity.h"

#include <algorithm>
#include <vector>

namespace rk::cli {

namespace {

// The text as code points; bytes that are not well-formed UTF-8 stand for themselves.
std::vector<char32_t> characters(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const std::size_t length = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 1;
    // The mask keeps the payload bits of the lead byte, and each following byte adds six more: C3
    // A9 gives (3 << 6) | 0x29 = 0xE9.
    char32_t c = length == 1 ? b0 : b0 & (0x7F >> length);
    std::size_t k = 1;
    for (; k < length && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out.push_back(c);
    i += k;
  }
  return out;
}

}  // namespace

double jaro_similarity(std::string_view a_text, std::string_view b_text) {
  const auto a = characters(a_text);
  const auto b = characters(b_text);
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;

  const std::size_t longer = std::max(a.size(), b.size());
  // Equal characters match only within this distance of each other. Eight characters give 3; three
  // or fewer give 0, meaning the same position only.
  const std::size_t range = longer / 2 > 0 ? longer / 2 - 1 : 0;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t low = i > range ? i - range : 0;
    const std::size_t high = std::min(b.size(), i + range + 1);
    // Each character of b can be used once, and the first free one in the window is taken.
    for (std::size_t j = low; j < high; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;

  // Walks the matched characters of both texts in step. Both sides have the same number of them,
  // so the search for the next match in b needs no bound check. Two swapped letters produce two
  // differing pairs, hence the halving: MARTHA and MARHTA have 6 matches and 1 transposition, so
  // (1 + 1 + 5/6) / 3 = 0.944.
  std::size_t transpositions = 0, j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  transpositions /= 2;

  const double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions)) / m) /
         3.0;
}

std::optional<std::string> best_suggestion(std::string_view text,
                                           std::span<const std::string_view> candidates) {
  std::optional<std::string> best;
  double best_score = 0.7;
  for (const auto candidate : candidates) {
    const double score = jaro_similarity(text, candidate);
    // The strict test keeps out a score of exactly 0.7, while >= lets a later candidate replace an
    // equal one.
    if (score > 0.7 && score >= best_score) {
      best_score = score;
      best = std::string(candidate);
    }
  }
  return best;
}

}  // namespace rk::cli
