// The display pipeline end to end without a window: the recording RenderHost, real decoders on
// the decode pool, a folder of generated PNGs and a zip of generated JPEGs, a 1920 x 1080
// viewport. One decode worker, so that the pool answers in the order of the wanted list.

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/decode_timings.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/engine/test_jpegs.h"
#include "rk-archive/archive_open.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using testing::CoreRig;
using testing::RenderCall;
using testing::RenderOp;

std::vector<RenderCall> calls_of(const testing::RecordingRenderHost& host, RenderOp op) {
  std::vector<RenderCall> out;
  for (const RenderCall& call : host.calls()) {
    if (call.op == op) out.push_back(call);
  }
  return out;
}

class PngFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                        ("rk-display-pngs-" + std::to_string(::getpid())));
    paths_ = new std::vector<std::filesystem::path>(
        testing::generated_pngs(*folder_, 30, 2400, 1350, {5}));
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(*folder_);
    delete paths_;
    delete folder_;
  }
  static rk::source::OpenedSource opened(std::uint64_t start = 0) {
    return testing::opened_paths(*paths_, *folder_, start);
  }

  static std::filesystem::path* folder_;
  static std::vector<std::filesystem::path>* paths_;
};

std::filesystem::path* PngFolder::folder_ = nullptr;
std::vector<std::filesystem::path>* PngFolder::paths_ = nullptr;

TEST_F(PngFolder, TheFirstItemShowsFirstAndThePlanFillsInItsOrder) {
  CoreRig rig(opened(), testing::real_decode_pool(1));
  rig.open_window();
  ASSERT_EQ(rig.core.ring.slot_count(), 64u);
  EXPECT_EQ(rig.core.prefetch_ahead, 50u);
  EXPECT_EQ(rig.core.prefetch_behind, 13u);

  auto& core = rig.core;
  auto settled = [&] {
    for (const std::uint64_t item : core.plan()) {
      if (!core.ring.lookup(item, FitMode::Fit) && !core.failed_items.contains(item)) return false;
    }
    return core.ring.lookup(0, FitMode::Original) && core.ring.lookup(1, FitMode::Original);
  };
  rig.pump_until(settled);

  // Item 0 was the first picture on screen, sharp at once (a PNG has no embedded preview).
  const auto presents = calls_of(*rig.host, RenderOp::PresentSlot);
  ASSERT_FALSE(presents.empty());
  EXPECT_EQ(presents.front().identity.item, 0u);
  EXPECT_EQ(presents.front().identity.rep, FitMode::Fit);
  EXPECT_FALSE(core.preview_resident.contains(0));
  EXPECT_EQ(core.displayed, 0u);
  ASSERT_FALSE(testing::titles(core.shell_requests).empty());
  EXPECT_EQ(testing::titles(core.shell_requests).front(), "00.png (1/30)");

  // The screen-sized pictures landed in the plan's order; item 5 failed instead.
  std::vector<std::uint64_t> expected;
  for (const std::uint64_t item : core.plan()) {
    if (item != 5) expected.push_back(item);
  }
  std::vector<std::uint64_t> fit_uploads;
  for (const RenderCall& call : rig.host->slot_uploads()) {
    if (call.identity.rep == FitMode::Fit) {
      fit_uploads.push_back(call.identity.item);
      EXPECT_EQ(call.width, 1920u);
      EXPECT_EQ(call.height, 1080u);
    }
  }
  EXPECT_EQ(fit_uploads, expected);
  EXPECT_EQ(core.plan().front(), 0u);
  EXPECT_EQ(core.plan().size(), 30u);

  // The neighbourhood's Originals are kept for zooming, at full size with their mips.
  for (const RenderCall& call : rig.host->slot_uploads()) {
    if (call.identity.rep == FitMode::Original) {
      EXPECT_TRUE(call.identity.item == 0 || call.identity.item == 1);
      EXPECT_EQ(call.width, 2400u);
    }
  }

  // The damaged item: one line, its text kept for the name card.
  EXPECT_NE(rig.diagnostics().find("decode failed for item 5: corrupt image: "), std::string::npos)
      << rig.diagnostics();
  EXPECT_TRUE(core.failed_items.contains(5));
  EXPECT_FALSE(core.failure_texts.at(5).empty());

  core.shell_requests.clear();
  rig.go_to(5);
  EXPECT_EQ(testing::titles(core.shell_requests),
            std::vector<std::string>{"05.png (6/30) - decode error"});
  EXPECT_TRUE(rig.host->blank());
  EXPECT_FALSE(core.displayed_info.has_value());

  core.shell_requests.clear();
  rig.go_to(6);
  EXPECT_EQ(testing::titles(core.shell_requests), std::vector<std::string>{"06.png (7/30)"});
  EXPECT_EQ(rig.host->presented(), core.ring.lookup(6, FitMode::Fit));
  ASSERT_TRUE(core.displayed_info.has_value());
  EXPECT_EQ(core.displayed_info->full_width, 2400u);
  EXPECT_EQ(core.displayed_info->name, "06.png");
}

