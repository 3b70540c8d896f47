// The "[door-diag]" line of every drawn frame with RK_DOOR_DIAG set. A binary of its own: the
// switch is read once, on the first frame of the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rk-render/render_test_support.h"
#include "rk-render/renderer.h"

namespace rk::render {
namespace {

std::string frame_line(Renderer& r) {
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(r.render());
  return ::testing::internal::GetCapturedStderr();
}

TEST(DoorDiag, EveryDrawnFrameNamesItsPictureSource) {
  setenv("RK_DOOR_DIAG", "1", 1);
  auto r = test::offscreen_renderer(8, 8);
  EXPECT_EQ(frame_line(*r),
            "[door-diag] render source=Single present_idx=None ring_live=false held=false "
            "blank=false backend=Gl present_mode=Fifo img=2x2\n");
  r->reset_ring(2);
  ASSERT_TRUE(r->upload_slot(1, test::solid_pixels(4, 3, {1, 2, 3, 255}), 4, 3, {}, false, 1.0f,
                             false, {}));
  ASSERT_TRUE(r->present_slot(1, {}));
  EXPECT_EQ(frame_line(*r),
            "[door-diag] render source=RingSlot present_idx=Some(1) ring_live=true held=false "
            "blank=false backend=Gl present_mode=Fifo img=4x3\n");
  r->reset_ring(2);
  EXPECT_EQ(frame_line(*r),
            "[door-diag] render source=Held present_idx=None ring_live=false held=true "
            "blank=false backend=Gl present_mode=Fifo img=4x3\n");
  r->show_blank();
  EXPECT_EQ(frame_line(*r), "") << "a blank frame prints no line";
}

}  // namespace
}  // namespace rk::render
