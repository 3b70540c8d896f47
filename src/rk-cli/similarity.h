#pragma once
// "Did you mean" suggestions for mistyped option names and values.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace rk::cli {

// The Jaro similarity of two texts, compared character by character (0: nothing alike, 1: equal;
// two empty texts are equal).
double jaro_similarity(std::string_view a, std::string_view b);

// The candidate most similar to text among those with a similarity above 0.7; among equally
// similar ones the later candidate. None when no candidate is similar enough.
std::optional<std::string> best_suggestion(std::string_view text,
                                           std::span<const std::string_view> candidates);

}  // namespace rk::cli
