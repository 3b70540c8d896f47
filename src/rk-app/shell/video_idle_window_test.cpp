// A paused or ended video left on screen sleeps: the real viewer plays a clip with sound (SDL's
// disk driver), and over 10 idle seconds, paused and then ended, its process uses next to no
// processor time (the threads' user and system ticks in /proc). Playing again resumes the picture
// and the sound.
#include <gtest/gtest.h>

#include <thread>

#include "rk-app/shell/viewer_test_support.h"

namespace rk::app::testing {
namespace {

using namespace std::chrono_literals;

class VideoIdleWindowTest : public ViewerWindowFixture {
 protected:
  VideoIdleWindowTest() : ViewerWindowFixture("rk-idle") {}
};

// What an idle viewer may use over the 10 s: a few scheduler ticks of housekeeping. A paused
// video whose sound loop and output kept waking took about 1 % (10 ticks at 100 Hz).
constexpr long kIdleTicks = 3;
constexpr auto kIdleTime = 10s;

// The ticks each thread used between two readings, the busiest first, as text.
std::string busy_threads(const std::map<long, Viewer::ThreadTime>& before,
                         const std::map<long, Viewer::ThreadTime>& after, long* total) {
  std::vector<std::pair<long, std::string>> used;
  *total = 0;
  for (const auto& [id, time] : after) {
    const auto earlier = before.find(id);
    const long ticks = time.ticks - (earlier == before.end() ? 0 : earlier->second.ticks);
    *total += ticks;
    if (ticks > 0) used.emplace_back(ticks, time.name);
  }
  std::sort(used.rbegin(), used.rend());
  std::string text;
  for (const auto& [ticks, name] : used) text += " " + name + ": " + std::to_string(ticks) + ";";
  return text;
}

// The grey of the picture's centre: the clip's frames step through greys, one a frame.
int centre_grey(const platform::WindowCapture& c) {
  return c.rgba[(std::size_t(c.height / 2 + 20) * c.width + c.width / 2) * 4 + 1];
}

TEST_F(VideoIdleWindowTest, APausedOrEndedVideoTakesNoProcessorTime) {
  fs::create_directories(work_ / "clip");
  // 6 s of greys changing every frame, with a tone.
  ASSERT_TRUE(run_quietly(
      "ffmpeg -loglevel error -y -f lavfi -i \"color=c=black:s=320x240:r=25:d=6,format=yuv420p,"
      "geq=lum='40+6*mod(N,25)':cb=128:cr=128\" -f lavfi -i \"sine=f=440:d=6\" -c:v libx264 "
      "-preset ultrafast -g 25 -pix_fmt yuv420p -c:a aac -shortest " +
      quote((work_ / "clip" / "clip.mp4").string())));
  const fs::path sound = work_ / "sound.raw";
  Viewer viewer(display_.name(), work_, {"clip/clip.mp4"},
                {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", sound.string()}});
  ASSERT_TRUE(viewer.wait_for_title("clip.mp4 (1/1)")) << viewer.err();
  std::optional<int> poster;
  ASSERT_TRUE(viewer.wait_until([&] {
    const auto c = viewer.capture();
    if (c) poster = centre_grey(*c);
    return poster && *poster >= 36;
  })) << "no poster; stderr:\n"
      << viewer.err();

  // Playing: the picture moves on and the sound file grows.
  const auto moves = [&] {
    const auto first = viewer.capture();
    return first && viewer.wait_until(
                        [&] {
                          const auto now = viewer.capture();
                          return now && centre_grey(*now) != centre_grey(*first);
                        },
                        10s);
  };
  viewer.press("p");
  ASSERT_TRUE(moves()) << "the video does not play; stderr:\n" << viewer.err();
  const auto sound_size = [&] {
    std::error_code error;
    const auto size = fs::file_size(sound, error);
    return error ? std::uintmax_t{0} : size;
  };
  ASSERT_TRUE(viewer.wait_until([&] { return sound_size() > 0; }, 10s)) << "no sound";

  // Paused: once the pause has settled, nothing wakes.
  viewer.press("p");
  std::this_thread::sleep_for(2s);
  const auto idle_ticks = [&](const char* what) {
    const auto before = viewer.thread_times();
    std::this_thread::sleep_for(kIdleTime);
    long total = 0;
    const std::string threads = busy_threads(before, viewer.thread_times(), &total);
    std::printf("%s: %ld ticks in %lld s:%s\n", what, total,
                static_cast<long long>(kIdleTime.count()), threads.c_str());
    EXPECT_LE(total, kIdleTicks) << what << ", ticks by thread:" << threads << "\n"
                                 << viewer.diagnosis();
  };
  idle_ticks("paused");

  // Playing again: picture and sound go on. (The disk driver starts its file afresh when the
  // output opens again, so the sound is seen as a change of its size.)
  const auto paused_sound = sound_size();
  const auto pressed = Clock::now();
  const auto since_pressed = [&] {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed).count());
  };
  viewer.press("p");
  ASSERT_TRUE(viewer.wait_until([&] { return sound_size() != paused_sound; }, 10s))
      << "the sound does not play on";
  const long long sound_after = since_pressed();
  ASSERT_TRUE(moves()) << "the video does not play on; stderr:\n" << viewer.err();
  std::printf("playing again: sound after %lld ms, the picture moving after %lld ms\n", sound_after,
              since_pressed());

  // Ended: the last frame stays, and nothing wakes either.
  std::optional<int> last;
  ASSERT_TRUE(viewer.wait_until(
      [&] {
        const auto a = viewer.capture();
        std::this_thread::sleep_for(300ms);
        const auto b = viewer.capture();
        if (!a || !b || centre_grey(*a) != centre_grey(*b)) return false;
        last = centre_grey(*b);
        return true;
      },
      30s))
      << "the video never ends";
  std::this_thread::sleep_for(2s);
  idle_ticks("ended");
  EXPECT_TRUE(viewer.capture() && centre_grey(*viewer.capture()) == *last);
}

}  // namespace
}  // namespace rk::app::testing
