#include "rk-app/shell/event_dispatch.h"

#include <gtest/gtest.h>

#include <fstream>

#include "rk-app/overlay/overlay_pass.h"
#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/shell_test_support.h"

namespace rk::app {
namespace {

namespace we = platform::window_event;
using platform::PhysicalKey;
using testing::RecordingMainWindow;
using testing::RenderOp;
using testing::ShellRig;

void send(App& app, platform::WindowEventKind kind,
          std::uint32_t window = RecordingMainWindow::kId) {
  platform::WindowEvent event{window, std::move(kind)};
  dispatch_window_event(app, event);
}

void press(App& app, PhysicalKey key, bool pressed = true) {
  send(app, we::Key{key, pressed, false});
}

TEST(EventDispatch, TheNextKeyStepsToTheNextItem) {
  ShellRig rig;
  AppCore& core = rig.app.core;
  ASSERT_EQ(core.target, 0u);
  press(rig.app, PhysicalKey::Space);
  EXPECT_EQ(core.target, 1u);
  EXPECT_EQ(core.held_keys.count(KeyCode::Space), 1u);
  press(rig.app, PhysicalKey::Space, false);
  EXPECT_TRUE(core.held_keys.empty());
  // The item is not on screen yet: a second press takes no step ahead of it.
  press(rig.app, PhysicalKey::Space);
  EXPECT_EQ(core.target, 1u);
}

TEST(EventDispatch, EscQuitsUnlessItsGuardIsRunning) {
  ShellRig rig;
  App& app = rig.app;
  app.core.esc_quit_guard = std::chrono::steady_clock::now() + std::chrono::hours(1);
  press(app, PhysicalKey::Escape);
  EXPECT_FALSE(app.exit_requested);
  EXPECT_TRUE(rig.window->visible);
  // The guard was used up by that press.
  EXPECT_FALSE(app.core.esc_quit_guard);
  press(app, PhysicalKey::Escape);
  EXPECT_TRUE(app.exit_requested);
  EXPECT_FALSE(rig.window->visible);

  // A guard that has run out lets Esc quit at once.
  ShellRig other;
  other.app.core.esc_quit_guard = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  press(other.app, PhysicalKey::Escape);
  EXPECT_TRUE(other.app.exit_requested);
}

TEST(EventDispatch, OpeningPathsArmsTheGuardAndForgetsHeldKeys) {
  ShellRig rig;
  AppCore& core = rig.app.core;
  core.held_keys[KeyCode::Right] = Action::PanRight;
  open_paths(rig.app, std::nullopt);
  EXPECT_TRUE(core.held_keys.empty());
  EXPECT_EQ(core.esc_quit_guard, core.frame_time + kEscQuitGuard);
}

TEST(EventDispatch, TheCloseButtonQuits) {
  ShellRig rig;
  send(rig.app, we::CloseRequested{});
  EXPECT_TRUE(rig.app.exit_requested);
  // Events after that find the loop ending and are not handled.
  press(rig.app, PhysicalKey::Space);
  EXPECT_EQ(rig.app.core.target, 0u);
}

TEST(EventDispatch, AMinimisedWindowRunsNoRequests) {
  ShellRig rig;
  rig.app.core.shell_requests = {shell::SetTitle{"waiting"}};
  send(rig.app, we::Resized{0, 0});
  EXPECT_TRUE(rig.window->titles.empty());
  EXPECT_EQ(rig.app.core.shell_requests.size(), 1u);
  // Any other event runs them.
  send(rig.app, we::Focused{true});
  EXPECT_EQ(rig.window->titles, std::vector<std::string>{"waiting"});
}

TEST(EventDispatch, EventsOfAnotherWindowOnlyRunTheRequests) {
  ShellRig rig;
  rig.app.core.shell_requests = {shell::SetTitle{"t"}};
  send(rig.app, we::Key{PhysicalKey::Space, true, false}, 99);
  EXPECT_EQ(rig.app.core.target, 0u);
  EXPECT_EQ(rig.window->titles.size(), 1u);
}

TEST(EventDispatch, ANewSizeReachesTheCoreAndTheRenderer) {
  ShellRig rig;
  App& app = rig.app;
  rig.window->size = {1000, 700};
  send(app, we::Resized{1000, 700});
  EXPECT_EQ(app.core.window_size, (Viewport{1000, 700}));
  EXPECT_EQ(app.core.fit_viewport, (Viewport{1000, 700}));
  EXPECT_EQ(app.core.toolbar_inset, 68u);  // the menu bar's 24 points and the toolbar's 44
  EXPECT_EQ(rig.host->count(RenderOp::Resize), 1u);
  EXPECT_EQ(rig.host->count(RenderOp::SetToolbarInset), 1u);
  EXPECT_EQ(rig.host->count(RenderOp::Render), 1u);
  // The overlay's pass ran at once, before that frame.
  EXPECT_TRUE(app.overlay.overlay_active);
  EXPECT_FALSE(app.overlay_needs_redraw);
  // The geometry is remembered, to be saved half a second later.
  EXPECT_EQ(app.core.settings.window, (WindowGeometry{100, 50, 1000, 700}));
  EXPECT_TRUE(app.core.settings_save_at);

  // The same size again draws nothing new.
  send(app, we::Resized{1000, 700});
  EXPECT_EQ(rig.host->count(RenderOp::Render), 1u);
}

TEST(EventDispatch, FilesDroppedTogetherOpenAsOneList) {
  ShellRig rig;
  App& app = rig.app;
  std::ofstream(rig.folder() / "x.png") << "x";
  std::ofstream(rig.folder() / "y.png") << "x";
  send(app, we::DroppedFile{rig.folder() / "x.png"});
  send(app, we::DroppedFile{rig.folder() / "y.png"});
  EXPECT_EQ(app.dropped_files.size(), 2u);
  EXPECT_EQ(rig.window->focus_requests, 2);
  EXPECT_EQ(rig.window->redraws, 2);
  about_to_wait(app);
  EXPECT_TRUE(app.dropped_files.empty());
  EXPECT_EQ(app.core.item_count(), 2u);
  EXPECT_EQ(app.core.item_name(0), "x.png");
}

// A listing the idle work's requests start after the tick (a dropped folder's, here) is
// collected only by the tick: the loop comes back for it instead of sleeping until an event.
TEST(EventDispatch, AFolderDroppedOnAnIdleViewerKeepsTheLoopAwakeForItsListing) {
  ShellRig rig;
  App& app = rig.app;
  // Nothing left to do: the current item on screen, no decode wanted.
  app.core.presented_epoch = app.core.epoch;
  app.core.last_plan.clear();
  ASSERT_FALSE(about_to_wait(app)) << "an idle viewer sleeps until the next event";
  std::filesystem::create_directories(rig.folder() / "more");
  std::ofstream(rig.folder() / "more" / "x.png") << "x";
  send(app, we::DroppedFile{rig.folder() / "more"});
  const std::optional<Instant> wake = about_to_wait(app);
  ASSERT_TRUE(app.core.scan_in_progress());
  ASSERT_TRUE(wake) << "the listing's batches would wait for the next event";
  EXPECT_LE(*wake, app.core.frame_time + app.core.refresh_period);
}

TEST(EventDispatch, ThePointerAndTheModifiersReachTheCore) {
  ShellRig rig;
  App& app = rig.app;
  send(app, we::ModifiersChanged{true, false, true, false});
  EXPECT_TRUE(app.core.modifiers.ctrl);
  EXPECT_TRUE(app.core.modifiers.alt);
  EXPECT_FALSE(app.core.modifiers.shift);
  send(app, we::CursorMoved{12.5, 30.0});
  EXPECT_EQ(app.cursor_position, std::pair(12.5, 30.0));
  EXPECT_EQ(app.core.last_cursor, std::pair(12.5f, 30.0f));
  send(app, we::Button{we::MouseButton::Left, true});
  EXPECT_TRUE(app.core.drag_active);
  send(app, we::Button{we::MouseButton::Left, false});
  EXPECT_FALSE(app.core.drag_active);
  const auto mode = app.core.view.scale_mode;
  send(app, we::Button{we::MouseButton::Left, true, 2});  // a double click: 1:1 and back
  send(app, we::Button{we::MouseButton::Left, false, 2});
  EXPECT_NE(app.core.view.scale_mode, mode);
  send(app, we::Button{we::MouseButton::Left, true, 2});
  EXPECT_EQ(app.core.view.scale_mode, mode);
  send(app, we::Button{we::MouseButton::Left, false, 2});
  send(app, we::CursorLeft{});
  EXPECT_FALSE(app.cursor_position);
  EXPECT_FALSE(app.core.last_cursor);
  send(app, we::RedrawRequested{});
  EXPECT_GE(rig.host->count(RenderOp::Render), 1u);
}

// The overlay of a window the pass drew with the inspector at its top right.
void draw_inspector_pass(App& app) {
  app.overlay = create_overlay_state(true, nullptr);
  OverlayFrame frame;
  frame.inspector = InspectorModel{};
  frame.inspector_width = 360;
  ui::PanelCommands commands;
  std::uint8_t held = kNoHeldButton;
  for (int i = 0; i < 3; ++i) {
    run_overlay_gui(*app.overlay.gui, frame, std::nullopt, app.core.keymap,
                    {.width = 1280, .height = 800}, held, commands);
  }
  app.overlay_state.overlay_shown = true;
}

// The wheel turn the GUI's passes take from what waits for them (one event a pass).
float wheel_waiting(App& app) {
  ImGuiIO io;
  float turned = 0;
  do {
    app.overlay.input.apply(io, 1.0f);
    turned += io.MouseWheel;
  } while (app.overlay.input.pending());
  return turned;
}

// Pointer events over a panel are the panel's: the wheel waits for the GUI's next pass and the
// picture stays; a move there leaves the core's pointer where it was. Off the panels the wheel
// pans the picture and the move reaches the core; a drag of the picture goes on across a panel.
TEST(EventDispatch, ThePanelUnderThePointerTakesTheWheelAndTheMoves) {
  ShellRig rig;
  App& app = rig.app;
  draw_inspector_pass(app);
  const auto transforms = [&] { return rig.host->count(RenderOp::SetViewTransform); };
  send(app, we::CursorMoved{100, 400});
  ASSERT_EQ(app.core.last_cursor, std::pair(100.0f, 400.0f));
  send(app, we::CursorMoved{1280 - 100, 40});
  EXPECT_EQ(app.core.last_cursor, std::pair(100.0f, 400.0f)) << "the move is the inspector's";
  const std::size_t before = transforms();
  app.overlay_needs_redraw = false;
  send(app, we::Wheel{false, 0, -2});
  EXPECT_EQ(transforms(), before) << "the picture behind the panel stays";
  EXPECT_TRUE(app.overlay_needs_redraw);
  EXPECT_EQ(wheel_waiting(app), -2.0f);
  send(app, we::Wheel{true, 0, 130});
  EXPECT_EQ(wheel_waiting(app), 2.0f) << "pixels as wheel lines";

  send(app, we::CursorMoved{100, 400});
  send(app, we::Wheel{false, 0, -2});
  EXPECT_EQ(transforms(), before + 1) << "off the panels the wheel pans";
  EXPECT_EQ(wheel_waiting(app), 0.0f);
  send(app, we::Button{we::MouseButton::Left, true});
  send(app, we::CursorMoved{1280 - 100, 40});
  EXPECT_EQ(app.core.last_cursor, std::pair(1180.0f, 40.0f)) << "a drag of the picture";
}

// Ctrl+C while the overlay's text holds a selection is the GUI's (it copies that text): the
// chord reaches the GUI's next pass, down then up, and the core does not copy the picture.
TEST(EventDispatch, CtrlCOverSelectedTextIsTheOverlays) {
  ShellRig rig;
  App& app = rig.app;
  send(app, we::ModifiersChanged{true, false, false, false});
  app.overlay.text_selected = true;
  press(app, PhysicalKey::KeyC);
  EXPECT_TRUE(app.core.held_keys.empty()) << "the core saw no key";
  EXPECT_TRUE(app.core.shell_requests.empty());
  ASSERT_TRUE(app.overlay.input.pending());
  ImGuiIO io;
  app.overlay.input.apply(io, 1.0f);
  EXPECT_TRUE(io.KeyCtrl);
  EXPECT_TRUE(io.KeysDown[ImGuiKey_C]);
  app.overlay.input.apply(io, 1.0f);
  EXPECT_FALSE(io.KeysDown[ImGuiKey_C]);
  EXPECT_FALSE(app.overlay.input.pending());
  press(app, PhysicalKey::KeyC, false);

  app.overlay.text_selected = false;
  press(app, PhysicalKey::KeyC);
  EXPECT_FALSE(app.overlay.input.pending()) << "without a selection the chord is the core's";
}

TEST(EventDispatch, TheSystemAskingToEndQuits) {
  ShellRig rig;
  platform::LoopEvent event = platform::QuitRequested{};
  dispatch_loop_event(rig.app, event);
  EXPECT_TRUE(rig.app.exit_requested);
  platform::LoopEvent woken = platform::WakeUp{};
  dispatch_loop_event(rig.app, woken);
}

}  // namespace
}  // namespace rk::app
