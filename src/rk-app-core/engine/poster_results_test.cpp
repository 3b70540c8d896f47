// Videos in a folder, shown the way the viewer shows them: the core with the real decode pool
// and its poster function, real clips made by FFmpeg, the frame tick applying what the pool
// answers. Each test ends with the engine idle: a video left without a picture would keep the
// loop turning.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-media/video_clip_fixtures.h"

namespace rk::app {
namespace {

namespace fs = std::filesystem;
using testing::CoreRig;
using testing::RenderCall;
using testing::RenderOp;

// 00.png .. 02.png (640 x 480), then two videos of 320 x 240: a.mp4 (H.264 with sound) and
// b.mkv (H.264 alone).
std::vector<fs::path> mixed_folder(const fs::path& folder) {
  std::vector<fs::path> paths = testing::generated_pngs(folder, 3, 640, 480);
  paths.push_back(folder / "a.mp4");
  paths.push_back(folder / "b.mkv");
  fs::copy_file(rk::media::testing::h264_aac_mp4(), paths[3]);
  fs::copy_file(rk::media::testing::no_audio_mkv(), paths[4]);
  return paths;
}

// Ticks, taking the pool's answers as they come, until the engine has nothing left to do.
void settle(CoreRig& rig) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (rig.core.engine_busy()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the engine never went idle";
    if (rig.core.pool->has_pending_work() && rig.core.pending_results.empty()) {
      auto result = rig.core.pool->results().recv_until(std::chrono::steady_clock::now() +
                                                        std::chrono::milliseconds(200));
      if (result) rig.core.pending_results.push_back(std::move(*result));
    }
    rig.core.tick();
  }
}

std::vector<RenderCall> uploads_of(const testing::RecordingRenderHost& host, std::uint64_t item,
                                   FitMode rep) {
  std::vector<RenderCall> out;
  for (const RenderCall& call : host.calls()) {
    if (call.op == RenderOp::UploadSlotStep && call.identity.item == item &&
        call.identity.rep == rep) {
      out.push_back(call);
    }
  }
  return out;
}

bool resident(const AppCore& core, std::uint64_t item, FitMode rep) {
  return core.ring.lookup(item, rep).has_value();
}

// In fill (and 1:1) mode a video is asked only for its poster: the poster must become the
// video's full-size picture, or the loading pie would stay for good.
TEST(VideoPostersInTheCore, FillModeShowsEveryVideosPosterAndGoesIdle) {
  testing::TestFolder folder;
  Settings settings;
  settings.scale_mode = ScaleMode::Fill;
  CoreRig rig(testing::opened_paths(mixed_folder(folder.path()), folder.path(), 3),
              testing::real_decode_pool(2), settings);
  rig.open_window(1280, 720);
  auto& core = rig.core;
  rig.pump_until([&] { return resident(core, 3, FitMode::Original) && core.displayed == 3; });
  rig.pump_until([&] { return resident(core, 4, FitMode::Original); });
  for (const std::uint64_t video : {3, 4}) {
    const auto uploads = uploads_of(*rig.host, video, FitMode::Original);
    ASSERT_FALSE(uploads.empty()) << video;
    EXPECT_EQ(uploads.back().width, 320u) << "the poster at its own size, not the placeholder";
    EXPECT_EQ(uploads.back().height, 240u) << video;
    EXPECT_TRUE(std::holds_alternative<PosterChosen>(core.poster_requests.at(video))) << video;
  }
  EXPECT_EQ(rig.host->presented(), core.ring.lookup(3, FitMode::Original));
  settle(rig);
  EXPECT_FALSE(core.failed_items.contains(3));
}

// In fit mode the placeholder stands in at once, the poster replaces it, the strip gets the
// 512 px copy and the full-size frame is kept as the video's Original for zooming.
TEST(VideoPostersInTheCore, FitModeReplacesThePlaceholderAndFeedsTheStrip) {
  testing::TestFolder folder;
  CoreRig rig(testing::opened_paths(mixed_folder(folder.path()), folder.path(), 3),
              testing::real_decode_pool(2));
  rig.open_window(1280, 720);
  auto& core = rig.core;
  rig.pump_until([&] {
    return core.displayed == 3 && resident(core, 3, FitMode::Fit) &&
           !core.preview_resident.contains(3) && resident(core, 3, FitMode::Original);
  });
  const auto fits = uploads_of(*rig.host, 3, FitMode::Fit);
  ASSERT_GE(fits.size(), 2u) << "the placeholder first, then the poster";
  EXPECT_EQ(fits.front().width * 9, fits.front().height * 16) << "the 16:9 placeholder";
  EXPECT_EQ(fits.back().width * 3, fits.back().height * 4) << "the 4:3 poster";
  const auto originals = uploads_of(*rig.host, 3, FitMode::Original);
  ASSERT_FALSE(originals.empty());
  EXPECT_EQ(originals.back().width, 320u);
  ASSERT_TRUE(core.displayed_info);
  EXPECT_EQ(core.displayed_info->format_label, "H.264") << "the placeholder's facts stayed";
  EXPECT_EQ(core.displayed_info->full_height, 240u);
  ASSERT_TRUE(core.thumbs.cache.entries.contains(3));
  EXPECT_EQ(core.thumbs.cache.entries.at(3).width, 320u);
  ASSERT_TRUE(std::holds_alternative<PosterChosen>(core.poster_requests.at(3)));
  const PosterHint chosen = std::get<PosterChosen>(core.poster_requests.at(3)).hint;
  settle(rig);

  // Asked again (its picture pushed out of the ring), the poster replays the chosen frame.
  core.ring.evict(*core.ring.lookup(3, FitMode::Fit));
  core.refresh_prefetch();
  bool replayed = false;
  for (const DecodeRequest& request : core.last_wanted) {
    if (request.kind == DecodeKind::Poster && request.item == 3) {
      replayed = request.poster_hint == chosen;
    }
  }
  EXPECT_TRUE(replayed);
}

// A poster selection's answer for `item`, as the pool sends it for the core's generations.
DecodeResult poster_answer(const AppCore& core, std::uint64_t item, DecodeTarget target,
                           std::expected<PosterPayload, std::string> payload) {
  DecodeResult result;
  result.image = std::unexpected(rk::decode::DecodeError::corrupt(std::string(kPosterPayloadText)));
  result.poster = std::move(payload);
  result.item = item;
  result.epoch = result.wanted_epoch = core.epoch;
  result.content_gen = core.content_gen;
  result.kind = DecodeKind::Poster;
  result.rep = FitMode::Fit;
  result.target = target;
  return result;
}

// Which pictures of a selection go on, by scale mode, the box it was made for and the size and
// colour of its full-size frame.
TEST(VideoPostersInTheCore, ThePicturesOfASelectionThatSuitTheViewGoOn) {
  struct Case {
    const char* what;
    ViewScaleMode mode;
    DecodeTarget target;
    std::uint32_t full_width;  // 0: no full-size frame
    std::uint32_t full_height;
    bool full_converts;
    std::vector<FitMode> handed_on;
    bool settled;  // in no_full_poster afterwards
  };
  const DecodeTarget screen = DecodeTarget::box(1920, 1080);
  const Case cases[] = {
      {"a 4K frame is the Original",
       ViewScaleMode::Fit,
       screen,
       3840,
       2160,
       false,
       {FitMode::Fit, FitMode::Original},
       false},
      {"an 8K frame is not", ViewScaleMode::Fit, screen, 7680, 4320, false, {FitMode::Fit}, true},
      {"nor one whose colour converts",
       ViewScaleMode::Fit,
       screen,
       1920,
       1080,
       true,
       {FitMode::Fit},
       true},
      {"a box of another window size",
       ViewScaleMode::Fit,
       DecodeTarget::box(1280, 720),
       0,
       0,
       false,
       {},
       false},
      {"fill mode takes only a full-size poster",
       ViewScaleMode::Fill,
       screen,
       0,
       0,
       false,
       {},
       false},
      {"as the Original",
       ViewScaleMode::Fill,
       DecodeTarget::full(),
       0,
       0,
       false,
       {FitMode::Original},
       false},
  };
  for (const Case& c : cases) {
    CoreRig rig(testing::opened_items(testing::named_items(2, ".mp4")));
    rig.core.view.scale_mode = c.mode;
    rig.open_window(1920, 1080);
    auto& core = rig.core;
    core.poster_requests[0] = PosterRequested{false, true};
    PosterPayload payload;
    payload.poster = testing::picture(c.target.fit ? 1440 : 320, c.target.fit ? 1080 : 240);
    if (c.full_width) {
      payload.full = testing::picture(c.full_width, c.full_height);
      payload.full->colour.needs_conversion = c.full_converts;
    }
    std::vector<DecodeResult> out;
    core.apply_poster_selection(poster_answer(core, 0, c.target, std::move(payload)), out);
    std::vector<FitMode> handed_on;
    for (const DecodeResult& result : out) {
      EXPECT_EQ(result.kind, DecodeKind::Image) << c.what;
      EXPECT_EQ(result.item, 0u) << c.what;
      handed_on.push_back(result.rep);
    }
    EXPECT_EQ(handed_on, c.handed_on) << c.what;
    EXPECT_EQ(core.no_full_poster.contains(0), c.settled) << c.what;
    EXPECT_TRUE(std::holds_alternative<PosterChosen>(core.poster_requests.at(0))) << c.what;
  }
}

// The strip's copy: straight into the cache, or through the derive thread when its colour must
// be converted first; a failure asked for by the strip alone marks the strip and says nothing.
TEST(VideoPostersInTheCore, TheStripsCopyAndTheStripsFailure) {
  CoreRig rig(testing::opened_items(testing::named_items(3, ".mkv")));
  rig.open_window(1920, 1080);
  auto& core = rig.core;
  for (const bool converts : {false, true}) {
    const std::uint64_t item = converts ? 1 : 0;
    core.poster_requests[item] = PosterRequested{true, false};
    PosterPayload payload;
    payload.thumbnail = testing::picture(512, 288);
    payload.thumbnail->colour.needs_conversion = converts;
    std::vector<DecodeResult> out;
    core.apply_poster_selection(
        poster_answer(core, item, DecodeTarget::box(512, 512), std::move(payload)), out);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(core.thumbs.cache.entries.contains(item), !converts);
    EXPECT_EQ(core.thumbs.has_pending(item), converts);
  }
  core.poster_requests[2] = PosterRequested{true, false};
  std::vector<DecodeResult> out;
  core.apply_poster_selection(
      poster_answer(core, 2, DecodeTarget::box(512, 512), std::unexpected("corrupt image: bad")),
      out);
  EXPECT_TRUE(core.thumbs.failed.contains(2));
  EXPECT_FALSE(core.failed_items.contains(2));
  EXPECT_FALSE(core.poster_requests.contains(2));
  EXPECT_EQ(rig.diagnostics(), "");
  // A cancelled selection leaves everything as it was, to be asked again.
  core.poster_requests[2] = PosterRequested{true, true};
  core.apply_poster_selection(
      poster_answer(core, 2, DecodeTarget::box(512, 512), std::unexpected("poster walk cancelled")),
      out);
  EXPECT_TRUE(core.poster_requests.contains(2));
  EXPECT_EQ(rig.diagnostics(), "");
}

// Opened from the file, the video is listed with its folder and shown at once by the
// synchronous load as its placeholder; its poster must take the placeholder's place as soon as it
// lands, though nothing else changed on screen.
TEST(VideoPostersInTheCore, ThePosterReplacesThePlaceholderOfTheFirstPicture) {
  testing::TestFolder folder;
  const std::vector<fs::path> paths = mixed_folder(folder.path());
  Settings settings;
  settings.scale_mode = ScaleMode::Fill;
  CoreRig rig(rk::source::empty_start_source(), testing::real_decode_pool(2), settings);
  rig.open_window(1280, 720);
  auto& core = rig.core;
  rk::source::OpenPlan plan;
  plan.mode = rk::source::OpenMode::Folder;
  plan.paths = {folder.path()};
  plan.focus = paths[4];
  core.start_scan(shell::StartScan{plan, std::nullopt});
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (core.scan_in_progress()) {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "the listing did not end";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    core.poll_scan();
  }
  ASSERT_EQ(core.target, 4u);
  ASSERT_EQ(core.displayed, 4u);
  rig.pump_until([&] {
    const auto slot = core.ring.lookup(4, FitMode::Original);
    return slot && rig.host->presented() == slot;
  });
  EXPECT_EQ(uploads_of(*rig.host, 4, FitMode::Original).back().height, 240u);
  // What the info line tells is the video's, not the placeholder's.
  ASSERT_TRUE(core.displayed_info);
  EXPECT_EQ(core.displayed_info->format_label, "H.264");
  EXPECT_EQ(core.displayed_info->full_width, 320u);
  EXPECT_EQ(core.displayed_info->full_height, 240u);
}

// A file with a video's name that holds no video: one failure line, the name card with the
// error's text, the strip's failure mark, and no further work.
TEST(VideoPostersInTheCore, AVideoThatCannotBeReadShowsItsNameCard) {
  testing::TestFolder folder;
  std::vector<fs::path> paths = testing::generated_pngs(folder.path(), 2, 64, 48);
  paths.push_back(folder / "junk.mp4");
  std::ofstream(paths.back(), std::ios::binary) << std::string(8192, '\x5a');
  CoreRig rig(testing::opened_paths(paths, folder.path(), 2), testing::real_decode_pool(2));
  rig.open_window(1280, 720);
  auto& core = rig.core;
  rig.pump_until([&] { return core.failed_items.contains(2); });
  const std::string log = rig.diagnostics();
  EXPECT_NE(log.find("poster selection failed for item 2: corrupt image: "), std::string::npos)
      << log;
  ASSERT_TRUE(core.failure_texts.contains(2));
  EXPECT_FALSE(core.failure_texts.at(2).starts_with("corrupt image"));
  EXPECT_FALSE(core.poster_requests.contains(2));
  const auto titles = testing::titles(core.shell_requests);
  ASSERT_FALSE(titles.empty());
  EXPECT_EQ(titles.back(), "junk.mp4 (3/3) - decode error");
  settle(rig);
  // The placeholder landing after the failure clears it, and the selection is asked once more:
  // never a third time.
  const std::string settled_log = rig.diagnostics();
  const auto lines = std::count(settled_log.begin(), settled_log.end(), '\n');
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 2) << settled_log;
  EXPECT_TRUE(core.failed_items.contains(2));
}

}  // namespace
}  // namespace rk::app
