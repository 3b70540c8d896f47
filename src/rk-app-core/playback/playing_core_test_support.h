#pragma once
// Test-only: AppCore playing a video through its frame tick on an injected clock. A scripted
// producer answers the session's credits (frame n is n + 1 pixels wide, so an upload names its
// frame), and each tick_at is one pass of the loop.

#include <optional>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/playback/fake_producer.h"

namespace rk::app::testing {

inline constexpr Duration kFrameInterval = 40ms;    // 25 frames a second
inline constexpr std::uint32_t kFrameCount = 1500;  // 1 minute

// A core showing item 0 (item0.mkv unless the test lists its own items) in a 640 x 480 window,
// its playback slot holding a session whose producer the test plays: frame n is n + 1 pixels
// wide, so an upload names its frame.
struct PlayingCore {
  explicit PlayingCore(
      std::shared_ptr<const rk::source::ItemSource> items = testing::named_items(2, ".mkv"))
      : rig(testing::opened_items(std::move(items))) {
    rig.open_window(640, 480);
    AppCore& core = rig.core;
    core.hud_fonts = testing::pinned_hud_fonts();
    core.displayed = 0;
    core.target = 0;
    core.presented_epoch = core.epoch;
    core.displayed_info = ItemInfo{.size = 1'000, .name = "item0.mkv", .format_label = "H.264"};
    auto [session, ends] =
        VideoSession::create(kId, 640 * 480 * 4, kFrameBudgetBytes, kMaxQueuedFrames);
    core.video.emplace(VideoPlayback{.session = std::move(session),
                                     .audio_source = std::make_shared<MediaSourceCell>(),
                                     .item = 0});
    core.playing_item = 0;
    // Nothing else is left to do: no decode is wanted.
    core.last_plan.clear();
    producer.ends = std::move(ends);
    producer.header(kFrameInterval * kFrameCount);
    start = core.frame_time;
  }

  // The producer answers every credit with the next frame, as a decoder that keeps up does.
  void feed() {
    for (std::uint64_t credits = producer.take_credits(); credits > 0; --credits) {
      if (next_frame == kFrameCount) {
        producer.end();
        return;
      }
      producer.frame(kFrameInterval * next_frame, 0, next_frame + 1, 1);
      ++next_frame;
    }
  }

  // One pass of the loop at `at` after the start: the producer's answers, then the tick.
  void tick_at(Duration at) {
    feed();
    rig.core.shell_requests.clear();
    rig.core.frame_time = start + at;
    rig.core.tick();
  }

  // Passes of the loop a millisecond apart until the session plays; false after 100 ms.
  bool tick_until_playing() {
    for (Duration at = 0ms; rig.core.video->session.state() != VideoSessionState::Playing;
         at += 1ms) {
      if (at >= 100ms) return false;
      tick_at(at);
    }
    return true;
  }

  std::optional<Instant> wake() const {
    for (const auto& request : rig.core.shell_requests) {
      if (const auto* wake = std::get_if<shell::SetWakeDeadline>(&request)) return wake->at;
    }
    return std::nullopt;
  }

  // The frame on screen: the last upload's width less one.
  std::optional<std::uint32_t> frame_on_screen() const {
    const auto upload = rig.host->last(RenderOp::UploadImage);
    if (!upload) return std::nullopt;
    return upload->width - 1;
  }

  CoreRig rig;
  FakeProducer producer;
  std::uint32_t next_frame = 0;
  Instant start;
};

}  // namespace rk::app::testing
