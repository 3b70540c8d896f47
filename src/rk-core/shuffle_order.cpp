/*
 * Turns a 64-bit seed into a random walk order: build shuffles the indices with draws from one
 * generator stream, and next rebuilds from a seed computed out of the last one. A whole chain of
 * orders therefore follows from its first seed. Only fresh_seed reads the clock and touches shared
 * state.
 */
#include "rk-core/shuffle_order.h"

#include <atomic>
#include <chrono>
#include <utility>

namespace rk::core {

std::uint64_t SplitMix64::next() {
  state_ += kGoldenGamma;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t SplitMix64::below(std::uint64_t bound) {
  // The high half of the 128-bit product is the draw and the low half decides rejection. For bound
  // 3 the threshold is 2^64 mod 3 = 1, so only a low half of 0 is drawn again.
  unsigned __int128 m = static_cast<unsigned __int128>(next()) * bound;
  auto low = static_cast<std::uint64_t>(m);
  if (low < bound) {
    const std::uint64_t threshold = (0 - bound) % bound;  // (2^64 - bound) mod bound
    while (low < threshold) {
      m = static_cast<unsigned __int128>(next()) * bound;
      low = static_cast<std::uint64_t>(m);
    }
  }
  return static_cast<std::uint64_t>(m >> 64);
}

ShuffleOrder ShuffleOrder::build(std::uint64_t count, std::uint64_t seed) {
  ShuffleOrder result;
  result.seed = seed;
  result.order.resize(count);
  for (std::uint64_t i = 0; i < count; ++i) result.order[i] = static_cast<std::uint32_t>(i);
  SplitMix64 stream(seed);
  for (std::uint64_t i = count; i >= 2; --i) {
    const std::uint64_t j = stream.below(i);
    std::swap(result.order[i - 1], result.order[j]);
  }
  return result;
}

ShuffleOrder ShuffleOrder::next() const {
  ShuffleOrder following = build(order.size(), next_shuffle_seed(seed));
  // Entries are distinct, so after the swap the first one cannot clash too; fewer than two leave
  // nothing to swap.
  if (following.order.size() >= 2 && following.order.front() == order.back()) {
    std::swap(following.order[0], following.order[1]);
  }
  return following;
}

std::uint64_t fresh_seed() {
  static std::atomic<std::uint64_t> seed_counter{0};
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  return seed_from(nanos, seed_counter.fetch_add(1, std::memory_order_relaxed));
}

}  // namespace rk::core
