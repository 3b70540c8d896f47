/*
 * Works out how many bytes of member data an archive open may hold, from an environment variable
 * or else from the available memory. The variable's text is trimmed and lowercased, loses at most
 * one size suffix, and is read first as a whole number and then as a decimal. Text that gives no
 * byte count leads to a message on stderr and the default. Results too large for 64 bits become
 * kUnlimitedBytes instead of wrapping to a small budget.
 */
#include "rk-archive/archive_ram_budget.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "rk-archive/source_terms.h"
#include "rk-platform/env.h"
#include "rk-platform/product.h"
#include "rk-platform/system_info.h"
#include "rk-platform/utf8_text.h"

namespace rk::archive {

namespace {

constexpr std::uint64_t kReservedForTheSystem = 2'573'741'824;
// What the default gives for 8 GiB of available memory.
constexpr std::uint64_t kBudgetWithoutMemoryStatus = 3'609'715'660;

std::uint64_t saturating_multiply(std::uint64_t a, std::uint64_t b) {
  std::uint64_t product = 0;
  if (__builtin_mul_overflow(a, b, &product)) return kUnlimitedBytes;
  return product;
}

// One optional '+', then ASCII digits only, fitting 64 bits.
std::optional<std::uint64_t> parse_whole(std::string_view n) {
  // from_chars does not accept a leading plus, so one is removed here; a second one, as in "++7",
  // still fails.
  if (n.starts_with('+')) n.remove_prefix(1);
  if (n.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
  // Digits must reach the end: "1.5" stops at the point and is left to parse_decimal, as is a
  // whole number too big for 64 bits.
  if (ec != std::errc{} || end != n.data() + n.size()) return std::nullopt;
  return value;
}

// A decimal number as people write it: optional sign, digits with fraction and exponent, or
// inf / infinity / nan in any case.
std::optional<double> parse_decimal(std::string_view n) {
  bool negative = false;
  if (n.starts_with('+') || n.starts_with('-')) {
    negative = n.front() == '-';
    n.remove_prefix(1);
  }
  // from_chars would take a minus of its own, so without this check "--5" would pass as 5.
  if (n.empty() || n.front() == '+' || n.front() == '-') return std::nullopt;
  // from_chars also takes "nan(chars)" and hexadecimal forms, which are not decimal numbers.
  if (n.find('(') != std::string_view::npos) return std::nullopt;
  double value = 0;
  const auto [end, ec] =
      std::from_chars(n.data(), n.data() + n.size(), value, std::chars_format::general);
  if (end != n.data() + n.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves value untouched when out of range, so the result is chosen here: "1e999"
    // becomes infinity, "1e-999" becomes 0.
    value = HUGE_VAL;  // a magnitude beyond double: large or tiny, both handled below
    if (n.find_first_of("eE") != std::string_view::npos &&
        n.find('-', n.find_first_of("eE")) != std::string_view::npos) {
      value = 0;
    }
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

std::optional<std::uint64_t> parse_ram_budget(std::string_view value) {
  const std::string s = rk::platform::ascii_lower(rk::platform::trim_white_space(value));
  std::string_view rest = s;
  std::uint64_t multiplier = 1;
  struct Suffix {
    std::string_view text;
    std::uint64_t multiplier;
  };
  static constexpr Suffix kSuffixes[] = {
      {"g", 1'073'741'824}, {"gb", 1'073'741'824}, {"m", 1'048'576},
      {"mb", 1'048'576},    {"k", 1'024},          {"kb", 1'024},
  };
  // The order of the table does not matter, since "2gb" does not end with "g". Only one suffix is
  // taken off: "1gbgb" leaves "1gb", which neither parser accepts.
  for (const auto& suffix : kSuffixes) {
    if (rest.ends_with(suffix.text)) {
      rest.remove_suffix(suffix.text.size());
      multiplier = suffix.multiplier;
      break;
    }
  }
  const std::string_view n = rk::platform::trim_white_space(rest);
  // Whole numbers stay in integer arithmetic, as a double cannot hold every value above 2^53
  // exactly.
  if (const auto whole = parse_whole(n)) return saturating_multiply(*whole, multiplier);
  const auto x = parse_decimal(n);
  // NaN needs its own test because it compares false with everything. "-0" passes, since negative
  // zero is not below 0.
  if (!x || std::isnan(*x) || *x < 0) return std::nullopt;
  const double bytes = *x * static_cast<double>(multiplier);
  // The bound is 2^64. Converting a double that large, or infinity, to a 64-bit integer is
  // undefined, so this must come before the cast.
  if (bytes >= 18446744073709551616.0) return kUnlimitedBytes;
  return static_cast<std::uint64_t>(bytes);
}

std::uint64_t default_ram_budget(std::optional<std::uint64_t> available) {
  if (!available) return kBudgetWithoutMemoryStatus;
  // Comparing first keeps the unsigned subtraction from wrapping to a huge budget. For
  // 4,000,000,000 available, the base is 1,426,258,176 and the result 855,754,905 after
  // truncation.
  const std::uint64_t base =
      *available > kReservedForTheSystem ? *available - kReservedForTheSystem : 0;
  return static_cast<std::uint64_t>(static_cast<double>(base) * 0.6);
}

std::uint64_t archive_ram_budget() {
  const auto value = rk::platform::env_value("RK_ARCHIVE_RAM_BUDGET");
  if (value && rk::platform::is_valid_utf8(*value)) {
    // The test is on the optional, not the number, so a setting of "0" is honoured as a budget of
    // zero.
    if (const auto parsed = parse_ram_budget(*value)) return *parsed;
    fmt::print(stderr, "{}: ignoring unparseable RK_ARCHIVE_RAM_BUDGET={}\n",
               rk::platform::kProductName, *value);
  }
  return default_ram_budget(rk::platform::available_physical_memory());
}

}  // namespace rk::archive
