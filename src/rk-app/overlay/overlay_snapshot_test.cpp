// The overlay's snapshots of a real application core: which blocks an empty window, shown
// panels and hidden panels give, the panel alpha from the info opacity, the toolbar's model and
// the door diagnostic line.
#include "rk-app/overlay/overlay_snapshot.h"

#include <gtest/gtest.h>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app/overlay/overlay_pass.h"

namespace rk::app {
namespace {

using testing::CoreRig;

TEST(OverlaySnapshot, AnEmptyWindowShowsTheOpenScreenOnly) {
  CoreRig rig(testing::opened_items(testing::named_items(0)));
  const OverlayFrame frame = snapshot_overlay_frame(rig.core, {}, true, 280, 360);
  ASSERT_TRUE(frame.open_screen);
  EXPECT_EQ(frame.open_screen->open_file_keys, "O");
  EXPECT_EQ(frame.open_screen->open_folder_keys, "Shift+O");
  EXPECT_FALSE(frame.door);
  EXPECT_FALSE(frame.media_pill);
  EXPECT_FALSE(frame.scan);
  EXPECT_FALSE(frame.help);
  EXPECT_EQ(frame.top_inset, 44);
  EXPECT_EQ(frame.folders_width, 280);
  EXPECT_EQ(frame.inspector_width, 360);
  EXPECT_EQ(frame.panel_alpha, 153) << "the default info opacity of 60 %";
  EXPECT_EQ(door_diag_line(frame, rig.core),
            "[door-diag] shell render_overlay_frame: frame.door=None core.door_presented=false "
            "displayed=None");
}

TEST(OverlaySnapshot, HiddenPanelsLeaveTheirBlocksOutWhateverTheirToggles) {
  CoreRig rig(testing::opened_items(testing::named_items(4)));
  AppCore& core = rig.core;
  core.help_on = true;
  core.left_panel_on = true;
  OverlayFrame frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  EXPECT_TRUE(frame.help);
  EXPECT_TRUE(frame.folders);
  EXPECT_FALSE(frame.open_screen) << "items are listed";
  EXPECT_EQ(frame.top_inset, 0);
  core.help_on = false;
  core.inspector_page = kInspectorText;
  frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  ASSERT_TRUE(frame.inspector);
  EXPECT_EQ(frame.inspector->tab, kInspectorText);
  core.panels_hidden = true;
  frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  EXPECT_FALSE(frame.help);
  EXPECT_FALSE(frame.folders);
  EXPECT_FALSE(frame.inspector);
}

TEST(OverlaySnapshot, PanelAlphaFromTheInfoOpacity) {
  EXPECT_EQ(panel_alpha_for(0), 0);
  EXPECT_EQ(panel_alpha_for(60), 153);
  EXPECT_EQ(panel_alpha_for(100), 255);
  EXPECT_EQ(panel_alpha_for(150), 255);
}

TEST(OverlaySnapshot, ToolbarModelOnlyWhileWindowedWithTheToolbarOn) {
  CoreRig rig(testing::opened_items(testing::named_items(4)));
  AppCore& core = rig.core;
  core.displayed = 2;
  auto model = toolbar_model_for(core);
  ASSERT_TRUE(model);
  EXPECT_EQ(model->position, (std::pair<std::uint64_t, std::uint64_t>{3, 4}));
  EXPECT_FALSE(model->can_delete) << "the test items have no file-system path";
  core.windowed = false;
  EXPECT_FALSE(toolbar_model_for(core));
  core.windowed = true;
  core.settings.show_toolbar = false;
  EXPECT_FALSE(toolbar_model_for(core));
}

TEST(OverlaySchedule, APassRunsWhenDirtyOrDueAndAtMostOnceARefresh) {
  using namespace std::chrono_literals;
  const OverlayInstant t0{std::chrono::seconds(5)};
  OverlayState state;
  EXPECT_TRUE(overlay_run_due(state, t0, 16ms)) << "the layer is not active yet";
  state.overlay_active = true;
  state.last_pass_at = t0;
  EXPECT_FALSE(overlay_run_due(state, t0 + 1s, 16ms)) << "an idle overlay draws nothing";
  state.needs_redraw = true;
  EXPECT_FALSE(overlay_run_due(state, t0 + 10ms, 16ms)) << "within one refresh interval";
  EXPECT_TRUE(overlay_run_due(state, t0 + 16ms, 16ms));
  state.needs_redraw = false;
  state.redraw_deadline = t0 + 33ms;
  EXPECT_FALSE(overlay_run_due(state, t0 + 32ms, 16ms));
  EXPECT_TRUE(overlay_run_due(state, t0 + 33ms, 16ms));
  EXPECT_EQ(redraw_deadline(0.0, t0), t0);
  EXPECT_EQ(redraw_deadline(std::nullopt, t0), std::nullopt);
  EXPECT_EQ(redraw_deadline(0.25, t0), t0 + 250ms);
}

}  // namespace
}  // namespace rk::app

namespace rk::app {
namespace {

TEST(OverlaySnapshot, TheFoldersBlockCarriesTheTreeOverADiskItemWithItsParentRow) {
  CoreRig rig(testing::opened_paths({"/photos/2024/a.jpg"}, "/photos/2024"));
  AppCore& core = rig.core;
  core.displayed = 0;
  core.left_panel_on = true;
  OverlayFrame frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  ASSERT_TRUE(frame.folders);
  EXPECT_TRUE(frame.folders->tree_rows.empty()) << "no tree yet";
  EXPECT_FALSE(frame.folders->parent_label);
  EXPECT_EQ(frame.folders->tabs, 1);

  core.folder_tree.emplace("/photos");
  core.folder_tree->set_children("/photos", {{rk::source::ChildContainer::Kind::Folder, "/photos/2024"},
                                             {rk::source::ChildContainer::Kind::Archive, "/photos/x.zip"}});
  frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  ASSERT_EQ(frame.folders->tree_rows.size(), 3u);
  EXPECT_EQ(frame.folders->tree_rows[2].open_kind, 1) << "the archive row opens as an archive";
  EXPECT_EQ(frame.folders->parent_label, "/");
  EXPECT_EQ(tree_row_texts(frame), (std::vector<std::string>{"/photos", "/photos/2024", "/photos/x.zip"}));

  core.displayed.reset();  // no disk item: no tree rows
  frame = snapshot_overlay_frame(core, {}, false, 280, 360);
  EXPECT_TRUE(frame.folders->tree_rows.empty());
}

}  // namespace
}  // namespace rk::app