TEST_F(PngFolder, ADamagedStartItemOpensOnTheTestPattern) {
  CoreRig rig(opened(5));
  rig.core.fit_viewport = Viewport{1920, 1080};
  const StartupImage first = rig.core.load_startup_image();
  EXPECT_EQ(first.image.width, 1600u);
  EXPECT_EQ(first.image.height, 1000u);
  EXPECT_EQ(first.image.pixels.size(), 1600u * 1000 * 4);
  EXPECT_FALSE(first.decoded);
  EXPECT_EQ(first.title, "Lumora Viewer (decode error)");
  EXPECT_FALSE(rig.core.displayed_info.has_value());
  EXPECT_NE(rig.diagnostics().find("decode failed: 05.png: corrupt image: "), std::string::npos);
  // Not marked failed yet: that waits for the ring (adopt_startup_image), which keeps the error.
  EXPECT_FALSE(rig.core.failed_items.contains(5));
  ASSERT_TRUE(first.error.has_value());
  EXPECT_FALSE(first.error->text().empty());
}

// The "decode failed" lines the start item's failure wrote (the core's and the pool's).
std::size_t failure_lines(const std::string& log, std::uint64_t item) {
  std::size_t count = 0;
  for (const std::string& what : {fmt::format("decode failed: {:02}.png: ", item),
                                  fmt::format("decode failed for item {}: ", item)}) {
    for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++count;
  }
  return count;
}

// How many screen-sized decodes of the file the pool ran since `before` of them.
std::size_t pool_fit_decodes(std::string_view name, std::size_t before = 0) {
  std::size_t count = 0;
  for (const DecodeTiming& timing : decode_timings_snapshot()) {
    if (timing.label == fmt::format("prev {}", name)) ++count;
  }
  return count - before;
}

// The first picture's item after the plan has landed: the pool never decoded it; a damaged one
// wrote one line and is kept failed; a sharp one is shown from its resident Fit, which the
// first resize stashes.
void expect_first_picture_kept(CoreRig& rig, std::uint64_t start, bool damaged,
                               std::size_t decodes_before) {
  AppCore& core = rig.core;
  rig.pump_until([&] {
    return std::ranges::all_of(core.plan(), [&](std::uint64_t item) {
      return core.ring.lookup(item, FitMode::Fit) || core.failed_items.contains(item);
    });
  });
  EXPECT_EQ(pool_fit_decodes(fmt::format("{:02}.png", start), decodes_before), 0u);
  EXPECT_EQ(failure_lines(rig.diagnostics(), start), damaged ? 1u : 0u) << rig.diagnostics();
  EXPECT_FALSE(rig.host->last(RenderOp::UploadImage).has_value());
  if (damaged) {
    EXPECT_TRUE(core.failed_items.contains(start));
    EXPECT_FALSE(core.failure_texts.at(start).empty());
    return;
  }
  const auto slot = core.ring.lookup(start, FitMode::Fit);
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(rig.host->presented(), slot);
  EXPECT_TRUE(core.is_shown(start));
  core.handle_resize(1280, 800, core.scale_factor);
  ASSERT_TRUE(core.fit_stash[0].has_value());
  EXPECT_EQ(core.fit_stash[0]->item, start);
  EXPECT_EQ(rig.diagnostics().find("stash_fit refused"), std::string::npos);
}

