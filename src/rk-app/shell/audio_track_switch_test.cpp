// The shell's side of an audio track switch, with the real sound thread playing a real movie
// into SDL's disk driver: the playing track reported to the core, the switch of a row the core
// names, and the toasts of each outcome.

#include "rk-app/shell/audio_track_switch.h"

#include <gtest/gtest.h>

#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/playback/media_details_test_support.h"
#include "rk-app/shell/shell_requests.h"
#include "rk-app/shell/shell_test_support.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string toast_text(const AppCore& core) { return core.toast ? core.toast->text : ""; }

// Polls the sound as the loop does until `done` holds (or 30 s have passed).
template <typename Done>
bool poll_until(App& app, Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    app.core.frame_time = std::chrono::steady_clock::now();
    poll_video_sound(app);
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST(AudioTrackSwitch, TheRowNamedIsPlayedAndItsLabelToasted) {
  testing::TestFolder dir;
  const fs::path movie = testing::movie_with_sidecars(dir.path());
  rk::testing::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
  rk::testing::ScopedEnv file("SDL_DISKAUDIOFILE", (dir / "sound.raw").c_str());
  rk::testing::ScopedEnv mix("RK_AUDIO_MIX_SINK", nullptr);
  rk::testing::ScopedEnv trace("RK_AUDIO_TRACE", "0");  // any value: the shell's line is on
  testing::ShellRig rig(testing::opened_paths({movie}, dir.path()));
  App& app = rig.app;
  AppCore& core = app.core;
  core.displayed = 0;
  core.hud_fonts = testing::pinned_hud_fonts();  // toasts are drawn

  // No sound playing yet.
  core.shell_requests = {shell::SwitchVideoAudioTrack{1}};
  run_shell_requests(app);
  ASSERT_EQ(toast_text(core), "Play the video to switch audio tracks");
  EXPECT_EQ(core.toast->icon, ToastIcon::AudioTrackUnavailable);

  core.request_media_details(0);
  const auto probed_by = std::chrono::steady_clock::now() + 60s;
  while (core.media_probe_job && std::chrono::steady_clock::now() < probed_by) {
    core.poll_media_details();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(core.audio_track_id_at(1));
  ASSERT_TRUE(app.video_sound.start(rk::media::MediaSource(movie), 1, true));

  // The thread picks the default English track: the core is told which row plays.
  ASSERT_TRUE(poll_until(app, [&] { return core.current_audio_track == core.audio_track_id_at(0); }))
      << "the sound never reported the first track";
  EXPECT_TRUE(core.track_labels().at(0).active);

  // The switch to the French track, answered by the thread.
  core.toast.reset();
  core.shell_requests = {shell::SwitchVideoAudioTrack{1}};
  run_shell_requests(app);
  ASSERT_TRUE(poll_until(app, [&] { return core.toast.has_value(); })) << "no answer";
  EXPECT_EQ(toast_text(core), "French · AC-3 5.1(side) · 48 kHz · Commentary");
  EXPECT_EQ(core.toast->icon, ToastIcon::AudioTrack);
  EXPECT_EQ(core.current_audio_track, core.audio_track_id_at(1));
  EXPECT_TRUE(core.track_labels().at(1).active);

  // Each change of the playing row was traced once (after "-> -1" while the sound was starting,
  // when a poll came that early).
  std::vector<std::string> rows;
  std::istringstream log(rig.diagnostics());
  for (std::string line; std::getline(log, line);) {
    if (line.starts_with("[rk-audio] shell: active row -> ")) rows.push_back(line);
  }
  if (!rows.empty() && rows.front() == "[rk-audio] shell: active row -> -1 (ff=-1 mf=-1)") {
    rows.erase(rows.begin());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"[rk-audio] shell: active row -> 0 (ff=1 mf=-1)",
                                            "[rk-audio] shell: active row -> 1 (ff=2 mf=-1)"}))
      << rig.diagnostics();

  // A row the catalogue does not have: no stream, the switch fails at once.
  core.shell_requests = {shell::SwitchVideoAudioTrack{7}};
  run_shell_requests(app);
  ASSERT_EQ(toast_text(core), "Couldn't switch audio track");
  EXPECT_EQ(core.toast->icon, ToastIcon::AudioTrackUnavailable);
  app.video_sound.stop();
}

}  // namespace
}  // namespace rk::app
