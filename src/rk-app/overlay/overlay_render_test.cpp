// The overlay drawn through EGL and read back: the open screen, the toolbar and the keyboard
// help against pictures of them (RK_UPDATE_GOLDENS=1 writes the pictures anew), the target's
// size rules, and one whole pass on an application core handing its target to the renderer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app/overlay/open_screen.h"
#include "rk-app/overlay/overlay_pass.h"
#include "rk-platform/gpu_readback.h"
#include "rk-ui/ui_test_support.h"
#include "support/gpu_context.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using ui::test::Picture;

std::filesystem::path golden_path(const std::string& name) {
  return std::filesystem::path(RK_SOURCE_ROOT) / "src/rk-app/overlay/testdata" / (name + ".png");
}
std::filesystem::path actual_path(const std::string& name) {
  return std::filesystem::path(RK_OVERLAY_ACTUAL_DIR) / (name + ".png");
}

// Within 2 levels per channel on 99.9 % of the pixels.
void expect_like_golden(const Picture& actual, const std::string& name) {
  ASSERT_TRUE(ui::test::write_png(actual_path(name), actual));
  if (std::getenv("RK_UPDATE_GOLDENS")) {
    ASSERT_TRUE(ui::test::write_png(golden_path(name), actual));
  }
  auto golden = ui::test::read_png(golden_path(name));
  ASSERT_TRUE(golden) << "no picture " << golden_path(name) << "; the rendering is at "
                      << actual_path(name);
  ASSERT_EQ(golden->width, actual.width);
  ASSERT_EQ(golden->height, actual.height);
  std::size_t off = 0;
  for (std::size_t i = 0; i < actual.rgba.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c) {
      if (std::abs(int(actual.rgba[i + c]) - int(golden->rgba[i + c])) > 2) {
        ++off;
        break;
      }
    }
  }
  EXPECT_LE(off, actual.rgba.size() / 4 / 1000)
      << off << " pixels differ from " << golden_path(name) << "; the rendering is at "
      << actual_path(name);
}

struct OverlayGpuRig {
  platform::GpuDevice device = rk::testing::make_test_device();
  OverlayState state = create_overlay_state(true, &device, ui::test::pinned_fonts());

  // Runs passes until the GUI settles (fonts baked, panels sized), renders the last one onto an
  // opaque backdrop and reads it back.
  Picture draw(const OverlayFrame& frame, const std::optional<ToolbarModel>& toolbar,
               std::uint32_t w, std::uint32_t h) {
    EXPECT_TRUE(ensure_overlay_target(*state.gpu, device, w, h));
    ui::FrameOutput out;
    for (int i = 0; i < 10; ++i) {
      ui::PanelCommands commands;
      out = run_overlay_gui(*state.gui, frame, toolbar, default_keymap(),
                            {.width = float(w), .height = float(h)}, state.held_button, commands);
    }
    auto rendered =
        state.gpu->renderer.render(out, state.gui->textures(), {.view = state.gpu->target_view});
    EXPECT_TRUE(rendered) << (rendered ? "" : rendered.error().text);
    Picture p{w, h, *platform::read_texture_level(device, state.gpu->target)};
    // Over the backdrop the renderer composites it on: a mid grey, premultiplied.
    for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
      const int a = p.rgba[i + 3];
      for (std::size_t c = 0; c < 3; ++c)
        p.rgba[i + c] = std::uint8_t(p.rgba[i + c] + (255 - a) * 90 / 255);
      p.rgba[i + 3] = 255;
    }
    return p;
  }
};

TEST(OverlayRender, TargetIsTheWindowSizeAndAZeroSideCountsAsOne) {
  OverlayGpuRig rig;
  ASSERT_TRUE(rig.state.gpu);
  ASSERT_TRUE(ensure_overlay_target(*rig.state.gpu, rig.device, 0, 0));
  EXPECT_EQ(rig.state.gpu->target.width(), 1u);
  EXPECT_EQ(rig.state.gpu->target.height(), 1u);
  ASSERT_TRUE(ensure_overlay_target(*rig.state.gpu, rig.device, 320, 200));
  const platform::GpuTexture first = rig.state.gpu->target;
  ASSERT_TRUE(ensure_overlay_target(*rig.state.gpu, rig.device, 320, 200));
  EXPECT_TRUE(rig.state.gpu->target == first) << "the same size keeps the target";
  EXPECT_EQ(first.format(), platform::TextureFormat::Rgba8UnormSrgb);
  EXPECT_EQ(first.label(), "overlay target");
}

