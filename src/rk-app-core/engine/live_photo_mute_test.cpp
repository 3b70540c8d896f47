// The Live Photo's sound against the launch's --mute and the mute action: a real Live Photo
// (rk-app-core/playback/animation_fixtures.h) decoded by the real pool, played by the real
// motion stream through the frame tick on an injected clock, the sound asked of the shell.

#include <gtest/gtest.h>

#include <thread>

#include "rk-app-core/commands/open_test_support.h"
#include "rk-app-core/playback/animation_fixtures.h"
#include "rk-app-core/settings/settings_file.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::requests_of;

struct MuteCase {
  const char* name;
  bool launch_mute;  // lumora --mute
  bool saved_muted;  // the saved mute_live_audio
  friend void PrintTo(const MuteCase& c, std::ostream* out) { *out << c.name; }
};

class LivePhotoMute : public ::testing::TestWithParam<MuteCase> {
 protected:
  // As main starts it: the Settings loaded, the launch's overrides applied, then the window.
  LivePhotoMute()
      : still(testing::live_photo_still()),
        rig(testing::opened_paths({still}, still.parent_path()), testing::real_decode_pool(1),
            settings_of(GetParam())) {
    rk::cli::ViewerOverrides launch;
    if (GetParam().launch_mute) launch.mute = true;
    rig.core.apply_overrides(launch);
    rig.core.hud_fonts = testing::pinned_hud_fonts();  // toasts are drawn
    rig.open_window(640, 480);
    rig.pump_until([&] { return rig.core.is_shown(0); });
  }

  static Settings settings_of(const MuteCase& c) {
    Settings settings;
    settings.mute_live_audio = c.saved_muted;
    return settings;
  }

  // The frame tick at `at`, the requests it queued kept; waits a little for the motion stream's
  // thread while it still decodes, so the injected clock does not run far ahead of it.
  void tick_at(Instant at) {
    if (rig.core.live_photo_stream) std::this_thread::sleep_for(1ms);
    rig.core.handle_event(event::Tick{at});
  }

  testing::TestFolder config;
  testing::ScopedEnv config_home{"XDG_CONFIG_HOME", config.path().c_str()};
  fs::path still;
  testing::CoreRig rig;
};

TEST_P(LivePhotoMute, PlaysSilentlyAndUnmutingStartsTheSoundAtTheShownFrame) {
  AppCore& core = rig.core;
  const fs::path clip = still.parent_path() / "IMG_1.mov";
  core.run_action(Action::PlayPause);
  Instant now = core.frame_time;
  for (int ticks = 0; ticks < 2'000 && !core.animation; ++ticks) tick_at(now += 1ms);
  ASSERT_TRUE(core.animation) << "the motion never started";
  EXPECT_TRUE(requests_of<shell::StartLivePhotoAudio>(core.shell_requests).empty())
      << "the sound plays although the launch or the setting mutes it";
  EXPECT_EQ(requests_of<shell::StopLivePhotoAudio>(core.shell_requests).size(), 1u);

  // Ten frames a second: the motion plays on to its third frame.
  for (int ticks = 0; ticks < 2'000 && core.animation->index < 2; ++ticks) tick_at(now += 10ms);
  ASSERT_EQ(core.animation->index, 2u);
  ASSERT_TRUE(core.animation->playing);
  ASSERT_FALSE(core.animation->finished);

  core.shell_requests.clear();
  core.run_action(Action::MuteLiveAudio);
  const auto starts = requests_of<shell::StartLivePhotoAudio>(core.shell_requests);
  ASSERT_EQ(starts.size(), 1u) << "unmuting a playing Live Photo starts its sound";
  EXPECT_EQ(starts[0]->path, clip);
  const std::chrono::duration<double, std::milli> offset = starts[0]->offset;
  EXPECT_NEAR(offset.count(), 200.0, 1.0)
      << "the sound starts where the picture is: two frames of 100 ms in";
  ASSERT_TRUE(core.toast);
  EXPECT_EQ(core.toast->icon, ToastIcon::SoundOn);
  EXPECT_EQ(core.live_mute_override, kLiveMuteNone);
  EXPECT_FALSE(core.overrides.mute) << "the launch option no longer applies";
  EXPECT_FALSE(
      load_settings_from(config.path() / "LumoraViewer" / kSettingsFileName).mute_live_audio);

  // Muting again stops the sound and starts nothing.
  core.shell_requests.clear();
  core.run_action(Action::MuteLiveAudio);
  EXPECT_TRUE(requests_of<shell::StartLivePhotoAudio>(core.shell_requests).empty());
  EXPECT_EQ(requests_of<shell::StopLivePhotoAudio>(core.shell_requests).size(), 1u);
  ASSERT_TRUE(core.toast);
  EXPECT_EQ(core.toast->icon, ToastIcon::Muted);
}

INSTANTIATE_TEST_SUITE_P(Muted, LivePhotoMute,
                         ::testing::Values(MuteCase{"ByTheLaunchOption", true, false},
                                           MuteCase{"ByTheSetting", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace rk::app
