#include "rk-app/shell/window_geometry.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "rk-app-core/settings/settings_file.h"
#include "rk-app/shell/quit.h"
#include "rk-app/shell/shell_test_support.h"

namespace rk::app {
namespace {

using platform::DisplayRect;

TEST(WindowGeometry, ASavedRectangleMustShow200By80PixelsOnAMonitor) {
  const std::vector<DisplayRect> monitors = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const struct {
    WindowGeometry saved;
    bool usable;
  } table[] = {
      {{100, 100, 800, 600}, true},
      {{1720, 1000, 800, 600}, true},   // exactly 200 x 80 on the first monitor
      {{1721, 900, 800, 600}, true},    // 199 across on the first, enough on the second
      {{3000, 1001, 800, 600}, false},  // 200 across on the second, but only 23 down
      {{-700, 100, 800, 600}, false},   // 100 across
      {{5000, 5000, 800, 600}, false},  // a monitor that is no longer attached
      {{std::numeric_limits<std::int32_t>::max() - 10, 0, 4000000000u, 600}, false},
      {{0, 0, 0, 0}, false},
  };
  for (const auto& row : table) {
    EXPECT_EQ(geometry_usable(row.saved, monitors), row.usable)
        << row.saved.x << "," << row.saved.y << " " << row.saved.w << "x" << row.saved.h;
  }
  EXPECT_FALSE(geometry_usable({0, 0, 800, 600}, {}));
}

// The menu bar's 24 points and the toolbar's 44 above the picture in a window; nothing in full
// screen, where both are hidden.
TEST(WindowGeometry, TheTopBandFollowsTheScaleWhileItIsShown) {
  EXPECT_EQ(toolbar_inset_for(1.0f, true, true), 68u);
  EXPECT_EQ(toolbar_inset_for(1.5f, true, true), 102u);
  EXPECT_EQ(toolbar_inset_for(1.25f, true, true), 85u);
  EXPECT_EQ(toolbar_inset_for(1.0f, false, true), 0u);
  EXPECT_EQ(toolbar_inset_for(1.0f, true, false), 24u);
  EXPECT_EQ(toolbar_inset_for(1.0f, false, false), 0u);
  EXPECT_EQ(toolbar_inset_for(-2.0f, true, true), 0u);
  EXPECT_EQ(toolbar_inset_for(1e12f, true, true), std::numeric_limits<std::uint32_t>::max());
}

TEST(WindowGeometry, MovingOrResizingArmsOneSaveHalfASecondLater) {
  testing::ShellRig rig;
  AppCore& core = rig.app.core;
  track_window_geometry(rig.app);
  ASSERT_EQ(core.settings.window, (WindowGeometry{100, 50, 1280, 800}));
  ASSERT_TRUE(core.settings_save_at);
  EXPECT_EQ(*core.settings_save_at, core.frame_time + std::chrono::milliseconds(500));

  // The same rectangle again does not move the save.
  const Instant armed = *core.settings_save_at;
  core.frame_time += std::chrono::milliseconds(300);
  track_window_geometry(rig.app);
  EXPECT_EQ(core.settings_save_at, armed);
  // A new one does.
  rig.window->size = {900, 700};
  track_window_geometry(rig.app);
  EXPECT_EQ(*core.settings_save_at, core.frame_time + std::chrono::milliseconds(500));

  // Full screen and a minimised window are not remembered.
  core.settings_save_at.reset();
  rig.window->size = {0, 0};
  track_window_geometry(rig.app);
  core.windowed = false;
  rig.window->size = {1920, 1080};
  track_window_geometry(rig.app);
  EXPECT_FALSE(core.settings_save_at);
  EXPECT_EQ(core.settings.window, (WindowGeometry{100, 50, 900, 700}));
  EXPECT_FALSE(std::filesystem::exists(rig.settings_file()));
}

TEST(WindowGeometry, QuittingRightAfterAResizeWritesTheNewGeometry) {
  testing::ShellRig rig;
  rig.window->size = {1000, 640};
  track_window_geometry(rig.app);
  ASSERT_TRUE(rig.app.core.settings_save_at);
  quit(rig.app);
  EXPECT_FALSE(rig.app.core.settings_save_at);
  ASSERT_TRUE(std::filesystem::exists(rig.settings_file()));
  EXPECT_EQ(load_settings_from(rig.settings_file()).window, (WindowGeometry{100, 50, 1000, 640}));

  // Nothing armed: quitting writes nothing.
  testing::ShellRig other;
  quit(other.app);
  EXPECT_FALSE(std::filesystem::exists(other.settings_file()));
}

}  // namespace
}  // namespace rk::app
