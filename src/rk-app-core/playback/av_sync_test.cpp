// The picture and the sound of one clip played together through the real producer, session and
// sound thread, with SDL's disk driver as the output device: it writes what it plays into a file
// at real time. The loop below does what the core and the shell do for a playing video. Every
// tick also notes how much the disk file holds, so a sample's place in the file maps to the
// moment it was played; each white frame's presentation is then compared with its tone.
//
// The loop runs at real time (a 4 ms tick): the sync it checks exists only there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include "rk-app-core/playback/video_session.h"
#include "rk-app-core/playback/video_sound_link.h"
#include "rk-media/media_test_clips.h"
#include "rk-media/video_producer.h"
#include "rk-platform/audio_output.h"
#include "rk-platform/thread.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using playback::Duration;
using playback::Instant;
namespace fs = std::filesystem;

constexpr std::uint32_t kRate = 48'000;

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

struct Flash {
  Instant shown;
  Duration time;
};
struct FileMark {
  Instant at;
  std::uintmax_t bytes;
};

// A playback of the clip as the core and the shell run it.
class Playback {
 public:
  Playback(const fs::path& clip, bool muted)
      : clip_(clip), muted_(muted), producer_(start(clip, session_)) {}
  ~Playback() {
    session_->stop();
    session_.reset();
    link_.stop();
    producer_.join();
  }

  // One tick at `now`: the session's poll, the sound's requests and clock.
  void tick(Instant now) {
    FramePoll poll = session_->poll_frame(now);
    if (poll.landed) landed_ = *poll.landed;
    if (!sound_started_ && session_->has_audio().value_or(false)) {
      sound_started_ = true;
      ASSERT_TRUE(link_.start(clip_, 1, muted_));
    }
    // The sound follows the picture: seeked to where the picture landed, 60 ms after the seek.
    if (landed_ && last_seek_ && now - *last_seek_ >= 60ms) {
      link_.send(AudioSeek{*landed_});
      settles.push_back(now);
      if (session_->state() == VideoSessionState::Playing) link_.send(AudioPlay{});
      landed_.reset();
      last_seek_.reset();
    } else if (poll.changed && !last_seek_) {
      if (session_->state() == VideoSessionState::Playing) link_.send(AudioPlay{});
      if (session_->state() == VideoSessionState::Ended) link_.send(AudioPause{});
    }
    if (auto report = link_.poll(now)) session_->sync_to_audio(*report, now);
    if (auto settled = link_.take_settled()) {
      switch_ok = settled->ok;
      settles.push_back(now);
    }
    if (poll.frame && poll.frame->pixels[0] > 200) flashes.push_back({now, poll.frame->time});
  }

  void seek(Duration target, Instant now) {
    session_->seek_to(target, SeekResume::Keep);
    link_.send(AudioPause{});
    last_seek_ = now;
  }
  void pause(Instant now) {
    session_->pause(now);
    link_.send(AudioPause{});
  }
  void resume(Instant now) {
    session_->resume(now);
    link_.send(AudioPlay{});
  }

  VideoSession& session() { return *session_; }
  VideoSoundLink& link() { return link_; }
  bool sound_started() const { return sound_started_; }
  std::vector<Flash> flashes;
  // When the sound was sought or switched: from there the picture's clock slews to the sound's
  // (at most 50 ms a report, four reports a second).
  std::vector<Instant> settles;
  std::optional<bool> switch_ok;

 private:
  static rk::platform::Thread start(const fs::path& clip, std::optional<VideoSession>& slot) {
    auto [session, ends] =
        VideoSession::create(1, 160 * 120 * 4, kFrameBudgetBytes, kMaxQueuedFrames);
    slot.emplace(std::move(session));
    return rk::platform::spawn_thread(
        {.name = "rk-video"}, [clip, ends = std::make_shared<DecoderEnds>(std::move(ends))] {
          rk::media::run_video_producer({.source = clip, .fit = std::nullopt, .session = 1},
                                        ends->frames, std::move(ends->commands));
        });
  }

