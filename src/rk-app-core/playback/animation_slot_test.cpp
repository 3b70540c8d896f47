// AppCore playing animated pictures through its frame tick on an injected clock: real GIFs from
// ImageMagick, AVIF image sequences from avifenc, a GIF from giflib and a real Live Photo (a PNG
// still with an H.264 .mov beside it, both from FFmpeg) decoded by the real pool and the real
// workers; the recording renderer shows which frame went up when, the shell requests which sound
// was asked for.

#include <gtest/gtest.h>

#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/playback/animation_fixtures.h"
#include "rk-decode/avif_sequence_fixtures.h"
#include "rk-decode/gif_test_fixtures.h"
#include "rk-decode/system_imaging_decoder.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using testing::CoreRig;
using testing::fixture_dir;
using testing::live_photo_still;
using testing::RenderOp;
using testing::rgb;
using testing::ShowingCore;
using testing::still_png;
using testing::three_frame_gif;
using testing::tick_until;
using testing::wake_of;
namespace fs = std::filesystem;

template <typename Request>
std::size_t queued(const ShellRequestQueue& queue) {
  return std::ranges::count_if(
      queue, [](const ShellRequest& r) { return std::holds_alternative<Request>(r); });
}

TEST(AnimationPlayback, AGifStartsDecodingAQuarterSecondAfterItsStillAndPlaysItsLoops) {
  const fs::path dir = fixture_dir("gif");
  ShowingCore showing({three_frame_gif(dir)});
  AppCore& core = showing.rig.core;
  ASSERT_TRUE(core.is_animated_item(0));

  // Too early: nothing starts, and the tick asks to come back when it may.
  showing.tick_at(showing.presented + 249ms);
  EXPECT_FALSE(core.animation_worker);
  ASSERT_TRUE(wake_of(core.shell_requests));
  EXPECT_LE(*wake_of(core.shell_requests), showing.presented + 250ms);
  showing.tick_at(showing.presented + 250ms);
  EXPECT_TRUE(core.animation_worker);

  // The frames are kept ready; nothing is shown until play.
  tick_until(core, [&] { return core.prepared_animation.has_value(); });
  EXPECT_EQ(showing.rig.host->count(RenderOp::UploadImage), 0u);
  EXPECT_EQ(core.prepared_animation->anim.frames.size(), 3u);
  EXPECT_EQ(core.prepared_animation->anim.loop_count, 2u);

  core.play_pause_action();
  ASSERT_TRUE(core.animation);
  EXPECT_TRUE(core.animation->playing);
  // The loop comes back exactly when the tick asks to, as the shell's sleep would.
  showing.tick_at(core.frame_time);
  for (int ticks = 0; ticks < 1'000; ++ticks) {
    const auto wake = wake_of(core.shell_requests);
    if (!wake) break;
    showing.tick_at(*wake);
  }
  std::vector<std::array<std::uint8_t, 3>> shown;
  for (const auto& call : showing.rig.host->calls_of(RenderOp::UploadImage))
    shown.push_back(rgb(call));
  const std::array<std::uint8_t, 3> red{255, 0, 0}, lime{0, 255, 0}, blue{0, 0, 255};
  EXPECT_EQ(shown, (std::vector<std::array<std::uint8_t, 3>>{red, lime, blue, red, lime, blue}));
  EXPECT_TRUE(core.animation->finished);
  EXPECT_EQ(core.animation->index, 2u);
  EXPECT_FALSE(core.live_photo_end_at);  // only a Live Photo gives way to its still

  // Play on a finished animation starts it over.
  core.play_pause_action();
  EXPECT_EQ(core.animation->index, 0u);
  EXPECT_TRUE(core.animation->playing);
}

// Animated pictures whose still or animation some decoder refused, each made at test time: an
// AVIF image sequence that libheif refuses (it lists only the sequence's brands, as newer
// encoders and phones write them), with or without its alpha track, and a GIF with no colour
// table at all. Each shows its first frame as its still, titled as any picture is, and plays
// every frame as the reference decoder gives it (avifdec; libvips for the GIF's first frame, the
// default palette for the next).
enum class OddAnimation { AvifSequence, AvifSequenceWithAlpha, GifWithoutColourTable };

struct OddAnimationFile {
  fs::path file;
  std::string_view label;
  std::vector<std::array<std::uint8_t, 3>> frames;  // each frame's first pixel
};

