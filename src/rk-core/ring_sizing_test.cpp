#include "rk-core/ring_sizing.h"

#include <gtest/gtest.h>

namespace rk::core {
namespace {

TEST(RingSizing, ViewportsGiveTheirSlotCountsAndReach) {
  struct Case {
    std::optional<PixelSize> viewport;
    bool fit;
    std::optional<PixelSize> image;
    std::size_t slots;
    PlanReach reach;
  };
  const Case cases[] = {
      {PixelSize{1920, 1080}, true, std::nullopt, 64, {50, 13}},  // 180 clamped to 64
      {PixelSize{3840, 2160}, true, std::nullopt, 45, {35, 9}},
      {PixelSize{7680, 4320}, true, std::nullopt, 11, {8, 2}},
      // In fit mode the displayed image does not count.
      {PixelSize{7680, 4320}, true, PixelSize{20000, 20000}, 11, {8, 2}},
      // Otherwise the larger of the screen and the image.
      {PixelSize{1920, 1080}, false, PixelSize{8000, 8000}, 5, {3, 1}},
      {std::nullopt, false, PixelSize{8000, 8000}, 5, {3, 1}},
      {std::nullopt, true, std::nullopt, 64, {50, 13}},  // 4 bytes without a viewport
      // A frame beyond the whole budget still gets the minimum.
      {PixelSize{40000, 40000}, true, std::nullopt, 4, {2, 1}},
      {PixelSize{0, 0}, true, std::nullopt, 64, {50, 13}},
  };
  for (const Case& c : cases) {
    const std::size_t slots = ring_slot_count(ring_frame_bytes(c.viewport, c.fit, c.image));
    EXPECT_EQ(slots, c.slots);
    EXPECT_EQ(plan_reach(slots), c.reach) << slots;
  }
  EXPECT_EQ(ring_frame_bytes(PixelSize{1920, 1080}, true, std::nullopt), 8'294'400u);
  EXPECT_EQ(kInitialPlanReach, (PlanReach{8, 2}));
}

}  // namespace
}  // namespace rk::core
