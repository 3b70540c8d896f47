/*
 * Turns the text of option values into numbers and enum values. parse_duration trims the text,
 * takes off at most one unit letter and leaves the rest to parse_number, which checks the whole
 * syntax itself before converting. The two word parsers share parse_word, which looks the text up
 * in a table.
 */
#include "value_parsers.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "rk-platform/utf8_text.h"

namespace rk::cli {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal number in the usual floating-point syntax: an optional sign, then "inf",
// "infinity" or "nan" in any case, or digits with an optional fraction and exponent (at least
// one digit before or after the point). Nothing else, no blanks.
std::optional<double> parse_number(std::string_view text) {
  bool negative = false;
  std::string_view body = text;
  // Takes off one sign only; in "--5" the second one is left over and fails as a non-digit. The
  // sign has to go before the conversion because std::from_chars does not accept a leading plus.
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  const std::string lower = rk::platform::ascii_lower(body);
  if (lower == "inf" || lower == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (lower == "nan") return std::numeric_limits<double>::quiet_NaN();

  std::size_t i = 0, digits = 0;
  while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_digit(body[i])) ++i, ++digits;
  }
  // Rejects an empty text, ".", and "e5", while "5." and ".5" pass with one digit each.
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    const std::size_t exponent_start = i;
    while (i < body.size() && is_digit(body[i])) ++i;
    // An exponent needs a digit of its own, so "1e" and "1e+" fail.
    if (i == exponent_start) return std::nullopt;
  }
  // Anything left over fails here, such as the inner blank of "5 s" once its unit is gone, or the
  // "x10" of "0x10".
  if (i != body.size()) return std::nullopt;

  double value = 0;
  // On a result out of range std::from_chars leaves value untouched, so the branch below has to
  // compute it another way; "1e400" becomes infinity there.
  const auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero, as the C conversion does.
    value = std::strtod(std::string(body).c_str(), nullptr);
  } else if (ec != std::errc() || end != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// The index of the word becomes the enum value, so the words must stand in the order of the enum's
// numbers: "fill" is at index 1 and gives ScaleMode::Fill.
template <typename T, std::size_t N>
std::optional<T> parse_word(std::string_view text, const std::array<std::string_view, N>& words) {
  for (std::size_t i = 0; i < N; ++i) {
    if (text == words[i]) return static_cast<T>(i);
  }
  return std::nullopt;
}

}  // namespace

std::expected<double, std::string> parse_duration(std::string_view text) {
  const std::string_view trimmed = rk::platform::trim_white_space(text);
  std::string_view number = trimmed;
  double multiplier = 1;
  if (!trimmed.empty()) {
    // Only the last character is looked at: "0.5m" becomes 0.5 times 60 = 30, while "5ms" loses
    // its "s" and fails on the remaining "m". What precedes the unit is not trimmed again.
    const char last = trimmed.back();
    if (last == 'm' || last == 'M') {
      multiplier = 60;
      number.remove_suffix(1);
    } else if (last == 's' || last == 'S') {
      number.remove_suffix(1);
    }
  }
  if (const auto value = parse_number(number)) return *value * multiplier;
  // Quotes the untrimmed argument, so the message shows what was typed, including outer blanks.
  return std::unexpected(fmt::format("not a duration: '{}' (seconds, or a unit: 3s, 0.5m)", text));
}

std::optional<ScaleMode> parse_scale(std::string_view text) {
  return parse_word<ScaleMode>(text, kScaleWords);
}

std::optional<CliTheme> parse_theme(std::string_view text) {
  return parse_word<CliTheme>(text, kThemeWords);
}

}  // namespace rk::cli