TEST_F(PngFolder, TheStartupImageIsDecodedIntoTheWindow) {
  CoreRig rig(opened(2));
  rig.core.fit_viewport = Viewport{1920, 1080};
  const StartupImage first = rig.core.load_startup_image();
  EXPECT_EQ(first.image.width, 1920u);
  EXPECT_EQ(first.image.height, 1080u);
  EXPECT_TRUE(first.decoded);
  EXPECT_EQ(first.title, "02.png (3/30)");
  ASSERT_TRUE(rig.core.item_infos.contains(2));
  EXPECT_EQ(rig.core.item_infos.at(2).full_width, 2400u);

  rig.core.view.scale_mode = ViewScaleMode::Original;
  EXPECT_EQ(rig.core.load_startup_image().image.width, 2400u);
}

TEST_F(PngFolder, TheSynchronousLoadShowsTheRingsFitTheSinglePictureOrTheNameCard) {
  CoreRig rig(opened(3));
  rig.open_window();
  rig.core.shell_requests.clear();
  rig.core.load_current_sync();
  // In Fit the picture becomes the item's resident Fit, shown from its slot.
  EXPECT_FALSE(rig.host->last(RenderOp::UploadImage).has_value());
  const auto slot_upload = rig.host->last_slot_upload();
  ASSERT_TRUE(slot_upload.has_value());
  EXPECT_EQ(slot_upload->width, 1920u);
  EXPECT_EQ(slot_upload->identity.item, 3u);
  EXPECT_EQ(rig.host->presented(), rig.core.ring.lookup(3, FitMode::Fit));
  EXPECT_EQ(rig.core.displayed, 3u);
  EXPECT_EQ(rig.core.presented_epoch, rig.core.epoch);
  EXPECT_EQ(testing::titles(rig.core.shell_requests), std::vector<std::string>{"03.png (4/30)"});

  // At its real size it is the Single picture.
  rig.core.view.scale_mode = ViewScaleMode::Original;
  rig.core.shell_requests.clear();
  rig.core.load_current_sync();
  const auto upload = rig.host->last(RenderOp::UploadImage);
  ASSERT_TRUE(upload.has_value());
  EXPECT_EQ(upload->width, 2400u);
  EXPECT_EQ(testing::titles(rig.core.shell_requests), std::vector<std::string>{"03.png (4/30)"});
  rig.core.view.scale_mode = ViewScaleMode::Fit;

  rig.core.playlist.current = 5;
  rig.core.shell_requests.clear();
  rig.core.load_current_sync();
  EXPECT_TRUE(rig.core.failed_items.contains(5));
  EXPECT_EQ(testing::titles(rig.core.shell_requests),
            std::vector<std::string>{"05.png (6/30) - decode error"});
  EXPECT_NE(rig.diagnostics().find("decode failed: 05.png: "), std::string::npos);
}

