// The navigation step over the Playlist: wrapping at both ends, the random steps and their
// previous, the step refused while the current item is not on screen, and the jump to a
// thumbnail's item.
#include <gtest/gtest.h>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/commands/held_navigation.h"

namespace rk::app {
namespace {

using testing::CommandRig;

// Steps as if every item were on screen at once.
std::uint64_t step(AppCore& core, std::uint8_t kind) {
  core.navigate(kind);
  // navigate returns at once unless displayed equals target. Without this line, a step onto an
  // item that is not resident would turn the next call into a no-op.
  core.displayed = core.target;
  return *core.target;
}

TEST(Navigation, NextAndPrevWrapAtTheEnds) {
  CommandRig rig(5);
  AppCore& core = rig.core;
  // Five items, standing on the last: next gives (4 + 1) % 5 = 0, and prev from 0 gives n - 1 = 4.
  // Both results depend on the playlist's wrap being on; without it next would stay at min(5, 4) =
  // 4.
  core.displayed = core.target = 4;
  core.playlist.current = 4;
  EXPECT_EQ(step(core, kNavNext), 0u);
  EXPECT_EQ(step(core, kNavPrev), 4u);
  EXPECT_EQ(core.play_order, kNavPrev);
}

TEST(Navigation, RandomPrevWalksBackThroughTheSameOrder) {
  struct Case {
    const char* name;
    int randoms_before;
    std::uint64_t expected_position;
  };
  // With seven items the first random step stands at position 0, so two steps leave position 1 and
  // three leave position 2; the previous step takes one off. From position 0 it wraps to 6. With
  // no random step before it, it only starts the shuffle at position 0.
  const Case cases[] = {
      {"before any random step: the order's first item", 0, 0},
      {"after two random steps: one back", 2, 0},
      {"after three: position 1", 3, 1},
      {"at position 0: the end of the same order", 1, 6},
  };
  for (const Case& c : cases) {
    CommandRig rig(7);
    AppCore& core = rig.core;
    core.displayed = core.target = 0;
    // A copy taken before any step, so a reshuffle along the way would show as a difference below.
    const auto order = core.playlist.order.order;
    for (int i = 0; i < c.randoms_before; ++i) step(core, kNavRandom);
    const std::uint64_t shown = step(core, kNavRandomPrev);
    EXPECT_EQ(core.playlist.shuffle_pos, c.expected_position) << c.name;
    EXPECT_EQ(shown, order[c.expected_position]) << c.name;
    EXPECT_EQ(core.playlist.order.order, order) << c.name << ": no new shuffle";
    EXPECT_EQ(core.play_order, kNavRandomPrev);
  }
}

TEST(Navigation, AThousandRandomStepsNeverShowTheSameItemTwiceInARow) {
  // Two items are the tightest case: a new order that began with the item just shown would repeat
  // it at once.
  for (const std::uint64_t count : {2u, 3u, 7u}) {
    CommandRig rig(count);
    AppCore& core = rig.core;
    core.displayed = core.target = 0;
    std::uint64_t previous = step(core, kNavRandom);
    int reshuffles = 0;
    for (int i = 1; i < 1000; ++i) {
      // A changed seed is taken as the sign of a reshuffle, and the comparison below adds 0 or 1
      // to the count.
      const auto seed = core.playlist.order.seed;
      const std::uint64_t shown = step(core, kNavRandom);
      reshuffles += core.playlist.order.seed != seed;
      ASSERT_NE(shown, previous) << count << " items, step " << i;
      previous = shown;
    }
    // One reshuffle per pass would give 999 / 7, about 142, for the longest list, so the bound of
    // 100 holds for all three lengths.
    EXPECT_GT(reshuffles, 100) << "the walk crossed many reshuffles";
  }
}

TEST(Navigation, AStepWhileTheCurrentItemIsLoadingIsDropped) {
  CommandRig rig(5);
  AppCore& core = rig.core;
  rig.show(0);
  core.navigate(kNavNext);  // item 1 is not resident
  ASSERT_EQ(core.target, 1u);
  ASSERT_EQ(core.displayed, 0u);
  // Target is 1 and displayed is 0 here, so navigate leaves at its first check, before the
  // playlist or play_order changes.
  core.navigate(kNavNext);
  EXPECT_EQ(core.target, 1u) << "dropped, not queued";
}

TEST(Navigation, AThumbnailClickShowsTheThumbnailUntilTheImageComes) {
  CommandRig rig(5);
  AppCore& core = rig.core;
  rig.show(0);
  // Four bytes per pixel, put straight into the cache. go_to_item copies them into a preview
  // result and drains it in the same call, which is why item 3 is shown without any decode.
  core.thumbs.cache.entries[3] = ThumbEntry{std::vector<std::uint8_t>(64 * 48 * 4), 64, 48};
  core.go_to_item(3);
  EXPECT_EQ(core.target, 3u);
  EXPECT_TRUE(core.is_shown(3)) << "the thumbnail stands in at once";
  EXPECT_TRUE(core.preview_resident.contains(3)) << "as a preview the decode replaces";
  ASSERT_TRUE(core.thumbs.center_request);
  EXPECT_EQ(core.thumbs.center_request->first, 3u);

  core.go_to_item(4);  // no thumbnail: waits for the decode
  EXPECT_EQ(core.target, 4u);
  EXPECT_FALSE(core.is_shown(4));
  // Valid items are 0 to 4, so 5 returns before target is touched.
  core.go_to_item(5);
  EXPECT_EQ(core.target, 4u) << "beyond the list: nothing";
}

}  // namespace
}  // namespace rk::app
