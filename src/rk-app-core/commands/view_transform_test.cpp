// The view commands on an application core with the recording renderer: the displayed size by
// scale mode and rotation, the pan limits, the zoom limits, zooming at the cursor, the cursor
// shape and the quarter turns of the displayed item.
#include <gtest/gtest.h>

#include "rk-app-core/commands/commands_test_support.h"

namespace rk::app {
namespace {

using testing::CommandRig;
using testing::RenderOp;

// An image of width x height put on display in a 1000 x 1000 viewport, item 0 shown.
struct ViewRig : CommandRig {
  // In this viewport the default 4000 x 3000 image has a fit scale of 0.25 (1000 x 750) and a fill
  // scale of 1/3 (1333.33 x 1000); the expected sizes and pan limits below come from these two.
  ViewRig(std::uint32_t width = 4000, std::uint32_t height = 3000) : CommandRig(3, 1000, 1000) {
    host->upload_image({}, width, height, {}, false, 1.0f);
    core.displayed = core.target = 0;
  }
};

// The image point under a window position, as a fraction of the picture.
std::pair<float, float> image_point(const AppCore& core, float x, float y) {
  const auto [width, height] = core.render_host->image_size();
  // The quad already carries zoom and pan from the view, so the fraction can be compared between
  // zoom levels. The viewport is dereferenced unchecked and must be known by now.
  const auto placed = rk::render::place_image_quad(
      core.view, width, height, core.fit_viewport->width, core.fit_viewport->height);
  return {(x - placed.x) / placed.width, (y - placed.y) / placed.height};
}

TEST(ViewTransform, DisplayedSizeByScaleModeAndRotation) {
  struct Case {
    ViewScaleMode mode;
    std::uint8_t rotation;
    float zoom;
    float width, height;
  };
  // Fit takes the smaller of the two side ratios, Fill the larger, Original 1. An odd number of
  // quarter turns swaps width and height first. Zoom 100 counts as 32 (1000 x 32 = 32000) and
  // 0.001 as 0.05 (1000 x 0.05 = 50).
  const Case cases[] = {
      {ViewScaleMode::Fit, 1, 1.0f, 750, 1000},  // turned once: 3000 x 4000 at 0.25
      {ViewScaleMode::Fit, 0, 1.0f, 1000, 750},
      {ViewScaleMode::Fill, 0, 1.0f, 1333.3334f, 1000},
      {ViewScaleMode::Fill, 3, 1.0f, 1000, 1333.3334f},
      {ViewScaleMode::Original, 1, 1.0f, 3000, 4000},
      {ViewScaleMode::Fit, 0, 100.0f, 32000, 24000},  // the zoom is used within its limits
      {ViewScaleMode::Fit, 0, 0.001f, 50, 37.5f},
  };
  for (const Case& c : cases) {
    ViewRig rig;
    rig.core.view.scale_mode = c.mode;
    rig.core.view.rotation = c.rotation;
    // Written straight into the view, past the zoom commands, so the size calculation itself has
    // to apply the limits.
    rig.core.view.zoom = c.zoom;
    const auto size = rig.core.displayed_picture_size();
    EXPECT_FLOAT_EQ(size.width, c.width) << int(c.mode) << " r" << int(c.rotation);
    EXPECT_FLOAT_EQ(size.height, c.height) << int(c.mode) << " r" << int(c.rotation);
  }
}

TEST(ViewTransform, APanWithoutMovementDrawsNothingAndAFittingAxisStaysCentred) {
  ViewRig rig;
  AppCore& core = rig.core;
  core.view.scale_mode = ViewScaleMode::Fill;  // 1333 x 1000: overflows sideways only
  rig.host->clear_calls();
  core.pan_by(0.0f, 0.0f);
  EXPECT_EQ(rig.host->count(RenderOp::Render), 0u) << "no frame at all";
  // The limit is half the overflow on each axis: 333.33 / 2 = 166.67 sideways, so 500 is cut to
  // that, and 0 vertically, so 300 has no effect.
  core.pan_by(500.0f, 300.0f);
  EXPECT_FLOAT_EQ(core.view.pan_x, (1333.3334f - 1000.0f) / 2) << "up to the edge";
  EXPECT_FLOAT_EQ(core.view.pan_y, 0.0f) << "the picture fits vertically";
  EXPECT_EQ(rig.host->count(RenderOp::Render), 1u);
  // Counts from the stored limit, not from the 500 asked for: 166.67 - 10 = 156.67. An unlimited
  // stored pan would leave the picture stuck at the edge.
  core.pan_by(-10.0f, -40.0f);
  EXPECT_FLOAT_EQ(core.view.pan_x, (1333.3334f - 1000.0f) / 2 - 10.0f);
  EXPECT_FLOAT_EQ(core.view.pan_y, 0.0f);
}

TEST(ViewTransform, ZoomStaysWithinItsLimits) {
  ViewRig rig;
  AppCore& core = rig.core;
  // Sixteen steps of 1.25 take zoom 1 past 32, and 29 steps of 0.8 lead from 32 below 0.05, so
  // both loops run well beyond the limit.
  for (int i = 0; i < 40; ++i) core.run_action(Action::ZoomIn);
  EXPECT_FLOAT_EQ(core.view.zoom, 32.0f);
  for (int i = 0; i < 80; ++i) core.run_action(Action::ZoomOut);
  EXPECT_FLOAT_EQ(core.view.zoom, 0.05f);
  core.view.zoom = 1.0f;
  core.handle_event(event::Pinch{-1.5f});  // a factor of -0.5
  EXPECT_FLOAT_EQ(core.view.zoom, 0.05f);
  core.settings.scroll_action = ScrollAction::Zoom;
  core.handle_event(event::Wheel{0, 0.0f, -40.0f});  // lines: never a factor below 0.05
  EXPECT_FLOAT_EQ(core.view.zoom, 0.05f);
}

TEST(ViewTransform, ZoomAtTheCursorKeepsThePointUnderIt) {
  ViewRig rig;
  AppCore& core = rig.core;
  core.view.scale_mode = ViewScaleMode::Original;
  // zoom_at_cursor takes no position; it works from the last cursor event, so this has to come
  // first.
  core.handle_event(event::CursorMoved{300.0f, 700.0f});
  // At zoom 1 the centred picture starts at x = 500 - 2000 = -1500, so the cursor is over (300 +
  // 1500) / 4000 = 0.45 of its width. At 1.25 the left edge must move to 300 - 0.45 x 5000 =
  // -1950, a pan of 50.
  const auto before = image_point(core, 300.0f, 700.0f);
  for (const float factor : {1.25f, 1.5f, 0.8f, 2.0f}) {
    core.zoom_at_cursor(factor);
    const auto after = image_point(core, 300.0f, 700.0f);
    // Compared with the point before the first zoom, so an error that builds up over the four
    // steps shows too.
    EXPECT_NEAR(after.first, before.first, 1e-5f) << factor;
    EXPECT_NEAR(after.second, before.second, 1e-5f) << factor;
  }
  EXPECT_FLOAT_EQ(core.view.zoom, 1.25f * 1.5f * 0.8f * 2.0f);
}

TEST(ViewTransform, AtZoom32ZoomingInLeavesThePanAlone) {
  ViewRig rig;
  AppCore& core = rig.core;
  core.view.zoom = 32.0f;
  core.view.pan_x = 1234.0f;
  core.view.pan_y = -567.0f;
  // Off centre on purpose: a pan worked out from the requested 1.25 instead of the unchanged zoom
  // would move both axes.
  core.handle_event(event::CursorMoved{900.0f, 100.0f});
  core.zoom_at_cursor(1.25f);
  EXPECT_FLOAT_EQ(core.view.zoom, 32.0f);
  EXPECT_FLOAT_EQ(core.view.pan_x, 1234.0f);
  EXPECT_FLOAT_EQ(core.view.pan_y, -567.0f);
}

TEST(ViewTransform, TheGrabCursorOnlyAboveOnePixelOfOverflow) {
  struct Case {
    std::uint32_t width;
    bool held;
    std::uint8_t expected;
  };
  const Case cases[] = {
      {1001, false, shell::kCursorDefault},  // half-overflow 0.5
      {1002, false, shell::kCursorDefault},  // exactly 1.0
      {1003, false, shell::kCursorGrab},     // 1.5
      {900, false, shell::kCursorDefault},  {900, true, shell::kCursorGrabbing},
  };
  for (const Case& c : cases) {
    ViewRig rig(c.width, 1000);
    rig.core.view.scale_mode = ViewScaleMode::Original;
    rig.core.drag_active = c.held;
    // Drops what was queued before, so the count covers this one update.
    rig.core.shell_requests.clear();
    rig.core.update_cursor();
    EXPECT_EQ(testing::count_cursor_requests(rig.core, c.expected), 1u) << c.width;
  }
}

TEST(ViewTransform, FourQuarterTurnsLeaveNoRotationBehind) {
  ViewRig rig;
  AppCore& core = rig.core;
  for (int turn = 1; turn <= 4; ++turn) {
    core.run_action(Action::RotateCw);
    EXPECT_EQ(core.view.rotation, turn % 4);
    ASSERT_TRUE(core.toast);
    EXPECT_EQ(core.toast->icon, ToastIcon::RotatedRight);
    EXPECT_TRUE(core.toast->text.empty());
  }
  // An upright item has no entry at all, rather than an entry of 0.
  EXPECT_FALSE(core.item_rotations.contains(0));
  core.run_action(Action::RotateCw);
  EXPECT_EQ(core.item_rotations.at(0), 1);
  core.run_action(Action::RotateCcw);
  EXPECT_EQ(core.toast->icon, ToastIcon::RotatedLeft);
  EXPECT_FALSE(core.item_rotations.contains(0)) << "clockwise then back removes the entry";
  // One turn back from upright is stored as 3, never as -1.
  core.run_action(Action::RotateCcw);
  EXPECT_EQ(core.item_rotations.at(0), 3);
}

TEST(ViewTransform, RotationKeepsZoomAndPanAndNeedsAnItem) {
  ViewRig rig;
  AppCore& core = rig.core;
  core.view.zoom = 3.0f;
  core.view.pan_x = 40.0f;
  core.rotate(false);
  EXPECT_FLOAT_EQ(core.view.zoom, 3.0f);
  EXPECT_FLOAT_EQ(core.view.pan_x, 40.0f);
  // The target is still item 0, so this shows that rotation goes by the displayed item.
  core.displayed.reset();
  core.toast.reset();
  core.rotate(false);
  EXPECT_FALSE(core.toast) << "no displayed item: nothing";
  EXPECT_EQ(core.item_rotations.at(0), 1);
}

TEST(ViewTransform, ToggleOriginalGoesFromFillToOriginalAndFromOriginalToFit) {
  ViewRig rig;
  AppCore& core = rig.core;
  core.run_action(Action::ScaleFill);
  core.run_action(Action::ToggleOriginal);
  EXPECT_EQ(core.view.scale_mode, ViewScaleMode::Original);
  core.run_action(Action::ToggleOriginal);
  EXPECT_EQ(core.view.scale_mode, ViewScaleMode::Fit);
}

}  // namespace
}  // namespace rk::app