// The folder's files, noting whether any was read on the thread that made the source (the test's,
// standing for the main thread).
class ReadThreads final : public rk::source::ItemSource {
 public:
  explicit ReadThreads(rk::source::SourceHandle files) : files_(std::move(files)) {}
  std::uint64_t len() const override { return files_->len(); }
  std::string_view item_name(std::uint64_t i) const override { return files_->item_name(i); }
  std::optional<std::filesystem::path> item_path(std::uint64_t i) const override {
    return files_->item_path(i);
  }
  std::expected<rk::source::Bytes, rk::source::IoError> read(std::uint64_t i) const override {
    note();
    return files_->read(i);
  }
  std::expected<rk::source::Bytes, rk::source::IoError> read_head(
      std::uint64_t i, std::uint64_t max) const override {
    note();
    return files_->read_head(i, max);
  }
  std::optional<std::uint64_t> item_size(std::uint64_t i) const override {
    return files_->item_size(i);
  }
  bool read_on_maker() const { return read_on_maker_; }

 private:
  void note() const {
    if (std::this_thread::get_id() == maker_) read_on_maker_ = true;
  }
  rk::source::SourceHandle files_;
  std::thread::id maker_ = std::this_thread::get_id();
  mutable std::atomic<bool> read_on_maker_{false};
};

