#pragma once
// ShuffleOrder: a seeded random permutation of the item indices, and the seed chain that
// replaces it once a random walk has used it up. The order of a walk is reproducible from its
// seed.
//
// Values; fresh_seed is the only shared state (one atomic counter) and may be called from any
// thread.

#include <cstdint>
#include <vector>

namespace rk::core {

// The SplitMix64 increment (the golden-ratio gamma).
inline constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ull;
// The xorshift64* output multiplier; each reshuffle's seed is seed x this + kGoldenGamma.
inline constexpr std::uint64_t kReshuffleMultiplier = 0x2545F4914F6CDD1Dull;

// The SplitMix64 stream.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t state) : state_(state) {}

  std::uint64_t next();
  // Uniform in 0 .. bound - 1 (Lemire's multiply-and-reject); bound must not be 0.
  std::uint64_t below(std::uint64_t bound);

 private:
  std::uint64_t state_;
};

struct ShuffleOrder {
  // A permutation of 0 .. n - 1. Item counts are therefore below 2^32.
  std::vector<std::uint32_t> order;
  std::uint64_t seed = 0;

  // Fisher-Yates from the top over one SplitMix64 stream started at seed.
  static ShuffleOrder build(std::uint64_t count, std::uint64_t seed);

  // The permutation a walk moves on to at the end of this one: built from the next seed of the
  // chain, its first two entries swapped when its first one is this one's last, so that the
  // item shown last is never shown again at once.
  ShuffleOrder next() const;

  std::uint64_t size() const { return order.size(); }
  bool operator==(const ShuffleOrder&) const = default;
};

// The seed of the reshuffle that follows a permutation built from seed.
constexpr std::uint64_t next_shuffle_seed(std::uint64_t seed) {
  return seed * kReshuffleMultiplier + kGoldenGamma;
}

// A new seed for every ShuffleOrder: the wall clock's nanoseconds since the Unix epoch XOR a
// process-wide counter times kGoldenGamma, so two seeds taken in the same nanosecond differ.
std::uint64_t fresh_seed();

// The seed from its two parts; a clock before 1970 (negative nanoseconds) counts as 0.
constexpr std::uint64_t seed_from(std::int64_t unix_nanos, std::uint64_t counter) {
  const std::uint64_t t = unix_nanos < 0 ? 0 : static_cast<std::uint64_t>(unix_nanos);
  return t ^ (counter * kGoldenGamma);
}

}  // namespace rk::core
