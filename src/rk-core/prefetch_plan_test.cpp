/*
 * Checks the order of the planned items as well as their set, because the order is the decode
 * priority. Most cases use 8 ahead and 2 behind, which after a plain step gives the current item,
 * 6 items onward, 2 back and then the random neighbours. Where the tail depends on the
 * permutation, only the fixed front of the plan is compared.
 */
#include "rk-core/prefetch_plan.h"

#include <gtest/gtest.h>

#include <vector>

namespace rk::core {
namespace {

using Items = std::vector<std::uint64_t>;

Items items_of(const PrefetchPlan& plan) { return {plan.items().begin(), plan.items().end()}; }

// Sets only the direction and leaves the shuffle walk unstarted, even for Random.
Playlist at(std::uint64_t n, std::uint64_t current, StepDirection step, std::uint64_t seed = 9) {
  Playlist p(n, current, seed);
  p.last_step = step;
  return p;
}

TEST(PrefetchPlan, AroundIndexTenAfterAStepForward) {
  const Playlist p = at(100, 10, StepDirection::Forward);
  const std::uint64_t first_random = p.order.order.front();
  Items expected{10, 11, 12, 13, 14, 15, 16, 9, 8};
  // The permutation may begin with an item the plain walks have already added, and then the plan
  // does not grow.
  if (std::find(expected.begin(), expected.end(), first_random) == expected.end()) {
    expected.push_back(first_random);  // the previous random item is the same and adds nothing
  }
  EXPECT_EQ(items_of(PrefetchPlan::build(p, 8, 2, false)), expected);
}

TEST(PrefetchPlan, TheForwardWalkWrapsAtTheEnd) {
  const Playlist p = at(100, 99, StepDirection::Forward);
  const Items plan = items_of(PrefetchPlan::build(p, 8, 2, false));
  ASSERT_GE(plan.size(), 9u);
  // The walk up goes from 99 to 0 through 5, the walk down to 98 and 97; a random neighbour may
  // follow.
  EXPECT_EQ(Items(plan.begin(), plan.begin() + 9), (Items{99, 0, 1, 2, 3, 4, 5, 98, 97}));
}

TEST(PrefetchPlan, AfterAStepBackTheLongWalkGoesDown) {
  const Playlist p = at(100, 50, StepDirection::Backward);
  const Items plan = items_of(PrefetchPlan::build(p, 8, 2, false));
  EXPECT_EQ(Items(plan.begin(), plan.begin() + 9), (Items{50, 49, 48, 47, 46, 45, 44, 51, 52}));
}

TEST(PrefetchPlan, WhileScanningOnlyThePlainNeighboursThatExist) {
  // Eight steps are cut to five: 1 to 4 exist, 5 is skipped, and nothing lies below 0.
  EXPECT_EQ(items_of(PrefetchPlan::build(at(5, 0, StepDirection::Forward), 8, 2, true)),
            (Items{0, 1, 2, 3, 4}));
  EXPECT_EQ(items_of(PrefetchPlan::build(at(5, 4, StepDirection::Forward), 8, 2, true)),
            (Items{4, 3, 2}));
  // Backward reverses the two walks; a random step counts as forward.
  EXPECT_EQ(items_of(PrefetchPlan::build(at(20, 10, StepDirection::Backward), 3, 2, true)),
            (Items{10, 9, 8, 7, 11, 12}));
  EXPECT_EQ(items_of(PrefetchPlan::build(at(20, 10, StepDirection::Random), 3, 2, true)),
            (Items{10, 11, 12, 13, 9, 8}));
}

TEST(PrefetchPlan, OneItemAndNoItems) {
  for (StepDirection d : {StepDirection::Forward, StepDirection::Backward, StepDirection::Random}) {
    for (bool scanning : {false, true}) {
      // Each wrapped walk over one item lands on 0 again and adds nothing.
      EXPECT_EQ(items_of(PrefetchPlan::build(at(1, 0, d), 8, 2, scanning)), Items{0});
      EXPECT_TRUE(PrefetchPlan::build(at(0, 0, d), 8, 2, scanning).empty());
    }
  }
}

TEST(PrefetchPlan, ASmallAheadStillTakesOneItemForward) {
  // Both values leave 0 after the two random places are taken off, and build raises that to 1.
  for (std::uint64_t ahead : {0ull, 1ull}) {
    const Items plan =
        items_of(PrefetchPlan::build(at(100, 10, StepDirection::Forward), ahead, 0, false));
    ASSERT_GE(plan.size(), 2u);
    EXPECT_EQ(plan[0], 10u);
    EXPECT_EQ(plan[1], 11u);
  }
}

TEST(PrefetchPlan, RandomStepsFollowTheShuffleIntoTheNextPermutation) {
  Playlist p(10, 0, 321);
  // The first step shows position 0, so nine steps end on position 8.
  for (int i = 0; i < 9; ++i) p.step_random();  // shuffle position 8 = m - 2
  ASSERT_EQ(p.shuffle_pos, 8u);
  const auto& order = p.order.order;
  const ShuffleOrder following = p.order.next();
  // Six steps from position 8 cover position 9 and then entries 0 to 4 of the following
  // permutation; the two steps back cover 7 and 6.
  Items expected{p.current, order[9]};
  for (std::uint64_t k = 0; k < 5; ++k) expected.push_back(following.order[k]);
  expected.push_back(order[7]);
  expected.push_back(order[6]);
  // The following permutation holds the same items again, so an entry may already be planned; its
  // first place counts.
  Items deduplicated;
  for (auto item : expected) {
    if (std::find(deduplicated.begin(), deduplicated.end(), item) == deduplicated.end()) {
      deduplicated.push_back(item);
    }
  }
  const Items plan = items_of(PrefetchPlan::build(p, 8, 2, false));
  // The plan may be longer, as the plain neighbours of the current item come after the shuffle
  // walks.
  ASSERT_GE(plan.size(), deduplicated.size());
  EXPECT_EQ(Items(plan.begin(), plan.begin() + deduplicated.size()), deduplicated);
  // The planned next random item is what the next two steps really show.
  Playlist walker = p;
  walker.step_random();
  EXPECT_EQ(walker.current, order[9]);
  walker.step_random();
  EXPECT_EQ(walker.current, following.order[0]);
}

TEST(PrefetchPlan, ARandomWalkBackFromTheStartWrapsWithinThePermutation) {
  Playlist p(12, 0, 77);
  p.step_random();  // shuffle position 0
  const auto& order = p.order.order;
  const Items plan = items_of(PrefetchPlan::build(p, 4, 2, false));
  // An ahead of 4 leaves two steps forward; two steps back from position 0 reach -1 and -2, which
  // wrap to 11 and 10.
  EXPECT_EQ(Items(plan.begin(), plan.begin() + 5),
            (Items{order[0], order[1], order[2], order[11], order[10]}));
}

TEST(PrefetchPlan, RandomNeighboursFollowTheShuffleState) {
  Playlist p(30, 5, 4);
  PrefetchPlan plan;
  plan_add_random_neighbours(plan, p);
  EXPECT_EQ(items_of(plan), Items{p.order.order[0]});  // not started: next and previous agree
  p.step_random();
  p.step_random();  // position 1
  plan = PrefetchPlan();
  plan_add_random_neighbours(plan, p);
  EXPECT_EQ(items_of(plan), (Items{p.order.order[2], p.order.order[0]}));
  p.wrap = false;
  // Set by hand to stand at the start of a walk that has already begun, where the previous
  // position cannot wrap.
  p.shuffle_pos = 0;
  plan = PrefetchPlan();
  plan_add_random_neighbours(plan, p);
  EXPECT_EQ(items_of(plan), (Items{p.order.order[1], p.order.order[0]}));
}

TEST(PrefetchPlan, WalksWithoutWrapSkipPastTheEnds) {
  PrefetchPlan plan;
  plan_walk(plan, 5, 3, +1, 4, false);
  plan_walk(plan, 5, 1, -1, 4, false);
  // From 3 only 4 is inside the list, and from 1 only 0.
  EXPECT_EQ(items_of(plan), (Items{4, 0}));
  PrefetchPlan wrapped;
  // The 1000 steps are cut to 3, and -1, -2, -3 wrap to 2, 1, 0.
  plan_walk(wrapped, 3, 0, -1, 1000, true);
  EXPECT_EQ(items_of(wrapped), (Items{2, 1, 0}));
}

TEST(PrefetchPlan, PlansAreDuplicateFreeAndStartAtTheCurrentItem) {
  for (std::uint64_t n : {2ull, 3ull, 7ull, 40ull}) {
    for (std::uint64_t c = 0; c < n; c += 3) {
      for (StepDirection d :
           {StepDirection::Forward, StepDirection::Backward, StepDirection::Random}) {
        Playlist p = at(n, c, d, n * 100 + c);
        // A real step is needed so that the current item and the shuffle position agree.
        if (d == StepDirection::Random) p.step_random();
        const Items plan = items_of(PrefetchPlan::build(p, 8, 2, false));
        ASSERT_FALSE(plan.empty());
        EXPECT_EQ(plan[0], p.current);
        Items sorted = plan;
        std::sort(sorted.begin(), sorted.end());
        // Sorting brings equal items together, so finding no equal neighbours means there are no
        // duplicates.
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
        // The current item, 6 ahead, 2 behind and 2 neighbours make 11, but never more than n
        // different items.
        EXPECT_LE(plan.size(), std::min<std::uint64_t>(n, 8 + 2 + 1));
        for (auto item : plan) EXPECT_LT(item, n);
      }
    }
  }
}

}  // namespace
}  // namespace rk::core
