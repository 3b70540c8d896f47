// The action table: what each action starts, on a core with a recording renderer and no decode
// pool. Settings saves go to a preference folder of the test's own.

#include <gtest/gtest.h>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/settings/settings_file.h"

namespace rk::app {
namespace {

using testing::CoreRig;

// Copies the matching requests out in queue order, so the result stays usable after the queue is
// cleared.
template <typename Request>
std::vector<Request> requests_of(const ShellRequestQueue& queue) {
  std::vector<Request> out;
  for (const ShellRequest& request : queue) {
    if (const auto* found = std::get_if<Request>(&request)) out.push_back(*found);
  }
  return out;
}

class Dispatch : public ::testing::Test {
 protected:
  // Without a decode pool no picture arrives, so the five items are listed but none is displayed;
  // the AskImage check below relies on that.
  Dispatch() : rig(testing::opened_items(testing::named_items(5))) {
    rig.open_window();
    rig.core.hud_fonts = testing::pinned_hud_fonts();  // toasts are drawn
  }

  testing::TestFolder config;
  // Members are built in declaration order: the folder exists before the variable names it, and
  // the variable is set before the core is built. Teardown runs the other way, so the core goes
  // first.
  testing::ScopedEnv config_home{"XDG_CONFIG_HOME", config.path().c_str()};
  CoreRig rig;
};

TEST_F(Dispatch, ZoomSteps) {
  AppCore& core = rig.core;
  core.run_action(Action::ZoomIn);
  EXPECT_FLOAT_EQ(core.view.zoom, 1.25f);
  core.run_action(Action::ZoomIn);
  EXPECT_FLOAT_EQ(core.view.zoom, 1.5625f);
  // The two steps are reciprocal: 1.5625 x 0.8 = 1.25, so one step out undoes one step in.
  core.run_action(Action::ZoomOut);
  EXPECT_FLOAT_EQ(core.view.zoom, 1.25f);
  EXPECT_TRUE(rig.host->last(testing::RenderOp::SetViewTransform).has_value());
  // Fifteen steps out already take 1.25 below 0.05, and 29 steps in lead from there past 32; the
  // rest push against the limit.
  for (int i = 0; i < 40; ++i) core.run_action(Action::ZoomOut);
  EXPECT_FLOAT_EQ(core.view.zoom, 0.05f) << "the least zoom";
  for (int i = 0; i < 60; ++i) core.run_action(Action::ZoomIn);
  EXPECT_FLOAT_EQ(core.view.zoom, 32.0f) << "the greatest zoom";
}

TEST_F(Dispatch, ScaleModes) {
  struct Case {
    ViewScaleMode from;
    Action action;
    ViewScaleMode to;
  };
  const Case cases[] = {
      {ViewScaleMode::Fit, Action::ScaleFill, ViewScaleMode::Fill},
      {ViewScaleMode::Fill, Action::ScaleOriginal, ViewScaleMode::Original},
      {ViewScaleMode::Original, Action::ScaleFit, ViewScaleMode::Fit},
      {ViewScaleMode::Fit, Action::ToggleOriginal, ViewScaleMode::Original},
      {ViewScaleMode::Original, Action::ToggleOriginal, ViewScaleMode::Fit},
      {ViewScaleMode::Fill, Action::ToggleOriginal, ViewScaleMode::Original},  // not to fit
  };
  for (const Case& c : cases) {
    // Sets the starting mode for each row, so no row depends on where the one before it ended.
    rig.core.set_scale_mode(c.from);
    rig.core.run_action(c.action);
    EXPECT_EQ(rig.core.view.scale_mode, c.to) << static_cast<int>(c.action);
  }
}

TEST_F(Dispatch, PanActionsAndNoActionChangeNothing) {
  AppCore& core = rig.core;
  const ViewTransform before = core.view;
  const std::size_t calls = rig.host->calls().size();
  // 255 names no action and ends in the default branch of the switch.
  for (Action action : {Action::PanLeft, Action::PanRight, Action::PanUp, Action::PanDown,
                        static_cast<Action>(255)}) {
    core.run_action(action);
  }
  EXPECT_EQ(core.view.zoom, before.zoom);
  EXPECT_EQ(core.view.pan_x, before.pan_x);
  EXPECT_EQ(rig.host->calls().size(), calls);
  // The queue is not cleared first, so this also requires that opening the window left nothing in
  // it.
  EXPECT_TRUE(core.shell_requests.empty());
}

TEST_F(Dispatch, ScanStoppedOnlyWhenAScanWasCancelled) {
  AppCore& core = rig.core;
  core.run_action(Action::CancelScan);
  EXPECT_FALSE(core.toast.has_value()) << "no scan ran";

  // A listing job set up by hand, with no worker behind it. The sender lives to the end of the
  // test, which keeps the channel open while the job is cancelled.
  auto [sender, receiver] = rk::platform::Channel<rk::source::ScanBatch>::unbounded();
  auto progress = std::make_shared<rk::source::ScanProgress>();
  core.listing_job.begin(core.listing_job.next_scan_id(), std::move(receiver), progress, "Photos",
                         core.frame_time);
  core.run_action(Action::CancelScan);
  ASSERT_TRUE(core.toast.has_value());
  EXPECT_EQ(core.toast->text, "Scan stopped");
  EXPECT_EQ(core.toast->icon, ToastIcon::None);
  // The test shares the progress object with the job, so the flag a worker would watch can still
  // be read once the job has ended.
  EXPECT_TRUE(progress->cancel.load());
  EXPECT_FALSE(core.scan_in_progress());
}

TEST_F(Dispatch, RequestsOnlyTheShellCanCarryOut) {
  AppCore& core = rig.core;
  // Moves the clock on, so the toggle time below can only match if the action stored the current
  // frame time.
  core.frame_time += std::chrono::seconds(3);
  core.run_action(Action::Fullscreen);
  EXPECT_FALSE(core.windowed);
  EXPECT_TRUE(core.settings.fullscreen);
  EXPECT_EQ(core.fullscreen_toggled_at, core.frame_time);
  core.run_action(Action::Fullscreen);
  const auto modes = requests_of<shell::ApplyWindowMode>(core.shell_requests);
  ASSERT_EQ(modes.size(), 2u);
  // The field holds the state before the switch: the first press leaves windowed mode (1), the
  // second leaves full screen (0).
  EXPECT_EQ(modes[0].was_windowed, 1);
  EXPECT_EQ(modes[1].was_windowed, 0);

  core.shell_requests.clear();
  // With no picture this gives a toast in place of a dialog, which is why just two dialogs are
  // counted below.
  core.run_action(Action::AskImage);  // nothing displayed yet
  EXPECT_EQ(core.toast->text, "Nothing to ask about");
  core.run_action(Action::Settings);
  core.run_action(Action::About);
  core.run_action(Action::ToggleToolbar);
  core.run_action(Action::Quit);
  const auto dialogs = requests_of<shell::OpenDialog>(core.shell_requests);
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[0].kind, DialogKind::Settings);
  EXPECT_EQ(dialogs[1].kind, DialogKind::About);
  const auto shell_actions = requests_of<shell::RunShellAction>(core.shell_requests);
  ASSERT_EQ(shell_actions.size(), 2u);
  EXPECT_EQ(shell_actions[0].action, Action::ToggleToolbar);
  EXPECT_EQ(shell_actions[1].action, Action::Quit);
}

TEST_F(Dispatch, TheSubtitlesSwitchSavesOnlyWhileSavingIsOn) {
  AppCore& core = rig.core;
  const auto file = config.path() / "LumoraViewer" / kSettingsFileName;
  core.settings_saving = false;
  // Read rather than assumed, so the test holds whichever way the default goes.
  const bool was_on = core.subtitle_engine.choice.on;
  core.run_action(Action::ToggleSubtitles);
  EXPECT_NE(core.subtitle_engine.choice.on, was_on);
  EXPECT_EQ(core.settings.subtitles, core.subtitle_engine.choice.on);
  EXPECT_EQ(core.toast->text, was_on ? "Subtitles off" : "Subtitles on");
  EXPECT_EQ(core.toast->icon, was_on ? ToastIcon::SubtitlesOff : ToastIcon::SubtitlesOn);
  EXPECT_FALSE(std::filesystem::exists(file));

  core.settings_saving = true;
  // The second press returns to the starting value, so the file has to hold was_on.
  core.run_action(Action::ToggleSubtitles);
  EXPECT_EQ(core.subtitle_engine.choice.on, was_on);
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(load_settings_from(file).subtitles, was_on);
}

TEST_F(Dispatch, TheLivePhotoMuteSavesAlwaysAndEndsTheOverride) {
  AppCore& core = rig.core;
  const auto file = config.path() / "LumoraViewer" / kSettingsFileName;
  core.settings_saving = false;
  core.settings.mute_live_audio = false;
  core.live_mute_override = kLiveMuteOn;   // launched muted
  // The override says muted although the setting says false. The new setting is the opposite of
  // what was in force, not of the stored value, so it remains false.
  core.run_action(Action::MuteLiveAudio);  // the override decides: unmutes
  EXPECT_EQ(core.live_mute_override, kLiveMuteNone);
  EXPECT_FALSE(core.settings.mute_live_audio);
  ASSERT_TRUE(std::filesystem::exists(file)) << "saved even while saving is off";
  EXPECT_EQ(core.toast->icon, ToastIcon::SoundOn);
  EXPECT_TRUE(core.toast->text.empty());

  // With the override gone, the stored false is what counts and the press turns it to true.
  core.run_action(Action::MuteLiveAudio);  // the saved setting now decides: mutes
  EXPECT_TRUE(core.settings.mute_live_audio);
  EXPECT_EQ(core.toast->icon, ToastIcon::Muted);
  // Two presses but one stop request: it is queued when muting, not when the sound comes back.
  EXPECT_EQ(requests_of<shell::StopLivePhotoAudio>(core.shell_requests).size(), 1u);
}

}  // namespace
}  // namespace rk::app
