// The panels screenshot without a GPU: the grey ramp behind the panels, the premultiplied "over"
// in linear light, and the warm-up runs' lag frame.
#include <gtest/gtest.h>

#include "rk-app/shots/panels_shot.h"
#include "rk-app/shots/shot_demo_scene.h"

namespace rk::app {
namespace {

constexpr std::uint32_t W = kPanelsShotWidth, H = kPanelsShotHeight;

TEST(PanelsBackdrop, RampsFrom60To149) {
  EXPECT_EQ(backdrop_grey(0, 0, W, H), 60);
  EXPECT_EQ(backdrop_grey(W - 1, H - 1, W, H), 149);
  EXPECT_EQ(backdrop_grey(1199, 699, W, H), 104);
  EXPECT_EQ(backdrop_grey(W - 1, 0, W, H), 104);
  EXPECT_EQ(backdrop_grey(0, H - 1, W, H), 104);
}

TEST(PanelsComposite, OpaqueKeepsItsColourTransparentShowsTheRampHalfBlackDarkens) {
  // Three pixels of a 3 x 1 image: transparent, opaque colour, black at alpha 128.
  const std::vector<std::uint8_t> rendered = {0, 0, 0, 0, 10, 200, 30, 255, 0, 0, 0, 128};
  const std::vector<std::uint8_t> out = composite_over_backdrop(rendered, 3, 1);
  ASSERT_EQ(out.size(), 12u);
  EXPECT_EQ(out[0], 60);
  EXPECT_EQ(out[1], 60);
  EXPECT_EQ(out[2], 60);
  EXPECT_EQ(out[3], 255);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin() + 4, out.begin() + 8),
            (std::vector<std::uint8_t>{10, 200, 30, 255}));
  // The backdrop at x = 2 of 3 is 90; its half weight over black, in linear light.
  EXPECT_EQ(backdrop_grey(2, 0, 3, 1), 90);
  EXPECT_EQ(out[8], 64);
  EXPECT_EQ(out[11], 255);

  // Black at alpha 128 over the top-left of the real ramp gives 41.
  const std::vector<std::uint8_t> half_black = {0, 0, 0, 128};
  const std::vector<std::uint8_t> corner = composite_over_backdrop(half_black, 1, 1);
  EXPECT_EQ(corner, (std::vector<std::uint8_t>{41, 41, 41, 255}));
}

TEST(LagFrame, KeepsTheFirstFourTreeRowsAndNothingElse) {
  OverlayFrame demo = build_shot_demo_state(false, 2, false);
  ArchiveFolderRow inner;
  inner.label = "inner";
  demo.folders->archive_rows.push_back(inner);
  demo.top_inset = 44;
  demo.folders_alpha = 0.5f;
  const OverlayFrame lag = build_lag_frame(demo);
  ASSERT_TRUE(lag.folders);
  ASSERT_EQ(lag.folders->tree_rows.size(), 4u);
  EXPECT_EQ(lag.folders->tree_rows[3].label, demo.folders->tree_rows[3].label);
  EXPECT_TRUE(lag.folders->archive_rows.empty());
  EXPECT_EQ(lag.folders->parent_label, demo.folders->parent_label);
  EXPECT_EQ(lag.folders->tabs, demo.folders->tabs);
  EXPECT_FALSE(lag.help || lag.media_pill || lag.scan || lag.open_screen || lag.live_button ||
               lag.door || lag.inspector);
  EXPECT_EQ(lag.top_inset, 44);
  EXPECT_EQ(lag.folders_alpha, 1);
  EXPECT_EQ(lag.inspector_alpha, 1);
  EXPECT_EQ(lag.folders_width, 280);
  EXPECT_EQ(lag.inspector_width, 360);
  EXPECT_FALSE(lag.dark);
  EXPECT_EQ(lag.panel_alpha, 242);

  // Fewer rows than four are kept whole; the open screen has no tree, so nothing is drawn.
  demo.folders->tree_rows.resize(2);
  EXPECT_EQ(build_lag_frame(demo).folders->tree_rows.size(), 2u);
  EXPECT_FALSE(build_lag_frame(build_shot_demo_state(true, 0, true)).folders);
}

}  // namespace
}  // namespace rk::app