std::optional<OddAnimationFile> odd_animation(OddAnimation kind) {
  using rk::decode::testing::avif_sequence;
  const auto first_pixel = [](std::span<const std::uint8_t> rgba) {
    return std::array<std::uint8_t, 3>{rgba[0], rgba[1], rgba[2]};
  };
  if (kind == OddAnimation::GifWithoutColourTable) {
    const fs::path file = fixture_dir("gif-no-table") / "no-table.gif";
    const auto bytes = rk::decode::testing::gif_without_colour_table();
    rk::decode::testing::write_bytes(file, bytes);
    auto reference = rk::decode::decode_system_imaging({bytes, std::nullopt, false});
    if (!reference) return std::nullopt;
    return OddAnimationFile{file, "GIF", {first_pixel(reference->pixels), {0, 0, 0}}};
  }
  const bool alpha = kind == OddAnimation::AvifSequenceWithAlpha;
  const auto sequence = avif_sequence(fixture_dir(alpha ? "avifs-alpha" : "avifs"), "clip", alpha);
  if (!sequence) return std::nullopt;
  OddAnimationFile odd{sequence->file, "AVIF", {}};
  for (const auto& frame : sequence->frames) odd.frames.push_back(first_pixel(frame));
  return odd;
}

class OddAnimationPlayback : public ::testing::TestWithParam<OddAnimation> {};

TEST_P(OddAnimationPlayback, ShowsItsFirstFrameAsItsStillAndPlaysEveryFrame) {
  const auto odd = odd_animation(GetParam());
  ASSERT_TRUE(odd) << "a tool that makes the file or its reference failed";
  CoreRig rig(testing::opened_paths({odd->file}, odd->file.parent_path()),
              testing::real_decode_pool(1));
  rig.open_window(640, 480);
  AppCore& core = rig.core;
  // A still that fails leaves the item on its name card: displayed, but never shown.
  rig.pump_until([&] { return core.displayed == 0u; });
  ASSERT_TRUE(core.is_shown(0)) << "the still failed";
  for (const std::string& title : testing::titles(core.shell_requests)) {
    EXPECT_EQ(title.find("decode error"), std::string::npos) << title;
  }
  ASSERT_TRUE(core.displayed_info);
  EXPECT_EQ(core.displayed_info->format_label, odd->label);
  const auto near = [](std::span<const std::uint8_t> shown, std::array<std::uint8_t, 3> frame) {
    return shown.size() >= 3 && std::abs(shown[0] - frame[0]) <= 3 &&
           std::abs(shown[1] - frame[1]) <= 3 && std::abs(shown[2] - frame[2]) <= 3;
  };
  // The picture that went up is the first frame.
  const auto still = rig.host->last_slot_upload();
  ASSERT_TRUE(still);
  EXPECT_TRUE(near(still->pixels, odd->frames[0]));

  ASSERT_TRUE(core.is_animated_item(0));
  core.play_pause_action();
  ASSERT_TRUE(core.animation_worker);
  tick_until(core, [&] { return core.animation.has_value() || !core.animation_worker; });
  ASSERT_TRUE(core.animation) << rig.diagnostics();
  ASSERT_EQ(core.animation->anim.frames.size(), odd->frames.size());
  EXPECT_TRUE(core.animation->playing);
  // On the injected clock, each tick at the wake the last one asked for.
  for (int ticks = 0; ticks < 1'000; ++ticks) {
    if (rig.host->count(RenderOp::UploadImage) >= odd->frames.size()) break;
    const auto wake = wake_of(core.shell_requests);
    ASSERT_TRUE(wake) << "the animation stopped asking for ticks";
    core.shell_requests.clear();
    core.frame_time = std::max(core.frame_time, *wake);
    core.tick();
  }
  const auto shown = rig.host->calls_of(RenderOp::UploadImage);
  ASSERT_GE(shown.size(), odd->frames.size());
  for (std::size_t i = 0; i < odd->frames.size(); ++i) {
    EXPECT_TRUE(near(shown[i].pixels, odd->frames[i])) << "frame " << i;
  }
}

std::string odd_animation_name(const ::testing::TestParamInfo<OddAnimation>& info) {
  switch (info.param) {
    case OddAnimation::AvifSequence:
      return "AvifSequence";
    case OddAnimation::AvifSequenceWithAlpha:
      return "AvifSequenceWithAlpha";
    case OddAnimation::GifWithoutColourTable:
      break;
  }
  return "GifWithoutColourTable";
}

INSTANTIATE_TEST_SUITE_P(Files, OddAnimationPlayback,
                         ::testing::Values(OddAnimation::AvifSequence,
                                           OddAnimation::AvifSequenceWithAlpha,
                                           OddAnimation::GifWithoutColourTable),
                         odd_animation_name);

