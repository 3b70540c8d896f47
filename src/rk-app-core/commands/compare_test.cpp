// Pin and compare: pinning, unpinning, flipping between the pinned image and its partner, and
// the view carried across the flip only between pictures of one size and rotation.
#include <gtest/gtest.h>

#include "rk-app-core/commands/commands_test_support.h"

namespace rk::app {
namespace {

using testing::CommandRig;

// Item 4 of the default 10 leaves item 5 free to be the next item that has no landed picture.
constexpr std::uint64_t kA = 1;
constexpr std::uint64_t kB = 4;

// Starts each test with A pinned and B on screen, so the first CompareToggle records B as the
// partner and flips to A.
struct CompareRig : CommandRig {
  // A and B resident; B's picture has the given size; B on screen.
  explicit CompareRig(std::uint32_t b_width = 4000) {
    // Both pictures land before any flip because the rig has no decode pool: a flip can show only
    // what is already resident.
    land(kA);
    land(kB, b_width);
    show(kA);
    core.run_action(Action::ComparePin);
    show(kB, b_width);
  }
};

TEST(Compare, CompareWithNothingPinnedPinsAndTheSecondDoesNothing) {
  CommandRig rig;
  AppCore& core = rig.core;
  rig.show(2);
  core.run_action(Action::CompareToggle);
  EXPECT_EQ(core.pinned_item, 2u);
  ASSERT_TRUE(core.toast);
  EXPECT_EQ(core.toast->text, "Pinned for compare");
  EXPECT_EQ(core.toast->icon, ToastIcon::Pinned);
  // Cleared so that the check below proves the second toggle raised no toast of its own.
  core.toast.reset();
  core.run_action(Action::CompareToggle);
  EXPECT_EQ(core.target, 2u) << "no partner yet";
  EXPECT_FALSE(core.toast);
}

TEST(Compare, PinningThePinnedImageUnpinsIt) {
  CommandRig rig;
  AppCore& core = rig.core;
  rig.show(2);
  core.run_action(Action::ComparePin);
  core.run_action(Action::ComparePin);
  EXPECT_FALSE(core.pinned_item);
  EXPECT_FALSE(core.pinned_path);
  EXPECT_EQ(core.toast->text, "Unpinned");
  EXPECT_EQ(core.toast->icon, ToastIcon::Unpinned);
  core.run_action(Action::CompareToggle);
  EXPECT_EQ(core.pinned_item, 2u) << "pins afresh";
}

// Flips to the pinned A and back to the partner B; zoom 3 and pan 400 must survive both ways.
TEST(Compare, TheViewGoesAlongBetweenPicturesOfOneSizeAndRotation) {
  CompareRig rig;
  AppCore& core = rig.core;
  core.view.zoom = 3.0f;
  core.view.pan_x = 400.0f;
  core.run_action(Action::CompareToggle);
  ASSERT_TRUE(core.is_shown(kA));
  EXPECT_EQ(core.compare_partner, kB);
  EXPECT_FLOAT_EQ(core.view.zoom, 3.0f);
  EXPECT_FLOAT_EQ(core.view.pan_x, 400.0f);
  core.run_action(Action::CompareToggle);
  ASSERT_TRUE(core.is_shown(kB));
  EXPECT_FLOAT_EQ(core.view.zoom, 3.0f) << "and back";
  EXPECT_FLOAT_EQ(core.view.pan_x, 400.0f);
  // The flip clears the carried view once the picture is shown, so a later navigation can't pick
  // it up.
  EXPECT_FALSE(core.carried_view) << "used once";
}

TEST(Compare, NoViewIsCarriedAcrossDifferentPicturesOrFromTheDefaultView) {
  struct Case {
    const char* name;
    std::uint32_t b_width;
    bool rotate_b;
    float zoom;
  };
  // Each case breaks one condition for carrying: equal rotation, equal full size (3999 against
  // 4000 wide), or a view that differs from the default.
  const Case cases[] = {
      {"B rotated once", 4000, true, 3.0f},
      {"another size", 3999, false, 3.0f},
      {"zoom 1 and no pan", 4000, false, 1.0f},
  };
  for (const Case& c : cases) {
    CompareRig rig(c.b_width);
    AppCore& core = rig.core;
    // B is on screen, so the turn applies to B alone and A must still appear with rotation 0.
    if (c.rotate_b) core.rotate(false);
    core.view.zoom = c.zoom;
    core.run_action(Action::CompareToggle);
    ASSERT_TRUE(core.is_shown(kA)) << c.name;
    EXPECT_FLOAT_EQ(core.view.zoom, 1.0f) << c.name;
    EXPECT_FLOAT_EQ(core.view.pan_x, 0.0f) << c.name;
    EXPECT_EQ(core.view.rotation, 0) << c.name;
  }
}

TEST(Compare, NothingWhileTheCurrentItemIsStillLoading) {
  CompareRig rig;
  AppCore& core = rig.core;
  // The target moves to 5 while 4 stays displayed, and show_compare_item returns early when the
  // two differ.
  core.run_action(Action::Next);  // item 5 is not resident
  ASSERT_EQ(core.displayed, kB);
  core.run_action(Action::CompareToggle);
  EXPECT_EQ(core.target, kB + 1) << "the jump waits for a current screen";
}

}  // namespace
}  // namespace rk::app