TEST(OverlayRender, OpenScreen) {
  OverlayGpuRig rig;
  OverlayFrame frame;
  frame.open_screen = OpenScreen{"O", "Shift+O"};
  expect_like_golden(rig.draw(frame, std::nullopt, 480, 240), "open_screen_dark");
  rig.state.gui->make_current();
  ui::apply_theme(*rig.state.gui, false);
  frame.dark = false;
  expect_like_golden(rig.draw(frame, std::nullopt, 480, 240), "open_screen_light");
}

TEST(OverlayRender, DoorCardWithItsArt) {
  OverlayGpuRig rig;
  OverlayFrame frame;
  frame.door = DoorCard{"Summer 2019.zip", "ZIP Archive", "P"};
  frame.top_inset = 44;
  frame.panel_alpha = 230;
  expect_like_golden(rig.draw(frame, std::nullopt, 520, 480), "door_card_dark");
}

TEST(OverlayRender, Toolbar) {
  OverlayGpuRig rig;
  ToolbarModel model;
  model.position = {{12, 340}};
  model.slideshow_interval = 2500ms;
  model.slideshow_on = true;
  model.can_delete = true;
  model.folders_on = true;
  expect_like_golden(rig.draw({}, model, 760, 56), "toolbar_dark");
  model.dark = false;
  model.position.reset();
  model.can_play = true;
  model.playing = true;
  expect_like_golden(rig.draw({}, model, 520, 56), "toolbar_light_narrow");
}

TEST(OverlayRender, KeyboardHelp) {
  OverlayGpuRig rig;
  OverlayFrame frame;
  frame.help = keyboard_help_rows(default_keymap());
  frame.open_screen = OpenScreen{"O", "Shift+O"};  // hidden under the help
  frame.panel_alpha = 230;
  expect_like_golden(rig.draw(frame, std::nullopt, 600, 760), "keyboard_help_dark");
}

// One whole pass on a core with nothing open: the open screen is drawn into the target, which
// goes to the renderer; the commands of the pass run against the core afterwards.
TEST(OverlayRender, APassOnAnEmptyCoreHandsTheOpenScreenToTheRenderer) {
  platform::GpuDevice device = rk::testing::make_test_device();
  testing::CoreRig rig(testing::opened_items(testing::named_items(0)));
  rig.open_window(640, 400);
  rig.host->set_device(&device);
  OverlayState state = create_overlay_state(true, &device, ui::test::pinned_fonts());
  const OverlayInstant t0{std::chrono::seconds(10)};
  render_overlay_frame(state, rig.core, {0, 0, 1.0f}, {}, t0);
  EXPECT_TRUE(state.overlay_active);
  EXPECT_EQ(state.gpu->target_width, 1u) << "a minimised window gets a 1 x 1 target";
  for (int i = 1; i < 10; ++i) {
    render_overlay_frame(state, rig.core, {640, 400, 1.0f}, {}, t0 + i * 16ms);
  }
  EXPECT_EQ(state.gpu->target_width, 640u);
  const auto handed = rig.host->last(testing::RenderOp::SetUiTexture);
  ASSERT_TRUE(handed);
  EXPECT_TRUE(handed->has_bitmap);
  EXPECT_EQ(rig.host->count(testing::RenderOp::SetUiTexture), 10u) << "once a pass";
  const auto pixels = *platform::read_texture_level(device, state.gpu->target);
  // Something opaque in the middle (the buttons), nothing at the bottom corners; the toolbar's
  // band is filled from edge to edge.
  const auto alpha = [&](std::uint32_t x, std::uint32_t y) {
    return pixels[(y * 640 + x) * 4 + 3];
  };
  EXPECT_EQ(alpha(2, 397), 0);
  EXPECT_EQ(alpha(637, 397), 0);
  EXPECT_EQ(alpha(0, 20), alpha(320, 20)) << "the band's fill starts at the window's edge";
  EXPECT_EQ(alpha(639, 20), alpha(320, 20)) << "and ends at the other";
  EXPECT_EQ(alpha(320, 200 - 30), 255);
}

}  // namespace
}  // namespace rk::app