// A folder launch: the first batch of the listing is looked at while the window is made, its
// start item decoded on a thread of its own into the window's box, and the bootstrap shows that
// answer without decoding on the main thread. Another box, or another start, is decoded again.
TEST_F(PngFolder, TheLaunchListingsFirstPictureIsDecodedWhileTheWindowIsMade) {
  struct Case {
    const char* name;
    rk::decode::ImageSize launch_box;
    std::optional<rk::cli::StartAt> start_at;
    std::uint64_t shown;
    bool decoded_again;
    bool first_frame_showed_it = false;  // the window's first frame looked at the answer first
  };
  const Case cases[] = {
      {"the window's box", {1920, 1080}, std::nullopt, 2, false},
      {"the window's first frame showed it", {1920, 1080}, std::nullopt, 2, false, true},
      {"a start file named at launch", {1920, 1080}, rk::cli::StartAtName{"04.png"}, 4, false},
      {"the window came out another size", {1280, 800}, std::nullopt, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreRig rig(rk::source::empty_start_source());
    AppCore& core = rig.core;
    core.overrides.start_at = c.start_at;
    auto [sender, receiver] = rk::platform::Channel<rk::source::ScanBatch>::unbounded();
    const std::uint64_t scan_id = core.listing_job.next_scan_id();
    core.listing_job.begin(scan_id, std::move(receiver),
                           std::make_shared<rk::source::ScanProgress>(), "pics", core.frame_time);
    core.launch_listing = true;
    rk::source::OpenedSource batch = opened(2);
    auto files = std::make_shared<ReadThreads>(batch.source);
    batch.source = files;
    sender.send(rk::source::ScanBatch{scan_id, std::move(batch)});

    core.start_launch_decode(c.launch_box, std::chrono::seconds(30));
    ASSERT_TRUE(core.launch_decode.started());
    if (c.first_frame_showed_it) {
      const LaunchDecodeAnswer* answer =
          core.launch_decode.peek(std::chrono::steady_clock::now() + std::chrono::seconds(30));
      ASSERT_NE(answer, nullptr);
      ASSERT_TRUE(answer->image.has_value());
      EXPECT_EQ(answer->image->width, 1920u);
    }
    rig.open_window(1920, 1080);
    core.shell_requests.clear();
    core.poll_scan();

    EXPECT_EQ(core.displayed, c.shown);
    // Shown from the ring as the item's resident Fit.
    EXPECT_FALSE(rig.host->last(RenderOp::UploadImage).has_value());
    const auto upload = rig.host->last_slot_upload();
    ASSERT_TRUE(upload.has_value());
    EXPECT_EQ(upload->identity.item, c.shown);
    EXPECT_EQ(upload->identity.rep, FitMode::Fit);
    EXPECT_EQ(upload->width, 1920u);
    EXPECT_EQ(upload->height, 1080u);
    EXPECT_EQ(rig.host->presented(), core.ring.lookup(c.shown, FitMode::Fit));
    const std::string title = fmt::format("{:02}.png ({}/30)", c.shown, c.shown + 1);
    EXPECT_EQ(testing::titles(core.shell_requests), std::vector<std::string>{title});
    EXPECT_EQ(files->read_on_maker(), c.decoded_again);
    // Over once a picture is shown: a second load decodes as before.
    EXPECT_FALSE(
        core.launch_decode.take(*files->item_path(c.shown), rk::decode::ImageSize{1920, 1080}));
  }
}

// The launch's first picture becomes the current item's resident Fit: shown from its slot,
// never decoded again by the pool, and kept by the first resize's stash; a damaged one says so
// once and is not tried again. An explicit list's is decoded before the ring exists and handed
// to it with the window; a folder's comes from the launch decode when the listing's bootstrap
// installs it, whose prefetch leaves that Fit out.
TEST_F(PngFolder, TheLaunchPictureIsTheRingsFitAndIsNotDecodedAgain) {
  struct Case {
    bool folder;
    std::uint64_t start;
    bool damaged;
  };
  set_decode_timing_enabled(true);
  for (const Case c :
       {Case{false, 2, false}, Case{false, 5, true}, Case{true, 2, false}, Case{true, 5, true}}) {
    SCOPED_TRACE(fmt::format("{} from {}", c.folder ? "folder" : "list", c.start));
    const std::size_t decodes_before = pool_fit_decodes(fmt::format("{:02}.png", c.start));
    if (c.folder) {
      CoreRig rig(rk::source::empty_start_source(), testing::real_decode_pool(1));
      AppCore& core = rig.core;
      auto [sender, receiver] = rk::platform::Channel<rk::source::ScanBatch>::unbounded();
      const std::uint64_t scan_id = core.listing_job.next_scan_id();
      core.listing_job.begin(scan_id, std::move(receiver),
                             std::make_shared<rk::source::ScanProgress>(), "pics", core.frame_time);
      core.launch_listing = true;
      sender.send(rk::source::ScanBatch{scan_id, opened(c.start)});
      core.start_launch_decode(rk::decode::ImageSize{1920, 1080}, std::chrono::seconds(30));
      rig.open_window(1920, 1080);
      core.poll_scan();
      expect_first_picture_kept(rig, c.start, c.damaged, decodes_before);
      continue;
    }
    CoreRig rig(opened(c.start), testing::real_decode_pool(1));
    AppCore& core = rig.core;
    core.window_size = {1920, 1080};
    core.fit_viewport = Viewport{1920, 1080};
    StartupImage first = core.load_startup_image();
    ASSERT_EQ(first.decoded, !c.damaged);
    // As the shell makes the window: the renderer, the ring, the picture, the prefetch.
    auto recording = std::make_unique<testing::RecordingRenderHost>();
    rig.host = recording.get();
    core.render_host = std::move(recording);
    core.displayed = core.target = core.playlist.current;
    core.rebuild_ring(false);
    core.adopt_startup_image(std::move(first));
    core.refresh_prefetch();
    expect_first_picture_kept(rig, c.start, c.damaged, decodes_before);
  }
  set_decode_timing_enabled(false);
}

TEST(ZipOfJpegs, TheFirstItemShowsAsAPreviewAndThenSharp) {
  testing::TestFolder dir;
  for (int i = 0; i < 10; ++i) {
    testing::write_bytes(dir / ("img" + std::to_string(i) + ".jpg"),
                         testing::jpeg_with_exif_thumbnail(2400, 1350, 160, 90));
  }
  const auto archive = dir / "photos.zip";
  ASSERT_TRUE(testing::run_quietly("cd " + testing::shell_quote(dir.path()) +
                                   " && zip -q -0 photos.zip img*.jpg"));
  rk::source::ArchiveProgress progress;
  auto opened =
      rk::archive::open_archive(archive, rk::source::ArchiveKind::Zip, std::nullopt, progress);
  ASSERT_TRUE(opened.has_value());
  ASSERT_EQ(opened->source->len(), 10u);

  CoreRig rig(std::move(*opened), testing::real_decode_pool(1));
  rig.open_window();
  auto& core = rig.core;
  rig.pump_until([&] { return core.displayed == 0u && core.is_shown(0); });
  // The first picture on screen is the embedded thumbnail, kept waiting for its sharp image.
  const auto first_upload = std::ranges::find_if(rig.host->calls(), [](const RenderCall& c) {
    return (c.op == RenderOp::UploadSlot || c.op == RenderOp::UploadSlotStep) &&
           c.identity.item == 0 && c.identity.rep == FitMode::Fit;
  });
  ASSERT_NE(first_upload, rig.host->calls().end());
  EXPECT_EQ(first_upload->width, 160u);
  EXPECT_TRUE(core.preview_resident.contains(0));
  EXPECT_EQ(testing::titles(core.shell_requests).front(), "img0.jpg (1/10)");
  const std::size_t slot = first_upload->slot;

  rig.pump_until([&] { return !core.preview_resident.contains(0); });
  const auto uploads = rig.host->slot_uploads();
  const auto upgrade = std::ranges::find_if(uploads, [&](const RenderCall& c) {
    return c.identity.item == 0 && c.identity.rep == FitMode::Fit && c.width == 1920;
  });
  ASSERT_NE(upgrade, uploads.end());
  EXPECT_EQ(upgrade->slot, slot);  // over the preview, in the same slot
  EXPECT_EQ(upgrade->height, 1080u);
  EXPECT_EQ(rig.host->presented(), slot);
  EXPECT_EQ(rig.host->last(RenderOp::PresentSlot)->slot, slot);
  EXPECT_FALSE(core.sharpen_started.contains(0));
}

// Vector pictures of a few bytes declaring a million pixels a side, or a viewBox of 1e9, viewed
// in Fit through the real decode pool with the thumbnails panel open: every picture the pool
// answers is drawn at the box it was asked for, the window's or the strip's, never at a size the
// document declares.
TEST(HostileVectorPictures, FitAndTheThumbnailsDrawOnlyTheirBox) {
  testing::TestFolder dir;
  const std::vector<std::filesystem::path> files = {dir / "a.svg", dir / "b.svg"};
  testing::write_file(files[0],
                      "<svg xmlns='http://www.w3.org/2000/svg' width='1000000' height='1000000'>"
                      "<rect width='100%' height='100%' fill='#3060c0'/></svg>");
  testing::write_file(files[1],
                      "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1e9 1e9'>"
                      "<rect width='1e9' height='1e9' fill='#c06030'/></svg>");
  CoreRig rig(testing::opened_paths(files, dir.path()), testing::real_decode_pool(1));
  auto& core = rig.core;
  core.thumbs.open = true;
  core.left_panel_on = true;
  core.left_panel_tab = kLeftPanelThumbnails;
  rig.open_window(1280, 800);

  std::set<std::uint64_t> thumbnails;
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (thumbnails.size() < files.size() || !core.is_shown(0)) {
    if (core.pending_results.empty()) {
      auto result = core.pool->results().recv_until(deadline);
      ASSERT_TRUE(result.has_value()) << "the decode pool did not deliver in time";
      ASSERT_TRUE(result->image) << result->image.error().text();
      const std::uint32_t box = result->kind == DecodeKind::Thumbnail ? kStripThumbBox : 800;
      EXPECT_LE(result->image->width, box) << "item " << result->item;
      EXPECT_LE(result->image->height, box) << "item " << result->item;
      if (result->kind == DecodeKind::Thumbnail) thumbnails.insert(result->item);
      core.pending_results.push_back(std::move(*result));
    }
    core.tick();
  }
  for (const auto& call : calls_of(*rig.host, RenderOp::UploadSlot)) {
    EXPECT_LE(call.width, 1280u);
    EXPECT_LE(call.height, 800u);
  }
}

}  // namespace
}  // namespace rk::app
