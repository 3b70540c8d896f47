#pragma once
// Byte arithmetic that cannot wrap: stale counts stop at 0, sums stop at the 64-bit maximum.

#include <cstdint>
#include <limits>

namespace rk::core {

constexpr std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
  return a > b ? a - b : 0;
}

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

}  // namespace rk::core
