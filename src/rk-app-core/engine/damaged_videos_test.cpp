// Files with a video's name that hold no readable video, shown and played the way the viewer
// does: the core with the real decode pool and its poster function, the frame tick applying what
// the pool answers, Space through run_action with the real decoder thread. Each ends in its
// failure line and its name card, playing it in the failure toast, and after either the loop
// sleeps: no loading pie, no wake deadline.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-media/damaged_clip_fixtures.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using testing::CoreRig;
using testing::RenderOp;
using namespace std::chrono_literals;

// What each kind ends in: the poster's error (after "corrupt image: ") and the toast of its
// playback.
struct Expected {
  const char* name;
  const char* poster_error;
  const char* playback_error;
};

constexpr const char* kUnsupported = "this video container is not supported by FFmpeg";
constexpr const char* kNoVideo = "FFmpeg: Stream not found (0xADABAC08)";
constexpr const char* kNoFrames = "video decoded no frames";

const Expected kExpected[] = {
    {"empty.mp4", kUnsupported, "corrupt image: this video container is not supported by FFmpeg"},
    {"random.mkv", kUnsupported, "corrupt image: this video container is not supported by FFmpeg"},
    {"cut-short.mp4", kUnsupported,
     "corrupt image: this video container is not supported by FFmpeg"},
    {"box-size.mp4", kNoVideo, "corrupt image: FFmpeg: Stream not found (0xADABAC08)"},
    {"sample-table.mp4", kNoFrames, kNoFrames},
    {"photo.mp4", kUnsupported, "corrupt image: this video container is not supported by FFmpeg"},
    {"playlist.mp4", kUnsupported,
     "corrupt image: this video container is not supported by FFmpeg"},
    {"stream.mp4", kUnsupported, "corrupt image: this video container is not supported by FFmpeg"},
    {"joined.mkv", kUnsupported, "corrupt image: this video container is not supported by FFmpeg"},
    {"sound-only.mp4", kNoVideo, "corrupt image: FFmpeg: Stream not found (0xADABAC08)"},
    {"sound-only.mkv", kNoVideo, "corrupt image: FFmpeg: Stream not found (0xADABAC08)"},
};

// Ticks on the real clock, taking the pool's answers as they come, until the engine has
// nothing left to do.
void settle(CoreRig& rig) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (rig.core.engine_busy() || rig.core.media_probe_job) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the engine never went idle";
    if (rig.core.pool->has_pending_work() && rig.core.pending_results.empty()) {
      auto result = rig.core.pool->results().recv_until(std::chrono::steady_clock::now() + 200ms);
      if (result) rig.core.pending_results.push_back(std::move(*result));
    }
    rig.core.frame_time = std::chrono::steady_clock::now();
    rig.core.tick();
  }
}

// One tick two seconds later, long after a loading pie would have shown and a toast faded: true
// when the loop may sleep until the next event.
bool sleeps_later(AppCore& core) {
  core.frame_time += 2s;
  core.shell_requests.clear();
  core.tick();
  const auto* wake = std::get_if<shell::SetWakeDeadline>(&core.shell_requests.back());
  return wake && !wake->at && !core.loader.visible;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

std::optional<RenderOp> last_picture_op(const testing::RecordingRenderHost& host) {
  std::optional<RenderOp> last;
  for (const auto& call : host.calls()) {
    if (call.op == RenderOp::PresentSlot || call.op == RenderOp::ShowBlank ||
        call.op == RenderOp::PresentStash) {
      last = call.op;
    }
  }
  return last;
}

TEST(DamagedVideos, EachEndsInItsNameCardAndPlayingItInItsToast) {
  const auto clips = rk::media::testing::damaged_clips();
  ASSERT_EQ(clips.size(), std::size(kExpected));
  for (std::size_t i = 0; i < clips.size(); ++i) {
    const auto& clip = clips[i];
    const Expected& expected = kExpected[i];
    SCOPED_TRACE(clip.name);
    ASSERT_EQ(clip.name, expected.name);
    testing::TestFolder folder;
    const fs::path path = folder / clip.name;
    rk::media::testing::write_bytes(path, clip.bytes);
    CoreRig rig(testing::opened_paths({path}, folder.path(), 0), testing::real_decode_pool(2));
    rig.core.hud_fonts = testing::pinned_hud_fonts();
    rig.open_window(1280, 720);
    auto& core = rig.core;

    rig.pump_until([&] { return core.failed_items.contains(0); });
    settle(rig);
    const std::string log = rig.diagnostics();
    const std::size_t lines =
        count_of(log, std::string("poster selection failed for item 0: corrupt image: ") +
                          expected.poster_error + "\n");
    EXPECT_GE(lines, 1u) << log;
    EXPECT_LE(lines, 2u) << log;
    EXPECT_EQ(count_of(log, "\n"), lines) << log;
    ASSERT_TRUE(core.failed_items.contains(0));
    EXPECT_EQ(core.failure_texts[0], expected.poster_error);
    const auto titles = testing::titles(core.shell_requests);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), clip.name + " (1/1) - decode error");
    EXPECT_EQ(last_picture_op(*rig.host), RenderOp::ShowBlank) << "the name card stays";
    EXPECT_TRUE(sleeps_later(core));

    // Space: the playback fails on its own decoder thread and says why.
    core.frame_time = std::chrono::steady_clock::now();
    core.run_action(Action::PlayPause);
    ASSERT_TRUE(core.video);
    const auto patience = std::chrono::steady_clock::now() + 60s;
    while (core.video && std::chrono::steady_clock::now() < patience) {
      std::this_thread::sleep_for(2ms);
      core.frame_time = std::chrono::steady_clock::now();
      core.tick();
    }
    EXPECT_FALSE(core.video) << "the playback never failed: "
                             << static_cast<int>(core.video->session.state());
    EXPECT_EQ(core.toast ? core.toast->text : "no toast", expected.playback_error);
    settle(rig);
    EXPECT_TRUE(sleeps_later(core));
  }
}

}  // namespace
}  // namespace rk::app
