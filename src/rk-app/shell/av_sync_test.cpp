// The picture and the sound of one clip played together by the program's own loop: the shell's
// idle pass (`about_to_wait`: the sound's poll, the core's frame tick, the shell requests that
// start, pause, seek, resume and switch the sound), the core's video session with the real
// producer thread, and the real sound thread, with SDL's disk driver as the output device: it
// writes what it plays into a file at real time. Every pass also notes how much the disk file
// holds, so a sample's place in the file maps to the moment it was played; each white frame the
// core hands to the renderer is then compared with its tone.
//
// The loop runs at real time (a pass every 4 ms, as a 250 Hz display would ask). A loaded machine
// is measured, never skipped: a pass that comes late, or an output held back around a tone,
// widens the tolerance of that flash by the lateness measured, and every wait for the playback
// gives it more time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app/shell/idle_work.h"
#include "rk-app/shell/shell_test_support.h"
#include "rk-media/media_test_clips.h"
#include "rk-platform/audio_output.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using playback::Duration;
using playback::Instant;
using testing::RenderOp;
namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 48'000;
constexpr auto kPass = 4ms;

// 10 s at 25 fps: a white frame and 40 ms of a tone at each whole second; the second sound track
// has its tone at 2 kHz instead of 1 kHz.
fs::path flash_and_tone_clip() {
  auto tone = [](int hz) {
    return fmt::format(
        "-f lavfi -i \"aevalsrc='if(lt(mod(t,1),0.04),0.5*sin(2*PI*{}*t),0)':s=48000:d=10\"", hz);
  };
  auto clip = rk::media::testing::make_clip(
      "flash-tone.mkv",
      "-f lavfi -i \"color=c=black:s=160x120:r=25:d=10,drawbox=x=0:y=0:w=iw:h=ih:color=white:"
      "t=fill:enable='lt(mod(t,1),0.04)'\" " +
          tone(1000) + " " + tone(2000) + " -map 0 -map 1 -map 2 " +
          rk::media::testing::kQuickH264 + " -g 25 -c:a pcm_s16le");
  EXPECT_TRUE(clip);
  return clip.value_or(fs::path());
}

// The same flashes and 1 kHz tones as MPEG-2 video and AC-3 sound in a Blu-ray transport stream,
// whose streams start 1.4 s in, as FFmpeg's muxer and cameras write them.
fs::path late_starting_transport_stream() {
  auto clip = rk::media::testing::make_clip(
      "flash-tone.m2ts",
      "-f lavfi -i \"color=c=black:s=160x120:r=25:d=10,drawbox=x=0:y=0:w=iw:h=ih:color=white:"
      "t=fill:enable='lt(mod(t,1),0.04)'\" "
      "-f lavfi -i \"aevalsrc='if(lt(mod(t,1),0.04),0.5*sin(2*PI*1000*t),0)':s=48000:d=10\" "
      "-c:v mpeg2video -q:v 2 -g 25 -c:a ac3 -b:a 192k");
  EXPECT_TRUE(clip);
  return clip.value_or(fs::path());
}

struct Flash {
  Instant shown;
  Duration playhead;  // where the core's playhead stood when the frame went to the renderer
  Duration lateness;  // how late the pass that showed it came
};
struct FileMark {
  Instant at;
  std::uintmax_t bytes;
};

// The program's loop around one clip: the App as the shell makes it (recording renderer, no
// display), its idle pass run at real time.
class ProgramLoop {
 public:
  explicit ProgramLoop(const fs::path& clip, bool muted)
      : rig_(testing::opened_paths({clip}, clip.parent_path())) {
    AppCore& core = rig_.app.core;
    core.displayed = 0;
    core.settings.mute_live_audio = muted;
  }
  ~ProgramLoop() {
    rig_.app.core.close_video_session();
    rig_.app.video_sound.stop();
  }

  App& app() { return rig_.app; }
  AppCore& core() { return rig_.app.core; }

