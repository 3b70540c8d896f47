/*
 * Checks the random walk of a Playlist with fixed seeds, so that a failure can be reproduced. The
 * central property is that peek_random predicts step_random exactly, also where one permutation
 * gives way to the next.
 */
#include "rk-core/playlist.h"

#include <gtest/gtest.h>

#include <set>

namespace rk::core {
namespace {

TEST(Playlist, ConstructionClampsTheStartAndWaitsForTheFirstRandomStep) {
  const Playlist p(10, 25, 7);
  EXPECT_EQ(p.len, 10u);
  // The start 25 is cut to min(25, 9) = 9.
  EXPECT_EQ(p.current, 9u);
  EXPECT_EQ(p.shuffle_pos, 0u);
  EXPECT_TRUE(p.wrap);
  EXPECT_FALSE(p.shuffle_started);
  EXPECT_EQ(p.last_step, StepDirection::Forward);
  EXPECT_EQ(p.order, ShuffleOrder::build(10, 7));
  EXPECT_EQ(Playlist(0, 5, 7).current, 0u);
  EXPECT_EQ(Playlist(3, 1).current, 1u);
}

TEST(Playlist, RandomStepOnAnEmptyPlaylistChangesNothing) {
  Playlist p(0, 0, 1);
  // A value other than the constructor's Forward also shows that the step does not reset the
  // field.
  p.last_step = StepDirection::Backward;
  EXPECT_EQ(p.peek_random(), std::nullopt);
  p.step_random();
  EXPECT_EQ(p.last_step, StepDirection::Backward);
  EXPECT_FALSE(p.shuffle_started);
  EXPECT_EQ(p.current, 0u);
}

TEST(Playlist, FirstRandomStepShowsThePermutationsFirstEntry) {
  Playlist p(20, 3, 11);
  const std::uint32_t first = p.order.order.front();
  EXPECT_EQ(p.peek_random(), first);
  p.step_random();
  EXPECT_TRUE(p.shuffle_started);
  EXPECT_EQ(p.shuffle_pos, 0u);
  EXPECT_EQ(p.current, first);
  EXPECT_EQ(p.last_step, StepDirection::Random);
  EXPECT_EQ(p.order.seed, 11u);  // no reshuffle
}

TEST(Playlist, PeekAlwaysEqualsTheFollowingStepAcrossReshuffles) {
  for (std::uint64_t n : {1ull, 2ull, 3ull, 7ull}) {
    Playlist p(n, 0, 1000 + n);
    for (int step = 0; step < 40; ++step) {
      const auto peeked = p.peek_random();
      // Copied before the step, because a reshuffle replaces the order and its seed.
      const Playlist before = p;
      p.step_random();
      ASSERT_EQ(peeked, p.current) << "n=" << n << " step=" << step;
      // Only a started walk standing on the last position reshuffles; with n = 1 that is each step
      // after the first.
      if (before.shuffle_started && before.shuffle_pos + 1 == n) {
        EXPECT_EQ(p.order.seed, before.order.seed * kReshuffleMultiplier + kGoldenGamma);
        EXPECT_EQ(p.shuffle_pos, 0u);
      }
    }
  }
}

TEST(Playlist, EachPermutationVisitsEveryItemOnceAndNeverRepeatsAcrossAReshuffle) {
  // A single item is left out, since it has to follow itself.
  for (std::uint64_t n : {2ull, 3ull, 9ull, 64ull}) {
    for (std::uint64_t seed = 0; seed < 25; ++seed) {
      Playlist p(n, 0, seed);
      // No item has the number n, so the first comparison cannot fail.
      std::uint64_t previous = n;  // none yet
      for (int round = 0; round < 4; ++round) {
        std::set<std::uint64_t> visited;
        for (std::uint64_t k = 0; k < n; ++k) {
          p.step_random();
          ASSERT_NE(p.current, previous) << "n=" << n << " seed=" << seed;
          visited.insert(p.current);
          previous = p.current;
        }
        EXPECT_EQ(visited.size(), n);
      }
    }
  }
}

}  // namespace
}  // namespace rk::core
