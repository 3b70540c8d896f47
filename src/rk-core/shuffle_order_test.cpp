/*
 * Pins the generator and the shuffle to exact results, so that a seed keeps giving the same order.
 * The stream is checked against fixed outputs, and a three-item shuffle is redone by hand. Other
 * tests sweep sizes and seeds for properties: each result is a permutation, and a reshuffle never
 * opens with the item just shown. The last test covers how clock and counter combine into a seed.
 */
#include "rk-core/shuffle_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>

namespace rk::core {
namespace {

// Sorts a copy and compares each value with its position, which exposes duplicates, gaps and
// values out of range at once.
bool is_permutation_of_indices(const ShuffleOrder& s, std::uint64_t n) {
  if (s.order.size() != n) return false;
  std::vector<std::uint32_t> sorted = s.order;
  std::sort(sorted.begin(), sorted.end());
  for (std::uint64_t i = 0; i < n; ++i) {
    if (sorted[i] != i) return false;
  }
  return true;
}

TEST(SplitMix64, MatchesTheReferenceStream) {
  // The reference generator's first outputs from state 0.
  SplitMix64 stream(0);
  EXPECT_EQ(stream.next(), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(stream.next(), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(stream.next(), 0x06C45D188009454Full);
}

TEST(SplitMix64, BoundedDrawStaysBelowItsBoundAndCoversIt) {
  // The last bound, 2^63 + 5, has a threshold of 2^63 - 5, so about half of the raw draws are
  // rejected and the retry loop in below gets exercised.
  for (std::uint64_t bound : {1ull, 2ull, 3ull, 7ull, 1000ull, (1ull << 63) + 5}) {
    SplitMix64 stream(bound * 31);
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 2000; ++i) {
      const std::uint64_t v = stream.below(bound);
      ASSERT_LT(v, bound);
      if (bound <= 7) {
        seen.insert(v);
      }
    }
    if (bound <= 7) {
      EXPECT_EQ(seen.size(), bound) << bound;
    }
  }
}

TEST(ShuffleOrder, EmptyAndSingleDrawNothing) {
  for (std::uint64_t seed : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull}) {
    EXPECT_TRUE(ShuffleOrder::build(0, seed).order.empty());
    EXPECT_EQ(ShuffleOrder::build(1, seed).order, std::vector<std::uint32_t>{0});
    EXPECT_EQ(ShuffleOrder::build(1, seed).seed, seed);
  }
}

TEST(ShuffleOrder, SameSeedSameOrderAndAlwaysAPermutation) {
  for (std::uint64_t n : {2ull, 3ull, 10ull, 257ull, 10'000ull}) {
    for (std::uint64_t seed : {0ull, 42ull, 0x123456789ABCDEFull}) {
      const ShuffleOrder a = ShuffleOrder::build(n, seed);
      EXPECT_EQ(a, ShuffleOrder::build(n, seed));
      EXPECT_TRUE(is_permutation_of_indices(a, n)) << n << " " << seed;
    }
    // Three items have only 6 orders, so two seeds may well agree; ten have 3,628,800.
    if (n >= 10) {
      EXPECT_NE(ShuffleOrder::build(n, 1).order, ShuffleOrder::build(n, 2).order) << n;
    }
  }
}

TEST(ShuffleOrder, FisherYatesFromTheTopOverOneStream) {
  // Three items by hand: swap(2, below(3)), then swap(1, below(2)) on the same stream.
  SplitMix64 stream(99);
  // Both draws come from one stream, so their order matters: the draw below 3 has to precede the
  // draw below 2.
  std::vector<std::uint32_t> expected{0, 1, 2};
  std::swap(expected[2], expected[stream.below(3)]);
  std::swap(expected[1], expected[stream.below(2)]);
  EXPECT_EQ(ShuffleOrder::build(3, 99).order, expected);
}

TEST(ShuffleOrder, NextFollowsTheSeedChainAndNeverRepeatsTheLastItem) {
  for (std::uint64_t n : {2ull, 3ull, 5ull, 50ull}) {
    // With two items a clash is common, and avoiding it repeats the order: after {0, 1} the next
    // one must start with 0, so it is {0, 1} again.
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
      const ShuffleOrder current = ShuffleOrder::build(n, seed);
      const ShuffleOrder following = current.next();
      EXPECT_EQ(following.seed, seed * kReshuffleMultiplier + kGoldenGamma);
      EXPECT_TRUE(is_permutation_of_indices(following, n));
      EXPECT_NE(following.order.front(), current.order.back()) << n << " " << seed;
      // Without the clash the next permutation is exactly the chained seed's.
      ShuffleOrder plain = ShuffleOrder::build(n, following.seed);
      if (plain.order.front() != current.order.back()) {
        EXPECT_EQ(plain, following);
      }
    }
  }
}

TEST(FreshSeed, DiffersEvenWithinOneNanosecondAndClampsTheClock) {
  std::set<std::uint64_t> seeds;
  for (int i = 0; i < 1000; ++i) seeds.insert(fresh_seed());
  EXPECT_EQ(seeds.size(), 1000u);
  EXPECT_EQ(seed_from(-1'000'000, 3), 3 * kGoldenGamma);
  EXPECT_EQ(seed_from(0, 0), 0u);
  EXPECT_EQ(seed_from(12345, 0), 12345u);
  EXPECT_NE(seed_from(12345, 1), seed_from(12345, 2));
}

}  // namespace
}  // namespace rk::core
