#include "rk-app/shell/overlay_schedule.h"

#include <gtest/gtest.h>

#include "rk-app-core/commands/context_menu_request.h"
#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/shell_test_support.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::RenderOp;
using testing::ShellRig;

constexpr std::uint8_t kVideo = 2;

// The hint's alpha after the idle step at `at` since the start.
float hint_at(App& app, Instant start, milliseconds at, std::uint8_t state = kVideo) {
  app.core.frame_time = start + at;
  update_play_hint(app, state);
  return app.play_hint ? app.play_hint->alpha : 0.0f;
}

TEST(PlayHint, FadesInHoldsAndFadesOut) {
  ShellRig rig;
  App& app = rig.app;
  const Instant start = app.core.frame_time;
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(0)), 0.0f);
  ASSERT_TRUE(app.play_hint);  // shown, fully transparent at its start
  EXPECT_EQ(app.play_hint->kind, kVideo);
  EXPECT_EQ(app.play_hint->shortcut, "P");
  EXPECT_EQ(app.hint_wake, start + milliseconds(16));
  EXPECT_NEAR(hint_at(app, start, milliseconds(100)), 0.5f, 1e-3);
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(1000)), 1.0f);
  // Fully in: the next wake is the fade-out's start.
  EXPECT_EQ(app.hint_wake, start + milliseconds(3200));
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(3200)), 1.0f);
  EXPECT_NEAR(hint_at(app, start, milliseconds(3300)), 0.6f, 1e-3);
  app.overlay_needs_redraw = false;
  EXPECT_EQ(hint_at(app, start, milliseconds(3450)), 0.0f);
  EXPECT_FALSE(app.play_hint);
  EXPECT_FALSE(app.hint_wake);
  // The last picture of the hint was drawn at 0.6: its end asks for the pass that removes it.
  EXPECT_TRUE(app.overlay_needs_redraw);
  app.overlay_needs_redraw = false;
  // The same item does not start it again, and the ended hint asks for nothing more.
  EXPECT_EQ(hint_at(app, start, milliseconds(4000)), 0.0f);
  EXPECT_FALSE(app.play_hint);
  EXPECT_FALSE(app.overlay_needs_redraw);
}