// The playback controls belong to videos: the pointer at the bottom edge of the window, with
// the info line hidden, calls none up over a playing GIF.
TEST(AnimationPlayback, ThePointerAtTheBottomEdgeCallsNoControlsOverAGif) {
  const fs::path dir = fixture_dir("controls");
  ShowingCore showing({three_frame_gif(dir)});
  AppCore& core = showing.rig.core;
  core.play_pause_action();
  tick_until(core, [&] { return core.animation.has_value(); });
  ASSERT_TRUE(core.animation->playing);
  ASSERT_EQ(core.playing_item, core.displayed);
  ASSERT_TRUE(core.displayed_info);
  core.info_shown = false;
  core.handle_event(event::CursorMoved{320.0f, 470.0f});
  EXPECT_FALSE(core.controls_hide_at);
}

TEST(AnimationPlayback, FramePrevOnAFreshlyPreparedGifShowsItsLastFramePaused) {
  const fs::path dir = fixture_dir("step");
  ShowingCore showing({three_frame_gif(dir)});
  AppCore& core = showing.rig.core;
  // A step before anything is decoded starts the decode in StepBy mode.
  core.frame_step_action(-1);
  ASSERT_TRUE(core.animation_worker);
  tick_until(core, [&] { return core.animation.has_value(); });
  EXPECT_FALSE(core.animation->playing);
  EXPECT_EQ(core.animation->index, 2u);
  EXPECT_EQ(rgb(*showing.rig.host->last(RenderOp::UploadImage)),
            (std::array<std::uint8_t, 3>{0, 0, 255}));
  core.frame_step_action(1);
  EXPECT_EQ(core.animation->index, 0u);  // wraps
}

TEST(AnimationPlayback, LeavingTheItemDropsAWorkerStillRunning) {
  const fs::path dir = fixture_dir("leave");
  ShowingCore showing({three_frame_gif(dir), still_png(dir / "still.png")});
  AppCore& core = showing.rig.core;
  core.play_pause_action();
  ASSERT_TRUE(core.animation_worker);
  const auto cancel = core.animation_worker->origin.cancel;
  core.navigate(0);
  EXPECT_TRUE(cancel->load());
  EXPECT_FALSE(core.animation_worker);
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(5ms);
    core.tick();
  }
  EXPECT_FALSE(core.animation);
  EXPECT_FALSE(core.toast);
}

// An item whose image info says it animates but whose bytes decode to nothing.
struct BrokenAnimationCase {
  bool play = false;  // play_pause before the automatic decode
  bool toast = false;
};

class BrokenAnimation : public ::testing::TestWithParam<BrokenAnimationCase> {};

TEST_P(BrokenAnimation, IsReportedOnStandardErrorAndToastedOnlyWhenPlayWasAsked) {
  auto items = std::make_shared<testing::TestItemSource>(std::vector<testing::TestItem>{
      {"broken.gif", rk::source::Bytes{'G', 'I', 'F', '8'}, std::nullopt, false}});
  CoreRig rig(testing::opened_items(items));
  rig.open_window(640, 480);
  AppCore& core = rig.core;
  core.hud_fonts = testing::pinned_hud_fonts();
  core.item_infos[0] = ItemInfo{.name = "broken.gif", .animation = 0};
  core.displayed = core.target = 0;
  core.presented_epoch = core.epoch;
  core.shown_at = core.frame_time - 1s;
  // Played, or decoded by itself a quarter second after the still went up.
  if (GetParam().play) {
    core.play_pause_action();
  } else {
    core.tick();
  }
  ASSERT_TRUE(core.animation_worker);
  tick_until(core, [&] { return !core.animation_worker.has_value(); });
  // A failed decode is not tried again by itself while the item stays on screen.
  for (int i = 0; i < 5; ++i) core.tick();
  EXPECT_FALSE(core.animation_worker);
  EXPECT_NE(rig.diagnostics().find("animation decode failed for item 0: "), std::string::npos);
  EXPECT_EQ(core.toast.has_value(), GetParam().toast);
  if (core.toast) {
    EXPECT_EQ(core.toast->text, "Can't play this animation");
  }
  EXPECT_FALSE(core.animation);
}

INSTANTIATE_TEST_SUITE_P(Modes, BrokenAnimation,
                         ::testing::Values(BrokenAnimationCase{false, false},
                                           BrokenAnimationCase{true, true}));

class LivePhotoPlayback : public ::testing::TestWithParam<bool> {};