  // One pass of the loop, scheduled for `due`: the idle work, then what the renderer got and the
  // disk file's size.
  void pass(Instant due, const fs::path& out) {
    const Instant now = std::chrono::steady_clock::now();
    about_to_wait(rig_.app);
    for (const auto& call : rig_.host->calls()) {
      if (call.op == RenderOp::UploadImage && !call.pixels.empty() && call.pixels[0] > 200) {
        if (const auto playhead = core().video_playhead()) {
          flashes.push_back({now, *playhead, std::max(now - due, Duration::zero())});
        }
      }
    }
    rig_.host->clear_calls();
    std::error_code ignored;
    const std::uintmax_t bytes = fs::exists(out) ? fs::file_size(out, ignored) : 0;
    marks.push_back({std::chrono::steady_clock::now(), bytes});
  }

  // Passes every 4 ms until `done` holds; false after `patience`.
  template <typename Done>
  bool run_until(const fs::path& out, Done done, Duration patience) {
    const Instant begin = std::chrono::steady_clock::now();
    Instant due = begin;
    while (!done()) {
      if (due - begin > patience) return false;
      std::this_thread::sleep_until(due);
      pass(due, out);
      if (::testing::Test::HasFatalFailure()) return false;
      due = std::max(due + kPass, std::chrono::steady_clock::now());
    }
    return true;
  }

  VideoSessionState state() {
    return core().video ? core().video->session.state() : VideoSessionState::Stopped;
  }
  std::uint8_t sound_state() const {
    const SharedAudioState* shared = rig_.app.video_sound.shared();
    return shared ? shared->state.load() : kSoundStarting;
  }

  std::vector<Flash> flashes;
  std::vector<FileMark> marks;

 private:
  testing::ShellRig rig_;
};