TEST(PlayHint, AHeldHintNeverFadesAndLeavingTheItemFadesItOut) {
  ShellRig rig;
  App& app = rig.app;
  const Instant start = app.core.frame_time;
  app.overlay_hold = true;
  hint_at(app, start, milliseconds(0));
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(10'000)), 1.0f);
  EXPECT_FALSE(app.hint_wake);  // nothing to animate while held
  app.overlay_hold = false;
  // Released: it stays 3 s after the last held pass, then fades.
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(12'900)), 1.0f);
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(13'100)), 1.0f);
  EXPECT_NEAR(hint_at(app, start, milliseconds(13'200)), 0.6f, 1e-3);

  // A new item restarts the hint; nothing playable fades it out at once.
  app.core.target = 1;
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(20'000)), 0.0f);
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(20'200)), 1.0f);
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(20'300), 0), 1.0f);
  EXPECT_NEAR(hint_at(app, start, milliseconds(20'400), 0), 0.6f, 1e-3);
  EXPECT_EQ(hint_at(app, start, milliseconds(20'600), 0), 0.0f);
  EXPECT_FALSE(app.play_hint);
}

TEST(PlayHint, APressFadesItOutFromThePressUnlessThePointerStaysOnIt) {
  ShellRig rig;
  App& app = rig.app;
  const Instant start = app.core.frame_time;
  hint_at(app, start, milliseconds(0));
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(500)), 1.0f);
  // Pressed while the pointer is on it: held.
  app.overlay_hold = true;
  app.overlay.live_press_time = start + milliseconds(600);
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(600)), 1.0f);
  // The pointer leaves at once: the fade runs from the press, 0.25 s.
  app.overlay_hold = false;
  EXPECT_NEAR(hint_at(app, start, milliseconds(700)), 0.6f, 1e-3);
  EXPECT_EQ(hint_at(app, start, milliseconds(900)), 0.0f);
  EXPECT_FALSE(app.play_hint);

  // The door card's Open, with the pointer elsewhere: the same fade, long before the 3.2 s.
  app.core.target = 1;
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(2000)), 0.0f);
  EXPECT_FLOAT_EQ(hint_at(app, start, milliseconds(2300)), 1.0f);
  app.overlay.live_press_time = start + milliseconds(2400);
  EXPECT_NEAR(hint_at(app, start, milliseconds(2500)), 0.6f, 1e-3);
  EXPECT_EQ(app.hint_wake, start + milliseconds(2516));
  EXPECT_EQ(hint_at(app, start, milliseconds(2700)), 0.0f);
}

// What the hint offers: a Live Photo's still and an animated image until an animation plays, a
// video by its name (also while it plays), a still nothing; a name without "." is never a video.
TEST(PlayHint, OffersAnAnimatedImageUntilItPlaysAndAVideoByItsName) {
  ShellRig rig;
  AppCore& core = rig.app.core;
  ASSERT_TRUE(core.displayed);
  EXPECT_EQ(play_hint_kind(core), PlayHintKind::None);
  core.displayed_info = ItemInfo{};
  core.displayed_info->animation = 1;
  EXPECT_EQ(play_hint_kind(core), PlayHintKind::Playable);
  core.animation = AnimationState{};
  EXPECT_EQ(play_hint_kind(core), PlayHintKind::None);

  core.animation.reset();
  core.displayed_info.reset();
  core.live_photo_companions[*core.displayed] = "IMG_0001.MOV";
  EXPECT_EQ(play_hint_kind(core), PlayHintKind::LivePhoto);
  core.animation = AnimationState{.live_photo = true};
  EXPECT_EQ(play_hint_kind(core), PlayHintKind::None);

  core.animation.reset();
  core.live_photo_companions.clear();
  core.source = std::make_shared<testing::TestItemSource>(
      std::vector<testing::TestItem>{{"clip.mp4", {}, {}, false}, {"mp4", {}, {}, false}});
  core.displayed = 0;
  EXPECT_EQ(play_hint_kind(core), PlayHintKind::Playable);
  core.displayed = 1;
  EXPECT_EQ(play_hint_kind(core), PlayHintKind::None);
  core.displayed.reset();
  EXPECT_EQ(play_hint_kind(core), PlayHintKind::None);
}

TEST(OverlaySchedule, TheToolbarBandKeepsThePassDueOnlyWhileWindowed) {
  ShellRig rig;
  App& app = rig.app;
  EXPECT_TRUE(overlay_pass_due(app));
  app.core.windowed = false;
  EXPECT_FALSE(overlay_pass_due(app));
  EXPECT_FALSE(overlay_active(app));
  // A picture of the overlay still on the renderer is taken down once.
  app.overlay_state.overlay_shown = true;
  EXPECT_FALSE(run_overlay_pass(app));
  EXPECT_FALSE(app.overlay_state.overlay_shown);
  EXPECT_EQ(rig.host->count(RenderOp::SetUiTexture), 1u);
  EXPECT_EQ(rig.window->redraws, 1);
  run_overlay_pass(app);
  EXPECT_EQ(rig.host->count(RenderOp::SetUiTexture), 1u);
}

TEST(OverlaySchedule, APanelFadingOutKeepsThePassDueFor250Ms) {
  ShellRig rig;
  App& app = rig.app;
  app.core.windowed = false;
  app.overlay.pill_fade.hidden_at = app.core.frame_time - milliseconds(249);
  EXPECT_TRUE(overlay_pass_due(app));
  app.overlay.pill_fade.hidden_at = app.core.frame_time - milliseconds(250);
  EXPECT_FALSE(overlay_pass_due(app));
}

// The media pill fades in with the info line and out over the copy the pass kept; the pass
// stays due while it shows and for the 250 ms of its fade-out.
TEST(OverlaySchedule, TheMediaPillFollowsTheInfoLineInAndOut) {
  ShellRig rig;
  App& app = rig.app;
  AppCore& core = app.core;
  core.windowed = false;  // no toolbar band or menu bar keeps the pass due
  core.displayed_info = ItemInfo{.name = "item0.jpg", .format_label = "JPEG"};
  core.info_shown = true;
  EXPECT_FALSE(overlay_pass_due(app)) << "the HUD draws the line";
  core.overlay_draws_info_line = true;
  EXPECT_TRUE(overlay_pass_due(app));
  EXPECT_FALSE(overlay_active(app)) << "no video: no seek bar";

  const Instant start = core.frame_time;
  update_fades(app);
  EXPECT_EQ(app.overlay.pill_fade.shown_at, start);
  EXPECT_TRUE(app.overlay_needs_redraw);

  // The pass's fade of it: in over 0.1 s, keeping a copy.
  std::optional<MediaPill> block = MediaPill{.info_text = "item0.jpg"};
  EXPECT_NEAR(fade_step(block, app.overlay.pill_cache, app.overlay.pill_fade, start + 50ms), 0.5f,
              1e-3);
  ASSERT_TRUE(app.overlay.pill_cache);

  core.info_shown = false;
  core.frame_time = start + 1s;
  update_fades(app);
  EXPECT_FALSE(app.overlay.pill_fade.shown_at);
  EXPECT_EQ(app.overlay.pill_fade.hidden_at, start + 1s);
  core.frame_time = start + 1s + 100ms;
  EXPECT_TRUE(overlay_pass_due(app));
  block.reset();
  EXPECT_NEAR(fade_step(block, app.overlay.pill_cache, app.overlay.pill_fade, core.frame_time),
              0.6f, 1e-3);
  ASSERT_TRUE(block) << "the kept copy fades out";
  EXPECT_EQ(block->info_text, "item0.jpg");
  core.frame_time = start + 1s + 250ms;
  EXPECT_FALSE(overlay_pass_due(app));

  // Hidden with nothing kept: no fade-out to run.
  app.overlay.pill_cache.reset();
  core.info_shown = true;
  update_fades(app);
  core.panels_hidden = true;
  update_fades(app);
  EXPECT_FALSE(app.overlay.pill_fade.hidden_at);
  EXPECT_FALSE(overlay_pass_due(app));
}

// The Folders panel and the inspector fade in when their panel opens and out over the copy the
// pass kept when it closes, as the media pill does; hiding the panels hides them too.
TEST(OverlaySchedule, TheFoldersPanelAndTheInspectorFadeInAndOut) {
  ShellRig rig;
  App& app = rig.app;
  AppCore& core = app.core;
  core.windowed = false;
  const Instant start = core.frame_time;
  core.left_panel_on = true;
  core.left_panel_tab = kLeftPanelFolders;
  core.inspector_page = 0;
  update_fades(app);
  EXPECT_EQ(app.overlay.folders_fade.shown_at, start);
  EXPECT_EQ(app.overlay.inspector_fade.shown_at, start);

  // The pass fades them in over 0.1 s, keeping copies.
  std::optional<InspectorModel> inspector = InspectorModel{};
  std::optional<FolderPanelModel> folders = FolderPanelModel{};
  EXPECT_NEAR(
      fade_step(inspector, app.overlay.inspector_cache, app.overlay.inspector_fade, start + 25ms),
      0.25f, 1e-3);
  fade_step(folders, app.overlay.folders_cache, app.overlay.folders_fade, start + 25ms);

  core.frame_time = start + 1s;
  core.inspector_page = kInspectorClosed;
  core.panels_hidden = true;
  update_fades(app);
  EXPECT_EQ(app.overlay.inspector_fade.hidden_at, start + 1s);
  EXPECT_EQ(app.overlay.folders_fade.hidden_at, start + 1s);
  core.frame_time = start + 1s + 200ms;
  EXPECT_TRUE(overlay_pass_due(app)) << "the fade-outs keep the pass running";
  inspector.reset();
  EXPECT_NEAR(fade_step(inspector, app.overlay.inspector_cache, app.overlay.inspector_fade,
                        core.frame_time),
              0.2f, 1e-3);
  EXPECT_TRUE(inspector) << "the kept copy fades out";
  core.frame_time = start + 1s + 250ms;
  EXPECT_FALSE(overlay_pass_due(app));

  // The Thumbnails tab is not the Folders panel: it does not fade.
  core.panels_hidden = false;
  core.left_panel_tab = kLeftPanelThumbnails;
  update_fades(app);
  EXPECT_FALSE(app.overlay.folders_fade.shown_at);
}

// Closing the inspector keeps the passes coming until its fade-out has run: the first pass
// draws the kept copy at full strength and the GUI asks for nothing more, so the schedule must.
TEST(OverlaySchedule, AFadeOutKeepsThePassesComingUntilItEnds) {
  ShellRig rig;
  App& app = rig.app;
  AppCore& core = app.core;
  core.inspector_page = 0;
  update_fades(app);
  run_overlay_pass(app);
  core.frame_time += 1s;
  update_fades(app);
  run_overlay_pass(app);  // the copy is kept
  ASSERT_TRUE(app.overlay.inspector_cache);

  core.inspector_page = kInspectorClosed;
  update_fades(app);
  const Instant closed = core.frame_time;
  run_overlay_pass(app);
  EXPECT_TRUE(app.overlay.fading);
  for (int i = 1; i <= 20 && app.overlay.inspector_cache; ++i) {
    core.frame_time = closed + i * 20ms;
    update_fades(app);
    const std::optional<Instant> wake = run_overlay_pass(app);
    if (!app.overlay.inspector_cache) break;
    ASSERT_TRUE(wake) << "the fade-out stopped after " << i * 20 << " ms";
    EXPECT_LE(*wake, core.frame_time + core.refresh_period);
  }
  EXPECT_FALSE(app.overlay.inspector_cache) << "the copy goes once the fade has run";
  EXPECT_FALSE(app.overlay.fading);
}

// Over a shown side panel's resize strip (points; the window's scale 1) the pointer is the
// resize shape, edges included; the GUI's own resize and text shapes come through.
TEST(PointerShape, TheSidePanelsStripsAndTheGuisShapes) {
  ShellRig rig;
  App& app = rig.app;
  app.overlay.folders_strip = OverlayRect{300, 100, 306, 500};
  app.overlay.inspector_strip = OverlayRect{900, 100, 906, 500};
  const auto shape_at = [&](double x, double y) {
    app.cursor_position = std::pair{x, y};
    update_pointer_shape(app);
    return rig.window->cursors.back();
  };
  app.core.left_panel_on = true;
  EXPECT_EQ(shape_at(306, 500), platform::CursorShape::ResizeEastWest);
  EXPECT_EQ(shape_at(307, 300), platform::CursorShape::Arrow);
  EXPECT_EQ(shape_at(903, 300), platform::CursorShape::Arrow) << "the inspector is closed";
  app.core.inspector_page = 0;
  EXPECT_EQ(shape_at(900, 100), platform::CursorShape::ResizeEastWest);
  app.core.panels_hidden = true;
  EXPECT_EQ(shape_at(303, 300), platform::CursorShape::Arrow);

  app.core.panels_hidden = false;
  app.pointer_over_ui = true;
  app.overlay.wanted_cursor = ImGuiMouseCursor_ResizeEW;
  EXPECT_EQ(shape_at(600, 300), platform::CursorShape::ResizeEastWest);
  app.overlay.wanted_cursor = ImGuiMouseCursor_TextInput;
  EXPECT_EQ(shape_at(600, 301), platform::CursorShape::Text);
}

TEST(PointerShape, TheShapeTheCoreAskedForIsSetOnceItChanges) {
  ShellRig rig;
  App& app = rig.app;
  update_pointer_shape(app);
  app.requested_cursor = shell::kCursorGrab;
  update_pointer_shape(app);
  update_pointer_shape(app);
  app.requested_cursor = shell::kCursorGrabbing;
  update_pointer_shape(app);
  app.requested_cursor = shell::kCursorPointer;
  update_pointer_shape(app);
  EXPECT_EQ(rig.window->cursors,
            (std::vector<platform::CursorShape>{
                platform::CursorShape::Arrow, platform::CursorShape::Grab,
                platform::CursorShape::Grabbing, platform::CursorShape::PointingHand}));
}

TEST(IdleWork, WithNothingScheduledTheLoopSleepsUntilTheNextEvent) {
  ShellRig idle(0);
  EXPECT_FALSE(about_to_wait(idle.app));
  EXPECT_FALSE(about_to_wait(idle.app));

  // The current item is not on screen yet: the tick asks to run again at the display rate.
  ShellRig waiting(3);
  const auto wake = about_to_wait(waiting.app);
  ASSERT_TRUE(wake);
  EXPECT_EQ(*wake, waiting.app.core.frame_time + waiting.app.core.refresh_period);
}

// A pass whose tick draws (here: a dropped frame drawn again) and whose overlay pass paints the
// toolbar anew, as a held Next step does: one frame, drawn after the overlay pass, and no redraw
// event that would draw a second.
TEST(IdleWork, TheTicksFrameAndTheOverlaysNewPictureAreOneFrame) {
  ShellRig rig(0);  // no item to wait for: the tick has nothing else to do
  App& app = rig.app;
  app.core.refresh_period = std::chrono::nanoseconds(1);  // never too soon for another pass
  ASSERT_TRUE(overlay_pass_due(app)) << "the toolbar band of a window";
  rig.host->resize(1280, 800);  // the surface fits the window: no frame is dropped for its size
  about_to_wait(app);
  const std::size_t frames = rig.host->count(RenderOp::Render);
  const int redraws = rig.window->redraws;

  app.core.redraw_requested = true;
  app.overlay_needs_redraw = true;
  about_to_wait(app);
  EXPECT_EQ(rig.host->count(RenderOp::Render), frames + 1);
  EXPECT_EQ(rig.window->redraws, redraws) << "no second frame through a redraw event";
  EXPECT_FALSE(about_to_wait(app)) << "then nothing: asleep";
  EXPECT_EQ(rig.host->count(RenderOp::Render), frames + 1);
  EXPECT_FALSE(app.core.frames_held);
  EXPECT_FALSE(app.core.frame_wanted);

  // The held frame is dropped: the loop wakes to draw it again.
  rig.host->refuse(RenderOp::Render);
  app.core.redraw_requested = true;
  const auto again = about_to_wait(app);
  EXPECT_TRUE(app.core.redraw_requested);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, app.core.frame_time + app.core.refresh_period);
}

TEST(FullscreenHint, BecomesAToastOnceDueWhileTheWindowStaysInFullScreen) {
  ShellRig rig;
  App& app = rig.app;
  AppCore& core = app.core;
  core.hud_fonts = testing::pinned_hud_fonts();  // a toast is kept only when it can be drawn
  core.windowed = false;
  const Instant start = core.frame_time;
  const std::string text = "Press F to exit Quick Full Screen";
  app.overlay.fullscreen_hint = FullscreenHint{start + milliseconds(500), text};

  core.frame_time = start + milliseconds(499);
  EXPECT_EQ(show_due_fullscreen_hint(app), start + milliseconds(500));
  EXPECT_FALSE(core.toast);

  core.frame_time = start + milliseconds(500);
  EXPECT_FALSE(show_due_fullscreen_hint(app));
  ASSERT_TRUE(core.toast);
  EXPECT_EQ(core.toast->text, text);
  EXPECT_EQ(core.toast->icon, ToastIcon::None);
  EXPECT_EQ(core.toast->shown_at, start + milliseconds(500));
  EXPECT_FALSE(app.overlay.fullscreen_hint);  // shown once

  // Back in a window before it fell due: dropped, no toast.
  core.toast.reset();
  app.overlay.fullscreen_hint = FullscreenHint{core.frame_time + milliseconds(500), text};
  core.windowed = true;
  core.frame_time += milliseconds(600);
  EXPECT_FALSE(show_due_fullscreen_hint(app));
  EXPECT_FALSE(core.toast);
  EXPECT_FALSE(app.overlay.fullscreen_hint);
}

TEST(FullscreenHint, AWaitingHintWakesTheSleepingLoopWhenItFallsDue) {
  ShellRig rig(0);
  App& app = rig.app;
  app.core.windowed = false;
  // The idle pass reads the clock itself: a hint due well after it.
  const Instant due = std::chrono::steady_clock::now() + std::chrono::hours(1);
  app.overlay.fullscreen_hint = FullscreenHint{due, "Press F to exit Quick Full Screen"};
  EXPECT_EQ(about_to_wait(app), due);
  EXPECT_FALSE(app.core.toast);
}

}  // namespace
}  // namespace rk::app