TEST_P(LivePhotoPlayback, PlaysItsMotionWithItsSoundAndTheStillReturns450MsAfterItsEnd) {
  const bool muted = GetParam();
  Settings settings;
  settings.mute_live_audio = muted;
  const fs::path still = live_photo_still();
  ShowingCore showing({still}, settings);
  AppCore& core = showing.rig.core;
  showing.tick_at(showing.presented + 1ms);
  ASSERT_TRUE(core.is_animated_item(0));
  EXPECT_EQ(core.live_photo_companion(0), still.parent_path() / "IMG_1.mov");
  // The info line marks it.
  ASSERT_TRUE(core.info_line_parts());
  EXPECT_TRUE(core.info_line_parts()->ends_with(" · Live")) << *core.info_line_parts();

  // Played before anything is prepared: the stream starts, and so does the motion with its first
  // frames, with the sound (or, muted, the sound's stop).
  core.play_pause_action();
  ASSERT_TRUE(core.live_photo_stream);
  tick_until(core, [&] { return core.animation.has_value(); });
  EXPECT_EQ(queued<shell::StartLivePhotoAudio>(core.shell_requests), muted ? 0u : 1u);
  EXPECT_EQ(queued<shell::StopLivePhotoAudio>(core.shell_requests), muted ? 1u : 0u);
  if (!muted) {
    const auto start = std::ranges::find_if(core.shell_requests, [](const ShellRequest& r) {
      return std::holds_alternative<shell::StartLivePhotoAudio>(r);
    });
    EXPECT_EQ(std::get<shell::StartLivePhotoAudio>(*start).path, still.parent_path() / "IMG_1.mov");
  }
  EXPECT_TRUE(core.animation->live_photo);

  // The clock runs 10 ms a tick; while the stream still decodes the clock waits for it.
  Instant now = core.frame_time;
  std::optional<Instant> finished_at;
  std::size_t presents_before_end = 0;
  for (int ticks = 0; ticks < 2'000 && !finished_at; ++ticks) {
    if (core.live_photo_stream) std::this_thread::sleep_for(1ms);
    now += 10ms;
    showing.tick_at(now);
    if (core.animation && core.animation->finished) finished_at = now;
  }
  ASSERT_TRUE(finished_at) << "the motion never finished";
  EXPECT_EQ(core.animation->anim.frames.size(), 5u);
  EXPECT_EQ(core.animation->index, 4u);
  ASSERT_TRUE(core.live_photo_end_at);
  EXPECT_EQ(*core.live_photo_end_at, *finished_at + 450ms);
  presents_before_end = showing.rig.host->count(RenderOp::PresentSlot);

  showing.tick_at(*finished_at + 440ms);
  EXPECT_TRUE(core.animation);
  EXPECT_EQ(showing.rig.host->count(RenderOp::PresentSlot), presents_before_end);
  EXPECT_EQ(wake_of(core.shell_requests), *finished_at + 450ms);

  showing.tick_at(*finished_at + 450ms);
  EXPECT_FALSE(core.animation);
  EXPECT_EQ(queued<shell::StopLivePhotoAudio>(core.shell_requests), 1u);
  EXPECT_EQ(showing.rig.host->count(RenderOp::PresentSlot), presents_before_end + 1);
  EXPECT_EQ(showing.rig.host->last(RenderOp::PresentSlot)->identity.item, 0u);
}

INSTANTIATE_TEST_SUITE_P(Sound, LivePhotoPlayback, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Muted" : "WithSound"; });

TEST(LivePhotoCompanion, OnlyAStillOnDiskWithAClipFileBesideItHasOne) {
  const fs::path dir = fixture_dir("companion");
  still_png(dir / "IMG_2.png");
  fs::create_directories(dir / "IMG_2.mov");  // a folder is no clip
  still_png(dir / "IMG_3.png");
  std::ofstream(dir / "IMG_3.MOV") << "clip";
  std::ofstream(dir / "IMG_4.mov") << "clip";
  std::ofstream(dir / "IMG_4.MOV") << "clip";
  CoreRig rig(
      testing::opened_paths({dir / "IMG_2.png", dir / "IMG_3.png", dir / "IMG_4.mov"}, dir));
  EXPECT_EQ(rig.core.live_photo_companion(0), std::nullopt);
  EXPECT_EQ(rig.core.live_photo_companion(1), dir / "IMG_3.MOV");
  EXPECT_EQ(rig.core.live_photo_companion(2), std::nullopt);  // a video is never a Live Photo
  // Answers are cached: the clip going away changes nothing for this list.
  fs::remove(dir / "IMG_3.MOV");
  EXPECT_EQ(rig.core.live_photo_companion(1), dir / "IMG_3.MOV");

  auto members = std::make_shared<testing::TestItemSource>(
      std::vector<testing::TestItem>{{"IMG_3.png", {}, std::nullopt, false}});
  CoreRig archive(testing::opened_items(members));
  EXPECT_EQ(archive.core.live_photo_companion(0), std::nullopt);  // no path: no companion
}

}  // namespace
}  // namespace rk::app
