#pragma once
// How diagnostic lines write their values.

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace rk::app {

// A duration as seconds with their fraction and the unit s: "2s", "2.016666667s".
inline std::string seconds_text(std::chrono::nanoseconds duration) {
  const auto ns = duration.count();
  const auto whole = ns / 1'000'000'000;
  const auto fraction = ns % 1'000'000'000;
  if (fraction == 0) return fmt::format("{}s", whole);
  std::string digits = fmt::format("{:09}", fraction < 0 ? -fraction : fraction);
  while (digits.back() == '0') digits.pop_back();
  return fmt::format("{}{}.{}s", ns < 0 && whole == 0 ? "-" : "", whole, digits);
}

}  // namespace rk::app