  fs::path clip_;
  bool muted_;
  std::optional<VideoSession> session_;
  rk::platform::Thread producer_;
  VideoSoundLink link_;
  bool sound_started_ = false;
  std::optional<Duration> landed_;
  std::optional<Instant> last_seek_;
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

std::uint8_t sound_state(Playback& playback) {
  const SharedAudioState* shared = playback.link().shared();
  return shared ? shared->state.load() : kSoundStarting;
}

TEST(AvSync, FlashesMeetTheirTonesAcrossSeekPauseAndTrackSwitch) {
  const fs::path clip = flash_and_tone_clip();
  const fs::path out = disk_file("av.raw");
  rk::testing::DiskAudio disk_audio(out.c_str());
  rk::testing::ScopedEnv mix("RK_AUDIO_MIX_SINK", nullptr);
  // The sound thread's steps go to standard error, shown when the test fails.
  rk::testing::ScopedEnv trace("RK_AUDIO_TRACE", "1");
  ASSERT_NO_FATAL_FAILURE(start_sdl_before_any_thread());

  std::vector<FileMark> marks;
  std::vector<Flash> flashes;
  std::optional<Instant> switched_at;
  int ticks = 0, late_ticks = 0;
  std::vector<Instant> settles;
  {
    Playback playback(clip, false);
    bool seeked = false, paused = false, resumed = false, switched = false;
    Instant paused_at{};
    const Instant begin = std::chrono::steady_clock::now();
    Instant next = begin;
    while (next - begin < 20s) {
      std::this_thread::sleep_until(next);
      const Instant now = std::chrono::steady_clock::now();
      ++ticks;
      if (now - next > 15ms) ++late_ticks;
      playback.tick(now);
      if (HasFatalFailure()) return;
      std::error_code ignored;
      marks.push_back({now, fs::exists(out) ? fs::file_size(out, ignored) : 0});
      auto& session = playback.session();
      const Duration at = session.position(now);
      if (session.state() == VideoSessionState::Playing) {
        if (!seeked && at >= 2500ms) {
          seeked = true;
          playback.seek(4900ms, now);
        } else if (seeked && !paused && at >= 6500ms) {
          paused = true;
          paused_at = now;
          playback.pause(now);
        } else if (resumed && !switched && at >= 7400ms && sound_state(playback) == kSoundPlaying) {
          switched = true;
          switched_at = now;
          ASSERT_TRUE(playback.link().switch_track(1, 2, -1));
        }
      } else if (paused && !resumed && now - paused_at >= 500ms) {
        resumed = true;
        playback.resume(now);
      }
      // A switch asked for late in the clip may settle after the picture's end on a loaded
      // machine: its answer is still awaited (within the loop's 20 s).
      const bool switch_pending = switched && !playback.switch_ok;
      const bool over = session.state() == VideoSessionState::Ended || is_terminal(session.state());
      if (over && !switch_pending) break;
      next += 4ms;
    }
    EXPECT_EQ(playback.session().state(), VideoSessionState::Ended);
    EXPECT_FALSE(playback.session().audio_failed());
    // The switch is asked of a sound that plays; one that never got through its start-up (its
    // output and decoder opened) says so here rather than as a switch that went unanswered.
    ASSERT_TRUE(switched) << "the sound never played: "
                          << (playback.sound_started() ? "its thread was started"
                                                       : "the picture never told of a sound")
                          << ", its state is " << int(sound_state(playback))
                          << ", its FFmpeg stream " << playback.link().active_streams().first;
    // The run is measured against the loop's own ticks: a machine too loaded to keep them
    // measures itself, not the playback (the switch's answer included).
    if (late_ticks * 20 > ticks) {
      GTEST_SKIP() << late_ticks << " of " << ticks
                   << " ticks came more than 15 ms late: the machine is too loaded to measure sync";
    }
    EXPECT_EQ(playback.switch_ok, true);
    EXPECT_EQ(playback.link().active_streams().first, 2);
    flashes = playback.flashes;
    settles = playback.settles;
  }

  // The flashes before the seek and after it, across the pause and the switch.
  std::vector<std::int64_t> seconds;
  for (const Flash& f : flashes) {
    seconds.push_back(std::chrono::duration_cast<std::chrono::seconds>(f.time + 1ms).count());
  }
  EXPECT_EQ(seconds, (std::vector<std::int64_t>{0, 1, 2, 5, 6, 7, 8, 9}));
  ASSERT_EQ(settles.size(), 2u);  // the seek and the switch

  const auto samples = read_samples(out);
  const auto starts = tone_starts(samples);
  ASSERT_FALSE(starts.empty()) << "the disk file holds no tone";
  int checked = 0;
  for (const Flash& flash : flashes) {
    const bool converging = std::any_of(settles.begin(), settles.end(), [&](Instant at) {
      return flash.shown >= at && flash.shown - at < 1s;
    });
    if (converging) continue;
    ++checked;
    SCOPED_TRACE(fmt::format("flash at {} ms", flash.time / 1ms));
    auto gap = [&](std::size_t s) {
      return std::abs(
          std::chrono::duration<double, std::milli>(played_at(marks, s) - flash.shown).count());
    };
    const auto nearest = *std::min_element(starts.begin(), starts.end(),
                                           [&](auto a, auto b) { return gap(a) < gap(b); });
    EXPECT_LE(gap(nearest), 60.0);
    // 1 kHz before the switch, 2 kHz after it.
    const int expected = switched_at && flash.shown > *switched_at ? 120 : 60;
    EXPECT_NEAR(crossings(samples, nearest), expected, 6);
  }
  EXPECT_GE(checked, 6);  // 0, 1, 2 and at least three of the later ones
}

TEST(AvSync, MutedSoundWritesZeros) {
  const fs::path clip = flash_and_tone_clip();
  const fs::path out = disk_file("muted.raw");
  rk::testing::DiskAudio disk_audio(out.c_str());
  rk::testing::ScopedEnv trace("RK_AUDIO_TRACE", "1");
  ASSERT_NO_FATAL_FAILURE(start_sdl_before_any_thread());
  const std::uintmax_t one_second = std::uintmax_t{kRate} * 4;  // the clip's sound is mono
  {
    Playback playback(clip, true);
    const Instant begin = std::chrono::steady_clock::now();
    Instant next = begin;
    std::uintmax_t written = 0;
    // Until the sound has played a second; its start-up may lag the picture on a loaded machine.
    while (next - begin < 15s && written < one_second) {
      std::this_thread::sleep_until(next);
      const Instant now = std::chrono::steady_clock::now();
      playback.tick(now);
      if (HasFatalFailure()) return;
      std::error_code ignored;
      written = fs::exists(out) ? fs::file_size(out, ignored) : 0;
      next += 4ms;
    }
    EXPECT_GE(playback.flashes.size(), 1u);  // the picture played
    ASSERT_GE(written, one_second)
        << "the sound wrote " << written << " bytes: "
        << (playback.sound_started() ? "its thread was started" : "the picture never told of a sound")
        << ", its state is " << int(sound_state(playback)) << ", the picture's "
        << int(playback.session().state());
  }
  const auto samples = read_samples(out);
  EXPECT_GE(samples.size(), std::size_t{kRate});
  EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; }));
}

}  // namespace
}  // namespace rk::app
