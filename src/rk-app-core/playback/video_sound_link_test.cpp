// The sound link's end: no sound thread outlives it, the one playing nor those of sounds it
// stopped before, so none is left writing to its output, or reading the trace switch, while the
// program ends. The sound plays through SDL's disk driver into a scratch file.

#include "rk-app-core/playback/video_sound_link.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "rk-media/media_test_clips.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The threads of this process that carry the name.
int threads_named(const std::string& name) {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) ++count;
  }
  return count;
}

// Polls the link until its sound plays; false after 15 s.
bool wait_playing(VideoSoundLink& link) {
  const auto give_up = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < give_up) {
    link.poll(std::chrono::steady_clock::now());
    const SharedAudioState* shared = link.shared();
    if (shared && shared->state.load() == kSoundPlaying) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(VideoSoundLink, ItsEndJoinsEverySoundThreadItStarted) {
  const auto clip = rk::media::testing::make_clip(
      "tone.mkv", rk::media::testing::test_tone(30) + " -c:a pcm_s16le");
  ASSERT_TRUE(clip);
  const fs::path out =
      rk::media::testing::clip_dir() / ("link-" + std::to_string(::getpid()) + ".raw");
  rk::testing::DiskAudio disk_audio(out.c_str());
  rk::testing::ScopedEnv trace("RK_AUDIO_TRACE", "1");  // the thread reads the switch as it plays
  ASSERT_EQ(threads_named("rk-video-audio"), 0);
  {
    VideoSoundLink link;
    ASSERT_TRUE(link.start(*clip, 1, false));
    link.send(AudioPlay{});
    ASSERT_TRUE(wait_playing(link));
    // Another sound replaces the first; the first ends on its own, unwaited.
    ASSERT_TRUE(link.start(*clip, 2, false));
    link.send(AudioPlay{});
    ASSERT_TRUE(wait_playing(link));
  }
  EXPECT_EQ(threads_named("rk-video-audio"), 0) << "a sound thread outlived its link";
  std::error_code ignored;
  fs::remove(out, ignored);
}

}  // namespace
}  // namespace rk::app