std::vector<float> read_samples(const fs::path& path) {
  const auto bytes = rk::media::testing::read_bytes(path);
  std::vector<float> samples(bytes.size() / 4);
  if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

// Where each tone starts in the file: a loud sample after at least 100 ms of quiet.
std::vector<std::size_t> tone_starts(const std::vector<float>& samples) {
  std::vector<std::size_t> starts;
  std::size_t quiet = kRate;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::abs(samples[i]) > 0.2f) {
      if (quiet >= kRate / 10) starts.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return starts;
}

// Sign changes in the 30 ms after a tone's start: about 60 for 1 kHz, 120 for 2 kHz.
int crossings(const std::vector<float>& samples, std::size_t start) {
  int count = 0;
  for (std::size_t i = start + 1; i < std::min(samples.size(), start + kRate * 3 / 100); ++i) {
    if ((samples[i - 1] < 0) != (samples[i] < 0)) ++count;
  }
  return count;
}

// The moment the file first held the sample: between the two marks around it.
Instant played_at(const std::vector<FileMark>& marks, std::size_t sample) {
  const std::uintmax_t byte = (sample + 1) * 4;
  for (std::size_t i = 1; i < marks.size(); ++i) {
    if (marks[i].bytes >= byte) {
      const auto& a = marks[i - 1];
      const auto& b = marks[i];
      if (b.bytes == a.bytes) return b.at;
      const double f = double(byte - a.bytes) / double(b.bytes - a.bytes);
      return a.at + std::chrono::duration_cast<Duration>((b.at - a.at) * std::clamp(f, 0.0, 1.0));
    }
  }
  return marks.back().at;
}

// How late the output came around `at`. The disk driver writes 10 ms a time, each after a sleep
// of its own, so the file grows at a steady rate a little below real time: each mark's instant
// less its bytes' playing time follows a straight line, give or take those 10 ms. A loaded machine
// that holds the driver back lifts marks off that line. The spread about the line fitted to the
// marks within 250 ms of `at`, beyond the driver's own 10 ms.
Duration output_lateness(const std::vector<FileMark>& marks, Instant at) {
  std::vector<std::pair<double, double>> points;  // seconds from `at`, lag in seconds
  for (const FileMark& mark : marks) {
    if (mark.at < at - 250ms || mark.at > at + 250ms || mark.bytes == 0) continue;
    const double t = std::chrono::duration<double>(mark.at - at).count();
    points.emplace_back(t, t - double(mark.bytes) / (4.0 * kRate));
  }
  if (points.size() < 3) return Duration::zero();
  double mt = 0, ml = 0;
  for (const auto& [t, lag] : points) mt += t, ml += lag;
  mt /= double(points.size());
  ml /= double(points.size());
  double stt = 0, stl = 0;
  for (const auto& [t, lag] : points) stt += (t - mt) * (t - mt), stl += (t - mt) * (lag - ml);
  const double slope = stt > 0 ? stl / stt : 0;
  double low = 0, high = 0;
  for (const auto& [t, lag] : points) {
    const double residual = lag - ml - slope * (t - mt);
    low = std::min(low, residual);
    high = std::max(high, residual);
  }
  const auto spread =
      std::chrono::duration_cast<Duration>(std::chrono::duration<double>(high - low));
  return std::max(spread - Duration(10ms), Duration::zero());
}

// Each flash not skipped against the nearest tone in the disk file: within 60 ms, and what the
// loop's own lateness and the output's added, and with the tone's pitch (as sign changes in its
// first 30 ms). How many were checked.
template <typename Skip, typename Crossings>
int expect_flashes_meet_tones(const std::vector<Flash>& flashes, const std::vector<FileMark>& marks,
                              const std::vector<float>& samples, Skip skip,
                              Crossings expected_crossings) {
  const auto starts = tone_starts(samples);
  EXPECT_FALSE(starts.empty()) << "the disk file holds no tone";
  if (starts.empty()) return 0;
  int checked = 0;
  for (const Flash& flash : flashes) {
    if (skip(flash)) continue;
    ++checked;
    SCOPED_TRACE(fmt::format("flash at {} ms, its pass {} ms late", flash.playhead / 1ms,
                             flash.lateness / 1ms));
    auto gap = [&](std::size_t s) {
      return std::abs(
          std::chrono::duration<double, std::milli>(played_at(marks, s) - flash.shown).count());
    };
    const auto nearest = *std::min_element(starts.begin(), starts.end(),
                                           [&](auto a, auto b) { return gap(a) < gap(b); });
    const Duration late = flash.lateness + output_lateness(marks, played_at(marks, nearest));
    const double allowed = 60.0 + std::chrono::duration<double, std::milli>(late).count();
    EXPECT_LE(gap(nearest), allowed);
    std::printf("flash %lld ms: its tone %.1f ms away (allowed %.1f)\n",
                static_cast<long long>(flash.playhead / 1ms), gap(nearest), allowed);
    EXPECT_NEAR(crossings(samples, nearest), expected_crossings(flash), 6);
  }
  return checked;
}

// The second of the clip each flash stood at.
std::vector<std::int64_t> whole_seconds(const std::vector<Flash>& flashes) {
  std::vector<std::int64_t> seconds;
  for (const Flash& f : flashes) {
    seconds.push_back(std::llround(std::chrono::duration<double>(f.playhead).count()));
  }
  return seconds;
}

fs::path disk_file(const char* name) {
  const fs::path dir = rk::media::testing::clip_dir() / fmt::format("disk-{}", ::getpid());
  fs::create_directories(dir);
  return dir / name;
}

// SDL started on this thread while it is the process's only one, as the shell starts it before
// anything plays. SDL's first start connects to D-Bus, and with no session bus under X11 that
// forks to autolaunch one: forked while the decoder's threads allocated, the child waited for
// ever on the sanitizer's allocator lock one of them held, and the sound thread's start-up with
// it (the sound never played, or wrote nothing). Later starts do not try again.
void start_sdl_before_any_thread() {
  const auto rate = rk::platform::default_output_rate();
  ASSERT_TRUE(rate) << rate.error();
}

// The sound's tracks read by the media probe, as the Details page reads them, so a row can be
// switched to.
void probe_tracks(AppCore& core) {
  core.request_media_details(0);
  const auto probed_by = std::chrono::steady_clock::now() + 120s;
  while (core.media_probe_job && std::chrono::steady_clock::now() < probed_by) {
    core.poll_media_details();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(core.audio_track_id_at(1)) << "the probe found no second sound track";
}

TEST(AvSync, FlashesMeetTheirTonesAcrossSeekPauseAndTrackSwitch) {
  const fs::path clip = flash_and_tone_clip();
  const fs::path out = disk_file("av.raw");
  rk::testing::DiskAudio disk_audio(out.c_str());
  rk::testing::ScopedEnv mix("RK_AUDIO_MIX_SINK", nullptr);
  rk::testing::ScopedEnv packed("RK_VIDEO_NO_PLANAR", "1");  // the frames' pixels reach the host
  // The sound thread's steps go to standard error, shown when the test fails.
  rk::testing::ScopedEnv trace("RK_AUDIO_TRACE", "1");
  ASSERT_NO_FATAL_FAILURE(start_sdl_before_any_thread());

  std::vector<Flash> flashes;
  std::vector<FileMark> marks;
  // From these instants the picture's clock slews to the sound's (at most 50 ms a report, four
  // reports a second): the seek and the switch.
  std::vector<Instant> settles;
  std::optional<Instant> switched_at;
  {
    ProgramLoop loop(clip, false);
    AppCore& core = loop.core();
    ASSERT_NO_FATAL_FAILURE(probe_tracks(core));
    core.frame_time = std::chrono::steady_clock::now();
    core.toggle_video_playback(0);  // the play_pause action
    const auto playing_past = [&](Duration at) {
      return loop.state() == VideoSessionState::Playing && core.video_playhead() &&
             *core.video_playhead() >= at;
    };
    // The patience grows with the machine's load: each wait allows far more than it needs.
    ASSERT_TRUE(loop.run_until(
        out, [&] { return playing_past(2500ms); }, 60s))
        << "the video does not play; its state " << int(loop.state()) << ", the sound's "
        << int(loop.sound_state());
    core.seek_video_fraction(0.49f);  // 4.9 s
    settles.push_back(std::chrono::steady_clock::now());
    ASSERT_TRUE(loop.run_until(
        out, [&] { return playing_past(6500ms); }, 60s))
        << "the video does not play on after the seek";
    core.toggle_video_playback(0);  // pause
    const Instant paused_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(loop.run_until(
        out, [&] { return std::chrono::steady_clock::now() - paused_at >= 500ms; }, 60s));
    EXPECT_EQ(loop.state(), VideoSessionState::Paused);
    core.toggle_video_playback(0);  // resume
    ASSERT_TRUE(loop.run_until(
        out, [&] { return playing_past(7400ms) && loop.sound_state() == kSoundPlaying; }, 60s))
        << "the video does not play on after the pause; the sound's state "
        << int(loop.sound_state());
    switched_at = std::chrono::steady_clock::now();
    settles.push_back(*switched_at);
    core.shell_requests.push_back(shell::SwitchVideoAudioTrack{1});
    const auto switched = [&] { return core.current_audio_track == core.audio_track_id_at(1); };
    ASSERT_TRUE(loop.run_until(
        out, [&] { return loop.state() == VideoSessionState::Ended && switched(); }, 60s))
        << "the video did not end on the second track; its state " << int(loop.state());
    EXPECT_FALSE(core.video->session.audio_failed());
    flashes = loop.flashes;
    marks = loop.marks;
  }

  // The flashes before the seek and after it, across the pause and the switch.
  EXPECT_EQ(whole_seconds(flashes), (std::vector<std::int64_t>{0, 1, 2, 5, 6, 7, 8, 9}));

  const auto samples = read_samples(out);
  const int checked = expect_flashes_meet_tones(
      flashes, marks, samples,
      [&](const Flash& flash) {
        return std::any_of(settles.begin(), settles.end(), [&](Instant at) {
          return flash.shown >= at && flash.shown - at < 1500ms;
        });
      },
      [&](const Flash& flash) {
        // 1 kHz before the switch, 2 kHz after it.
        return switched_at && flash.shown > *switched_at ? 120 : 60;
      });
  EXPECT_GE(checked, 5);  // 0, 1, 2 and at least two of the later ones
}

// A clip whose times start late, played from its start on a machine that may be loaded: every
// second's flash in turn, each with its tone, none skipped (a clock anchored wrong once leapt to
// the last frame and ended the clip early).
TEST(AvSync, ALateStartingTransportStreamPlaysEachSecondWithItsTone) {
  const fs::path clip = late_starting_transport_stream();
  const fs::path out = disk_file("late-start.raw");
  rk::testing::DiskAudio disk_audio(out.c_str());
  rk::testing::ScopedEnv mix("RK_AUDIO_MIX_SINK", nullptr);
  rk::testing::ScopedEnv packed("RK_VIDEO_NO_PLANAR", "1");
  rk::testing::ScopedEnv trace("RK_AUDIO_TRACE", "1");
  ASSERT_NO_FATAL_FAILURE(start_sdl_before_any_thread());
  std::vector<Flash> flashes;
  std::vector<FileMark> marks;
  {
    ProgramLoop loop(clip, false);
    AppCore& core = loop.core();
    core.frame_time = std::chrono::steady_clock::now();
    core.toggle_video_playback(0);
    ASSERT_TRUE(loop.run_until(
        out, [&] { return loop.state() == VideoSessionState::Ended; }, 120s))
        << "the video did not end; its state " << int(loop.state()) << ", the sound's "
        << int(loop.sound_state());
    EXPECT_FALSE(core.video->session.audio_failed());
    flashes = loop.flashes;
    marks = loop.marks;
  }
  EXPECT_EQ(whole_seconds(flashes), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  // The picture's clock starts on the first frame and follows the sound from its first report:
  // the first second may still be converging.
  const Instant first_shown = flashes.empty() ? Instant{} : flashes.front().shown;
  const int checked = expect_flashes_meet_tones(
      flashes, marks, read_samples(out),
      [&](const Flash& flash) { return flash.shown - first_shown < 1500ms; },
      [](const Flash&) { return 60; });
  EXPECT_GE(checked, 7);
}

TEST(AvSync, MutedSoundWritesZeros) {
  const fs::path clip = flash_and_tone_clip();
  const fs::path out = disk_file("muted.raw");
  rk::testing::DiskAudio disk_audio(out.c_str());
  rk::testing::ScopedEnv packed("RK_VIDEO_NO_PLANAR", "1");
  rk::testing::ScopedEnv trace("RK_AUDIO_TRACE", "1");
  ASSERT_NO_FATAL_FAILURE(start_sdl_before_any_thread());
  const std::uintmax_t one_second = std::uintmax_t{kRate} * 4;  // the clip's sound is mono
  std::size_t flashes = 0;
  {
    ProgramLoop loop(clip, true);
    loop.core().frame_time = std::chrono::steady_clock::now();
    loop.core().toggle_video_playback(0);
    // Until the sound has played a second; its start-up may lag the picture on a loaded machine.
    ASSERT_TRUE(loop.run_until(
        out, [&] { return !loop.marks.empty() && loop.marks.back().bytes >= one_second; }, 60s))
        << "the sound wrote " << (loop.marks.empty() ? 0 : loop.marks.back().bytes)
        << " bytes; its state " << int(loop.sound_state()) << ", the picture's "
        << int(loop.state());
    flashes = loop.flashes.size();
  }
  EXPECT_GE(flashes, 1u);  // the picture played
  const auto samples = read_samples(out);
  EXPECT_GE(samples.size(), std::size_t{kRate});
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; }));
}

}  // namespace
}  // namespace rk::app
