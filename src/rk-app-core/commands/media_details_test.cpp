// The media details cache in the core and the Details page: a real FFmpeg movie probed on its
// thread and polled by the frame tick, stale answers dropped, a JPEG with EXIF written by
// exiftool and decoded by the real pool, a zip member's location, a nested archive, a file that
// cannot be shown; and the audio track commands over a catalogue with their toasts.

#include "rk-app-core/commands/media_details.h"

#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/engine/test_jpegs.h"
#include "rk-app-core/playback/media_details_test_support.h"
#include "rk-archive/archive_open.h"
#include "rk-decode/exif_test_fixtures.h"
#include "rk-decode/jpeg_test_fixtures.h"
#include "rk-hud/format_thousands.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using rk::media::MediaTracks;
using rk::media::TrackInfo;
namespace fs = std::filesystem;

// Ticks until the running probe has answered (or a minute has passed).
void tick_until_probed(AppCore& core) {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (core.media_probe_job && std::chrono::steady_clock::now() < deadline) {
    core.tick();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(core.media_probe_job) << "the probe did not answer";
}

// Opens the rig's window, waits until its first item is on screen and its details are read.
void read_details_of_first(testing::CoreRig& rig) {
  rig.open_window();
  rig.pump_until([&] { return rig.core.is_shown(0); });
  rig.core.request_media_details(0);
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(rig.core));
}

bool has_refresh_overlay(const AppCore& core) {
  return std::ranges::any_of(core.shell_requests, [](const ShellRequest& r) {
    return std::holds_alternative<shell::RefreshOverlay>(r);
  });
}

TEST(MediaDetailsPage, VideoProbedOnItsThreadThenShown) {
  testing::TestFolder dir;
  const fs::path movie = testing::movie_with_sidecars(dir / "films");
  testing::CommandRig rig(testing::opened_paths({movie}, dir / "films"));
  AppCore& core = rig.core;
  rig.show(0, 320, 240);  // its poster
  core.run_action(Action::FullExif);
  ASSERT_EQ(core.inspector_page, kInspectorDetails);
  core.tick();  // the open Details page asks for the entry
  ASSERT_TRUE(core.media_details.contains(0));
  EXPECT_EQ(core.media_details.at(0).probe_state, ProbeState::Pending);
  EXPECT_EQ(core.media_probe_seq, 1u);
  const auto reading = testing::row_texts(core.details_panel_rows());
  EXPECT_EQ(reading, (std::vector<std::string>{"# Movie.mkv", (dir / "films").string(),
                                               "Dimensions: 320 × 240", "Codec: PNG",
                                               "Reading video details…"}));

  core.shell_requests.clear();
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  EXPECT_TRUE(has_refresh_overlay(core));
  const auto rows = testing::row_texts(core.details_panel_rows());
  ASSERT_GE(rows.size(), 8u);
  EXPECT_EQ(rows[4], "File Size: " + rk::hud::format_thousands(fs::file_size(movie)) + " bytes");
  EXPECT_GT(fs::file_size(movie), 1000u);
  EXPECT_NE(rows[4].find(','), std::string::npos);  // thousands separated
  EXPECT_EQ(
      std::vector<std::string>(rows.begin() + 5, rows.begin() + 8),
      (std::vector<std::string>{"Duration: 0:02", "Video codec: H.264", "Frame rate: 25.00 fps"}));
  EXPECT_EQ(rows[8], "# Audio");
  EXPECT_EQ(rows.back(), "Track 5: SubRip · External");

  // The entry is made once: asking again starts nothing.
  core.request_media_details(0);
  EXPECT_EQ(core.media_probe_seq, 1u);
  EXPECT_FALSE(core.media_probe_job);
}

TEST(MediaDetailsPage, StaleAnswersAreDropped) {
  testing::TestFolder dir;
  const fs::path movie = testing::movie_with_sidecars(dir.path());
  const fs::path other = dir / "Other.mkv";
  fs::copy_file(movie, other);
  testing::CoreRig rig(testing::opened_paths({movie, other}, dir.path()));
  AppCore& core = rig.core;

  // Two videos in quick succession: only the second is probed, and the first's placeholder goes
  // with its probe, so it is probed when it is asked for again.
  core.request_media_details(0);
  core.request_media_details(1);
  EXPECT_FALSE(core.media_details.contains(0));
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  EXPECT_FALSE(core.media_details.contains(0));
  EXPECT_EQ(core.media_details.at(1).probe_state, ProbeState::Done);
  core.displayed = 0;

  // An answer started under an older list generation, or for an index now naming another file.
  const std::pair<std::uint64_t, std::string> stale[] = {{core.deck - 1, "Movie.mkv"},
                                                         {core.deck, "Renamed.mkv"}};
  for (const auto& [deck, name] : stale) {
    core.media_details.erase(0);
    core.media_probe_job = spawn_media_probe(core.source, 0, deck, 99, name);
    ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
    EXPECT_FALSE(core.media_details.contains(0)) << name;
  }

  // A probe thread that ends without answering leaves the entry Lost.
  core.media_details[0].probe_state = ProbeState::Pending;
  auto [sender, receiver] = rk::platform::Channel<MediaDetails>::unbounded();
  core.media_probe_job = PendingProbe{std::move(receiver), "Movie.mkv", core.deck, 0, false};
  sender.reset();
  core.poll_media_details();
  EXPECT_EQ(core.media_details.at(0).probe_state, ProbeState::Lost);
  EXPECT_EQ(testing::row_texts(core.details_panel_rows()).back(), "File Size: 0 bytes");

  // A new list empties the map and raises the generation.
  const std::uint64_t deck = core.deck;
  core.clear_item_list();
  EXPECT_TRUE(core.media_details.empty());
  EXPECT_EQ(core.deck, deck + 1);
}

// Two videos read from memory, as an archive's members are. Reading the first waits until the
// test opens the gate, so its probe is still running when the user moves on.
class GatedVideos final : public rk::source::ItemSource {
 public:
  explicit GatedVideos(rk::source::Bytes movie) : movie_(std::move(movie)) {}
  ~GatedVideos() override { open_gate(); }

  std::uint64_t len() const override { return 2; }
  std::string_view item_name(std::uint64_t index) const override {
    return index == 0 ? "first.mkv" : "second.mkv";
  }
  std::expected<rk::source::Bytes, rk::source::IoError> read(std::uint64_t index) const override {
    if (index == 0) gate_.wait();
    return movie_;
  }
  std::optional<std::uint64_t> item_size(std::uint64_t) const override { return movie_.size(); }

  void open_gate() {
    if (!std::exchange(opened_, true)) open_.set_value();
  }

 private:
  rk::source::Bytes movie_;
  std::promise<void> open_;
  std::shared_future<void> gate_ = open_.get_future().share();
  bool opened_ = false;
};

// P on a video, Space, P on the next, Backspace: the first video's probe was replaced while it
// ran, and its Details page must not wait for it for ever.
TEST(MediaDetailsPage, AVideoWhoseProbeWasReplacedIsProbedAgainWhenShownAgain) {
  const fs::path clip = testing::movie_clip();
  auto videos = std::make_shared<GatedVideos>(rk::decode::testing::file_bytes(clip));
  testing::CommandRig rig(testing::opened_items(videos));
  AppCore& core = rig.core;
  rig.show(0, 320, 240);
  core.run_action(Action::FullExif);
  core.tick();
  ASSERT_TRUE(core.media_probe_job);
  EXPECT_EQ(core.media_probe_job->item, 0u);

  core.run_action(Action::Next);
  rig.land(1, 320, 240);
  ASSERT_TRUE(core.is_shown(1));
  core.tick();  // the second video's probe replaces the first's
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  EXPECT_EQ(core.media_details.at(1).probe_state, ProbeState::Done);

  core.run_action(Action::Prev);
  rig.land(0, 320, 240);
  ASSERT_TRUE(core.is_shown(0));
  core.tick();
  ASSERT_TRUE(core.media_probe_job) << "the first video is probed again";
  EXPECT_EQ(testing::row_texts(core.details_panel_rows()).back(), "Reading video details…");
  videos->open_gate();
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  ASSERT_EQ(core.media_details.at(0).probe_state, ProbeState::Done);
  const auto rows = testing::row_texts(core.details_panel_rows());
  EXPECT_NE(std::ranges::find(rows, "Duration: 0:02"), rows.end());
  EXPECT_TRUE(core.media_details.at(0).tracks.has_value());
}

// A video inside an archive whose reader throws instead of answering.
class ThrowingVideo final : public rk::source::ItemSource {
 public:
  std::uint64_t len() const override { return 1; }
  std::string_view item_name(std::uint64_t) const override { return "clip.mkv"; }
  std::expected<rk::source::Bytes, rk::source::IoError> read(std::uint64_t) const override {
    throw std::runtime_error("the reader broke");
  }
  std::optional<std::uint64_t> item_size(std::uint64_t) const override { return std::nullopt; }
};

// An exception in the probe ends its thread only: the viewer goes on, the entry reads as lost
// and one line says what happened.
TEST(MediaDetailsPage, AProbeThatThrowsEndsAloneAndItsEntryIsLost) {
  testing::CommandRig rig(testing::opened_items(std::make_shared<ThrowingVideo>()));
  AppCore& core = rig.core;
  rig.show(0, 320, 240);
  core.run_action(Action::FullExif);
  ::testing::internal::CaptureStderr();
  core.tick();
  ASSERT_TRUE(core.media_probe_job);
  tick_until_probed(core);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(core.media_details.contains(0));
  EXPECT_EQ(core.media_details.at(0).probe_state, ProbeState::Lost);
  EXPECT_EQ(testing::row_texts(core.details_panel_rows()).back(), "File Size: 0 bytes");
  EXPECT_NE(err.find("thread rk-media-probe stopped by an exception: the reader broke\n"),
            std::string::npos)
      << err;
}

// The open Details page has the shown image's EXIF read once, so never for an image that is not
// on screen, behind hidden panels, or passed by a held Next.
TEST(MediaDetailsPage, TheOpenPageReadsOnlyTheImageOnScreen) {
  auto items = testing::named_items(40);
  testing::CommandRig rig(testing::opened_items(items));
  AppCore& core = rig.core;
  rig.show(0);
  core.run_action(Action::FullExif);
  testing::tick_at(core, core.frame_time);
  EXPECT_TRUE(core.media_details.contains(0)) << "the shown image";
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  EXPECT_EQ(items->whole_reads, 1);

  core.run_action(Action::TogglePanels);
  ASSERT_TRUE(core.panels_hidden);
  rig.show(1);
  testing::tick_at(core, core.frame_time);
  EXPECT_FALSE(core.media_details.contains(1)) << "the panels are hidden";
  core.run_action(Action::TogglePanels);
  testing::tick_at(core, core.frame_time);
  EXPECT_TRUE(core.media_details.contains(1)) << "the panels are back";
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));

  rig.go_to(2);  // its picture not landed yet
  testing::tick_at(core, core.frame_time);
  EXPECT_FALSE(core.media_details.contains(2)) << "not on screen";

  // Next held for 2 s: each item is shown before the next step, none of them read.
  rig.land(2);
  const Instant pressed = core.frame_time + std::chrono::seconds(1);
  core.frame_time = pressed;
  core.handle_event(event::KeyDown{.key = KeyCode::Space});
  const int reads_at_press = items->whole_reads;
  for (Instant now = pressed + testing::kSixtyHertz; now <= pressed + 2s;
       now += testing::kSixtyHertz) {
    if (core.target && !core.is_shown(*core.target)) rig.land(*core.target);
    testing::tick_at(core, now);
  }
  const std::uint64_t last = *core.displayed;
  ASSERT_GE(last, 10u) << "the held key stepped on";
  for (std::uint64_t item = 4; item < last; ++item) {
    EXPECT_FALSE(core.media_details.contains(item)) << item;
  }
  EXPECT_LE(items->whole_reads, reads_at_press + 1) << "at most the item the press showed";
  core.handle_event(event::KeyUp{.key = KeyCode::Space});
  if (!core.is_shown(*core.target)) rig.land(*core.target);
  testing::tick_at(core, core.frame_time + testing::kSixtyHertz);
  EXPECT_TRUE(core.media_details.contains(*core.displayed)) << "released: the item on screen";
}

// Browsing a large folder with the page open: the cache keeps the 4,096 items nearest the one
// on screen once it holds more than 5,120.
TEST(MediaDetailsPage, TheCacheKeepsTheItemsNearestTheOneOnScreen) {
  testing::CommandRig rig(10);
  AppCore& core = rig.core;
  rig.show(0);
  for (std::uint64_t item = 0; item < 5120; ++item) core.media_details[item] = MediaDetails{};
  testing::tick_at(core, core.frame_time);
  EXPECT_EQ(core.media_details.size(), 5120u) << "5,120 entries are kept whole";
  core.media_details[5120] = MediaDetails{};
  testing::tick_at(core, core.frame_time);
  EXPECT_EQ(core.media_details.size(), 4096u);
  EXPECT_TRUE(core.media_details.contains(4095));
  EXPECT_FALSE(core.media_details.contains(4096));
}

// The last details copy handed to the shell, or null.
const shell::TextCopy* details_copy(const AppCore& core) {
  for (auto it = core.shell_requests.rbegin(); it != core.shell_requests.rend(); ++it) {
    if (const auto* copy = std::get_if<shell::CopyToClipboard>(&*it)) {
      return std::get_if<shell::TextCopy>(&copy->payload);
    }
  }
  return nullptr;
}

// A details copy asked while the video's probe runs waits for its answer and then happens by
// itself; after moving to another item the waiting copy is dropped.
TEST(MediaDetailsCopy, WaitsForTheProbeAndIsDroppedWhenTheItemChanged) {
  testing::TestFolder dir;
  const fs::path movie = testing::movie_with_sidecars(dir.path());
  const fs::path other = dir / "Other.mkv";
  fs::copy_file(movie, other);
  testing::CommandRig rig(testing::opened_paths({movie, other}, dir.path()));
  AppCore& core = rig.core;
  core.displayed = 0;
  core.run_action(Action::CopyImageDetails);
  ASSERT_TRUE(core.toast);
  EXPECT_EQ(core.toast->text, "Reading video details…");
  EXPECT_EQ(details_copy(core), nullptr);
  ASSERT_TRUE(core.media_probe_job);
  EXPECT_TRUE(core.media_probe_job->copy_requested);
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  const auto* copy = details_copy(core);
  ASSERT_NE(copy, nullptr) << "the copy did not complete with the answer";
  EXPECT_EQ(copy->toast, "Copied details");
  const std::string size = rk::hud::format_thousands(fs::file_size(movie));
  EXPECT_TRUE(copy->text.starts_with("Movie.mkv\nFile Size: " + size +
                                     " bytes\nDuration: 0:02\nVideo codec: H.264\n"
                                     "Frame rate: 25.00 fps\nAudio\nTrack 1: "))
      << copy->text;
  EXPECT_NE(copy->text.find("\nSubtitles\n"), std::string::npos) << copy->text;
  EXPECT_TRUE(copy->text.ends_with("Track 5: SubRip · External")) << copy->text;

  // Asked again: the entry is there, the copy happens at once.
  core.shell_requests.clear();
  core.run_action(Action::CopyImageDetails);
  EXPECT_NE(details_copy(core), nullptr);

  // The other video: the copy waits, the user moves on, the answer comes without a copy.
  core.shell_requests.clear();
  core.displayed = 1;
  core.run_action(Action::CopyImageDetails);
  EXPECT_EQ(core.toast->text, "Reading video details…");
  core.displayed = 0;
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  EXPECT_EQ(core.media_details.at(1).probe_state, ProbeState::Done);
  EXPECT_EQ(details_copy(core), nullptr);
}

// The Dolby Vision profile 5 warning: once per item when its probe says so; another profile
// or plain HEVC says nothing.
TEST(MediaDetailsPage, DolbyVisionProfile5WarnsOncePerItem) {
  namespace mt = rk::media::testing;
  const auto p5 = mt::dolby_vision_clip(5);
  const auto p8 = mt::dolby_vision_clip(8);
  ASSERT_TRUE(p5 && p8) << "ffmpeg made no HEVC clip";
  testing::TestFolder dir;
  fs::copy_file(*p5, dir / "a-profile5.mp4");
  fs::copy_file(*p8, dir / "b-profile8.mp4");
  testing::CommandRig rig(
      testing::opened_paths({dir / "a-profile5.mp4", dir / "b-profile8.mp4"}, dir.path()));
  AppCore& core = rig.core;
  core.request_media_details(0);
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  EXPECT_TRUE(core.media_details.at(0).dolby_vision_p5);
  ASSERT_TRUE(core.toast);
  EXPECT_EQ(core.toast->text, "Dolby Vision profile 5: colors may look wrong");

  // A second answer for the same item (its entry made again) does not warn again.
  core.toast.reset();
  core.media_details.erase(0);
  core.request_media_details(0);
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  EXPECT_TRUE(core.media_details.at(0).dolby_vision_p5);
  EXPECT_FALSE(core.toast);

  core.request_media_details(1);
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  EXPECT_FALSE(core.media_details.at(1).dolby_vision_p5);
  EXPECT_FALSE(core.toast);

  // A new list: the item warns again.
  core.clear_item_list();
  EXPECT_TRUE(core.dolby_vision_warned.empty());
}

TEST(MediaDetailsPage, JpegWithExifDecodedByThePool) {
  testing::TestFolder dir;
  const fs::path photo = dir / "photo.jpg";
  testing::write_bytes(photo, testing::plain_jpeg(640, 480));
  const std::string description(80, 'd');
  ASSERT_TRUE(testing::run_quietly(
      "exiftool -overwrite_original -Make=Lumora '-Model=Test Camera' -ImageDescription=" +
      description + " " + testing::shell_quote(photo)));
  testing::CoreRig rig(testing::opened_paths({photo}, dir.path()), testing::real_decode_pool(1));
  ASSERT_NO_FATAL_FAILURE(read_details_of_first(rig));
  AppCore& core = rig.core;
  const auto rows = testing::row_texts(core.details_panel_rows());
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 5),
            (std::vector<std::string>{
                "# photo.jpg", dir.path().string(), "Dimensions: 640 × 480", "Codec: JPEG",
                "File Size: " + rk::hud::format_thousands(fs::file_size(photo)) + " bytes"}));
  EXPECT_NE(std::ranges::find(rows, "Make: Lumora"), rows.end());
  EXPECT_NE(std::ranges::find(rows, "Model: Test Camera"), rows.end());
  // 80 characters are cut to 72 and the ellipsis.
  EXPECT_NE(std::ranges::find(rows, "ImageDescription: " + std::string(72, 'd') + "…"), rows.end());
  EXPECT_FALSE(core.media_details.at(0).tracks);
}

// A UserComment as ExifTool writes it (UNICODE in the EXIF block's byte order, or ASCII): the
// Details page shows the text alone, without the declared character set.
TEST(MediaDetailsPage, AUserCommentShowsItsTextAlone) {
  const struct {
    const char* options;
    std::string comment;
  } files[] = {
      {"", "\u00DCn\u00EFc\u00F6d\u00E9 \u2713"},  // UNICODE; ExifTool's order is big-endian
      {"-ExifByteOrder=II", "\u00DCn\u00EFc\u00F6d\u00E9 \u2713"},
      {"", "plain words"},  // ASCII
  };
  for (const auto& f : files) {
    SCOPED_TRACE(std::string(f.options) + " " + f.comment);
    testing::TestFolder dir;
    const fs::path photo = dir / "photo.jpg";
    testing::write_bytes(photo, testing::plain_jpeg(64, 48));
    ASSERT_TRUE(testing::run_quietly("exiftool -overwrite_original " + std::string(f.options) +
                                     " " + testing::shell_quote("-UserComment=" + f.comment) +
                                     " " + testing::shell_quote(photo)));
    testing::CoreRig rig(testing::opened_paths({photo}, dir.path()), testing::real_decode_pool(1));
    ASSERT_NO_FATAL_FAILURE(read_details_of_first(rig));
    const auto rows = testing::row_texts(rig.core.details_panel_rows());
    const auto comment = std::ranges::find_if(
        rows, [](const std::string& row) { return row.starts_with("UserComment: "); });
    ASSERT_NE(comment, rows.end());
    EXPECT_EQ(*comment, "UserComment: " + f.comment);
  }
}

TEST(MediaDetailsPage, ZipMemberNestedArchiveAndAFileThatCannotBeShown) {
  testing::TestFolder dir;
  fs::create_directories(dir / "photos" / "2023");
  testing::write_bytes(dir / "photos" / "2023" / "a.jpg", testing::plain_jpeg(64, 48));
  ASSERT_TRUE(testing::run_quietly("cd " + testing::shell_quote(dir.path()) +
                                   " && zip -q -0 y.zip photos/2023/a.jpg"));
  rk::source::ArchiveProgress progress;
  auto opened = rk::archive::open_archive(dir / "y.zip", rk::source::ArchiveKind::Zip, std::nullopt,
                                          progress);
  ASSERT_TRUE(opened);
  testing::CoreRig member(std::move(*opened));
  member.core.displayed = 0;
  member.core.request_media_details(0);
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(member.core));
  const auto rows = testing::row_texts(member.core.details_panel_rows());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "# a.jpg");
  EXPECT_EQ(rows[1], (dir / "y.zip").string() + " › photos/2023");
  EXPECT_EQ(rows[2],
            "File Size: " + rk::hud::format_thousands(fs::file_size(dir / "photos/2023/a.jpg")) +
                " bytes");

  // The zip file itself listed as an item, and bytes that are no picture.
  testing::write_bytes(dir / "broken.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F'});
  testing::CoreRig folder(testing::opened_paths({dir / "y.zip", dir / "broken.jpg"}, dir.path()),
                          testing::real_decode_pool(1));
  folder.open_window();
  AppCore& core = folder.core;
  core.displayed = 0;
  core.request_media_details(0);
  EXPECT_EQ(testing::row_texts(core.details_panel_rows()),
            (std::vector<std::string>{
                "# y.zip", dir.path().string(),
                "File Size: " + rk::hud::format_thousands(fs::file_size(dir / "y.zip")) + " bytes",
                "Format: ZIP archive"}));
  folder.go_to(1);
  folder.pump_until([&] { return core.failed_items.contains(1); });
  core.displayed = 1;
  const auto broken = testing::row_texts(core.details_panel_rows());
  ASSERT_GE(broken.size(), 3u);
  EXPECT_EQ(broken[2], "Error: can't display this image (" + core.failure_texts.at(1) + ")");
}

// A zip member in a method no reader here decodes (Deflate64, which Windows' compressed folders
// write for large files) shows its name card with the reason on the Details page and in a toast.
TEST(MediaDetailsPage, AZipMemberInAMethodNotSupportedSaysWhy) {
  testing::TestFolder dir;
  testing::write_bytes(dir / "a.jpg", testing::plain_jpeg(640, 480));
  ASSERT_TRUE(testing::run_quietly("cd " + testing::shell_quote(dir.path()) +
                                   " && 7zz a -bd -tzip -mm=Deflate64 y.zip a.jpg && 7zz l -slt "
                                   "y.zip | grep -q 'Method = Deflate64'"));
  rk::source::ArchiveProgress progress;
  auto opened = rk::archive::open_archive(dir / "y.zip", rk::source::ArchiveKind::Zip, std::nullopt,
                                          progress);
  ASSERT_TRUE(opened);
  testing::CoreRig rig(std::move(*opened), testing::real_decode_pool(1));
  AppCore& core = rig.core;
  core.hud_fonts = testing::pinned_hud_fonts();
  rig.open_window();
  rig.pump_until([&] { return core.failed_items.contains(0) && core.is_shown(0); });
  const std::string reason = "this entry is compressed with Deflate64, which is not supported";
  const auto rows = testing::row_texts(core.details_panel_rows());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2], "Error: can't display this image (read error: " + reason + ")");
  ASSERT_TRUE(core.toast);
  EXPECT_EQ(core.toast->text, reason);
}

// A few hundred bytes declaring 16384 x 16384 whose scan data is cut short, viewed through the
// real decode pool: the Fit view shows it decoded into the window, never at the declared size,
// with the note of its damage; the Original view, which would hold 1 GiB, tells the decoding
// limit's refusal.
TEST(MediaDetailsPage, AJpegDeclaringMoreThanItHoldsShowsItsDamageOrTheLimit) {
  testing::TestFolder dir;
  const fs::path photo = dir / "cut.jpg";
  testing::write_bytes(photo, rk::decode::testing::cut_short_jpeg_declaring(16384, 16384));
  const std::vector<std::string> head = {"# cut.jpg", dir.path().string()};
  auto rows_of = [&](AppCore& core) {
    core.request_media_details(0);
    // The image is read on a thread of its own; the tick takes its answer.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (core.media_probe_job && std::chrono::steady_clock::now() < deadline) {
      core.tick();
      std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(core.media_probe_job) << "the read did not answer";
    auto rows = testing::row_texts(core.details_panel_rows());
    if (!rows.empty()) rows.pop_back();  // the file size
    return rows;
  };

  testing::CoreRig fit(testing::opened_paths({photo}, dir.path()), testing::real_decode_pool(1));
  fit.open_window();
  fit.pump_until([&] { return fit.core.is_shown(0); });
  const auto uploads = fit.host->slot_uploads();
  ASSERT_FALSE(uploads.empty());
  for (const auto& call : uploads) {
    EXPECT_EQ(call.width, call.height);
    EXPECT_LE(call.height, 1080u);
  }
  auto shown = head;
  shown.insert(shown.end(), {"Dimensions: 16384 × 16384", "Codec: JPEG",
                             "Recovered: damaged file (Premature end of JPEG file)"});
  EXPECT_EQ(rows_of(fit.core), shown);

  testing::CoreRig original(testing::opened_paths({photo}, dir.path()),
                            testing::real_decode_pool(1));
  original.core.view.scale_mode = ViewScaleMode::Original;
  original.open_window();
  original.pump_until([&] { return original.core.failed_items.contains(0); });
  for (const auto& call : original.host->slot_uploads()) {
    EXPECT_LE(call.height, 1080u) << "only the Fit picture kept for later";
  }
  auto refused = head;
  refused.push_back(
      "Error: can't display this image (image of 16384x16384 pixels exceeds the decoding memory "
      "limit of 512 MiB)");
  EXPECT_EQ(rows_of(original.core), refused);
}

// A real photo whose reading waits at a gate until the test opens it, as a large file, or one on
// slow storage, keeps its reader waiting. A read on the thread that made it (the core's main
// thread here) is let through and counted instead, so that it shows in the test rather than
// waiting for itself.
class GatedPhoto final : public rk::source::ItemSource {
 public:
  explicit GatedPhoto(fs::path file) : file_(std::move(file)) {}
  ~GatedPhoto() override { open_gate(); }

  std::uint64_t len() const override { return 1; }
  std::string_view item_name(std::uint64_t) const override { return "photo.jpg"; }
  std::optional<fs::path> item_path(std::uint64_t) const override { return file_; }
  std::expected<rk::source::Bytes, rk::source::IoError> read(std::uint64_t) const override {
    if (std::this_thread::get_id() == maker_) {
      ++main_thread_reads;
    } else {
      gate_.wait();
    }
    return rk::decode::testing::file_bytes(file_);
  }
  std::optional<std::uint64_t> item_size(std::uint64_t) const override {
    return fs::file_size(file_);
  }

  void open_gate() {
    if (!std::exchange(opened_, true)) open_.set_value();
  }

  mutable std::atomic<int> main_thread_reads{0};

 private:
  fs::path file_;
  std::thread::id maker_ = std::this_thread::get_id();
  std::promise<void> open_;
  std::shared_future<void> gate_ = open_.get_future().share();
  bool opened_ = false;
};

// The open Details page does not read the shown image on the main thread: the tick starts its
// read and goes on, the page shows what the display knows meanwhile and a details copy waits
// silently; the answer fills the page, asks the overlay for a pass and completes the copy.
TEST(MediaDetailsPage, TheShownImageIsReadOffTheMainThreadAndThePageFollowsTheAnswer) {
  testing::TestFolder dir;
  const fs::path file = dir / "photo.jpg";
  testing::write_bytes(file, testing::plain_jpeg(640, 480));
  ASSERT_TRUE(testing::run_quietly("exiftool -overwrite_original -Make=Lumora " +
                                   testing::shell_quote(file)));
  auto photo = std::make_shared<GatedPhoto>(file);
  testing::CommandRig rig(testing::opened_items(photo));
  AppCore& core = rig.core;
  rig.show(0, 640, 480);
  core.run_action(Action::FullExif);
  core.tick();  // the open Details page asks for the entry
  EXPECT_EQ(photo->main_thread_reads, 0) << "the page read the image on the main thread";
  ASSERT_TRUE(core.media_probe_job) << "no read of its own";
  const std::vector<std::string> known = {"# photo.jpg", dir.path().string(),
                                          "Dimensions: 640 × 480", "Codec: PNG"};
  EXPECT_EQ(testing::row_texts(core.details_panel_rows()), known);
  core.tick();
  EXPECT_EQ(testing::row_texts(core.details_panel_rows()), known);
  core.toast.reset();
  core.run_action(Action::CopyImageDetails);
  EXPECT_FALSE(core.toast) << core.toast->text;
  EXPECT_EQ(details_copy(core), nullptr);

  core.shell_requests.clear();
  photo->open_gate();
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  EXPECT_TRUE(has_refresh_overlay(core));
  const auto rows = testing::row_texts(core.details_panel_rows());
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[4], "File Size: " + rk::hud::format_thousands(fs::file_size(file)) + " bytes");
  EXPECT_NE(std::ranges::find(rows, "Make: Lumora"), rows.end());
  const auto* copy = details_copy(core);
  ASSERT_NE(copy, nullptr) << "the copy did not complete with the answer";
  EXPECT_NE(copy->text.find("\nMake: Lumora"), std::string::npos) << copy->text;
  EXPECT_EQ(photo->main_thread_reads, 0);
}

// An image whose bytes cannot be read keeps what its display knows, and is not read again at
// every tick.
TEST(MediaDetailsPage, AnImageThatCannotBeReadIsAskedForOnce) {
  auto items = std::make_shared<testing::TestItemSource>(
      std::vector<testing::TestItem>{{"gone.jpg", {}, std::nullopt, true}});
  testing::CommandRig rig(testing::opened_items(items));
  AppCore& core = rig.core;
  rig.show(0, 400, 300);
  core.run_action(Action::FullExif);
  core.tick();
  ASSERT_NO_FATAL_FAILURE(tick_until_probed(core));
  EXPECT_EQ(core.media_details.at(0).probe_state, ProbeState::Unreadable);
  EXPECT_EQ(testing::row_texts(core.details_panel_rows()),
            (std::vector<std::string>{"# gone.jpg", "Dimensions: 400 × 300", "Codec: PNG"}));
  core.tick();
  EXPECT_FALSE(core.media_probe_job) << "asked for again";
  EXPECT_EQ(items->whole_reads, 1);
  core.run_action(Action::CopyImageDetails);
  const auto* copy = details_copy(core);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->text, "gone.jpg\nDimensions: 400 × 300\nCodec: PNG");
}

TEST(MediaDetailsPage, RowsLeftOutAndValuesShortened) {
  testing::CommandRig rig(2);
  AppCore& core = rig.core;
  rig.show(0, 400, 300);
  MediaDetails details;
  details.file_size = 1'234'567;
  details.rows = {InfoPair{"Padding", "x"}, InfoPair{"MakerNote", "y"},
                  InfoPair{"Long", std::string(257, 'z')}, InfoPair{"Exact", std::string(72, 'e')},
                  InfoPair{"Wide", std::string(72, 'e') + "\u00e9"}};
  core.media_details[0] = details;
  EXPECT_EQ(testing::row_texts(core.details_panel_rows()),
            (std::vector<std::string>{
                "# item0.jpg", "Dimensions: 400 × 300", "Codec: PNG", "File Size: 1,234,567 bytes",
                "Exact: " + std::string(72, 'e'), "Wide: " + std::string(72, 'e') + "…"}));
  // 72 characters of more than 72 bytes are not cut.
  std::string accented;
  for (int i = 0; i < 72; ++i) accented += "\u00e9";
  EXPECT_EQ(truncate_chars(accented), accented);
  EXPECT_EQ(truncate_chars(accented + "x"), accented + "…");
  rig.core.displayed.reset();
  EXPECT_TRUE(core.details_panel_rows().empty());
}

TEST(MediaDetailsPage, AnimationRows) {
  std::vector<rk::decode::AnimationFrame> frames(10);
  for (auto& frame : frames) frame.delay = 100ms;
  const AnimationFacts playing{&frames, 2, 0};
  EXPECT_EQ(testing::row_texts(animation_rows(playing, false, true)),
            (std::vector<std::string>{"Frame: 3 / 10", "Frame Rate: 10.0 fps", "Duration: 1.00 s",
                                      "Loop: Forever"}));
  EXPECT_EQ(testing::row_texts(animation_rows(AnimationFacts{&frames, 0, 3}, true, false)),
            (std::vector<std::string>{"Live Photo: 10 frames", "Frame: 1 / 10",
                                      "Frame Rate: 10.0 fps", "Duration: 1.00 s"}));
  EXPECT_EQ(testing::row_texts(animation_rows(std::nullopt, false, true)),
            (std::vector<std::string>{"Frame: …", "Frame Rate: …", "Duration: …", "Loop: …"}));
  EXPECT_TRUE(animation_rows(std::nullopt, false, false).empty());
  std::vector<rk::decode::AnimationFrame> still(2);
  EXPECT_EQ(
      testing::row_texts(animation_rows(AnimationFacts{&still, 1, 2}, false, true)),
      (std::vector<std::string>{"Frame: 2 / 2", "Frame Rate: …", "Duration: 0.00 s", "Loop: 2×"}));
}

// ---- Audio track commands ----

TrackInfo audio(std::uint64_t index, std::string language,
                rk::media::SubtitleCodecKind kind = rk::media::SubtitleCodecKind::NotSubtitle) {
  TrackInfo t;
  t.codec = "AAC";
  t.language = std::move(language);
  t.id = {5, index};
  t.subtitle_class = kind;
  return t;
}

// A video item shown with a catalogue of the given audio tracks (FFmpeg streams 1, 2, ...; the
// reader's stream 7 for the last).
struct AudioRig {
  explicit AudioRig(std::vector<TrackInfo> tracks, bool probed = true) {
    core.displayed = 0;
    core.hud_fonts = testing::pinned_hud_fonts();
    if (!probed) return;
    MediaDetails details;
    MediaTracks catalogue;
    catalogue.probe_id = 5;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      catalogue.sources[tracks[i].id.index] =
          i + 1 == tracks.size() ? rk::media::MetadataSource(rk::media::ReaderStream{7})
                                 : rk::media::MetadataSource(rk::media::FfStream{i + 1});
    }
    catalogue.audio.tracks = std::move(tracks);
    details.tracks = std::move(catalogue);
    core.media_details[0] = std::move(details);
  }
  std::optional<std::uint64_t> cycle(bool forward) {
    core.shell_requests.clear();
    core.run_action(forward ? Action::AudioNext : Action::AudioPrev);
    for (const ShellRequest& r : core.shell_requests) {
      if (const auto* s = std::get_if<shell::SwitchVideoAudioTrack>(&r)) return s->row;
    }
    return std::nullopt;
  }
  std::string toast() const { return core.toast ? core.toast->text : std::string(); }

  testing::CoreRig rig{testing::opened_items(testing::named_items(1, ".mkv"))};
  AppCore& core = rig.core;
};

TEST(AudioTrackCommands, CyclingSkipsUnknownTracksAndWraps) {
  AudioRig three({audio(1, "eng"), audio(2, "fre"), audio(3, "ger")});
  AppCore& core = three.core;
  EXPECT_EQ(three.cycle(true), 0u);  // nothing reported as playing yet
  core.current_audio_track = rk::media::TrackId{5, 2};
  EXPECT_EQ(three.cycle(true), 2u);
  EXPECT_EQ(three.cycle(false), 0u);
  core.current_audio_track = rk::media::TrackId{5, 3};
  EXPECT_EQ(three.cycle(true), 0u);
  EXPECT_EQ(three.cycle(false), 1u);
  EXPECT_EQ(three.toast(), "");  // the shell's report brings the toast

  AudioRig skipping(
      {audio(1, "eng"), audio(2, "xx", rk::media::SubtitleCodecKind::Unknown), audio(3, "ger")});
  skipping.core.current_audio_track = rk::media::TrackId{5, 1};
  EXPECT_EQ(skipping.cycle(true), 2u);
  // Playing a track that is not offered: the first offered one either way.
  skipping.core.current_audio_track = rk::media::TrackId{5, 2};
  EXPECT_EQ(skipping.cycle(true), 0u);
  EXPECT_EQ(skipping.cycle(false), 0u);
}

TEST(AudioTrackCommands, ToastsWhenThereIsNothingToSwitch) {
  const std::pair<std::vector<TrackInfo>, const char*> cases[] = {
      {{}, "No audio tracks"},
      {{audio(1, "eng"), audio(2, "xx", rk::media::SubtitleCodecKind::Unknown)},
       "Only one audio track"}};
  for (const auto& [tracks, text] : cases) {
    AudioRig rig(tracks);
    EXPECT_FALSE(rig.cycle(true));
    EXPECT_EQ(rig.toast(), text);
    EXPECT_EQ(rig.core.toast->icon, ToastIcon::AudioTrackUnavailable);
  }
  AudioRig unprobed({}, false);
  EXPECT_FALSE(unprobed.cycle(true));
  EXPECT_EQ(unprobed.toast(), "Reading tracks…");
  EXPECT_EQ(unprobed.core.toast->icon, ToastIcon::AudioTrack);
  EXPECT_TRUE(unprobed.core.media_probe_job);  // the command started the probe
  EXPECT_TRUE(unprobed.core.track_labels().empty());
}

TEST(AudioTrackCommands, SwitchOutcomesAndLookups) {
  AudioRig rig({audio(1, "eng"), audio(2, "fre"), audio(3, "ger")});
  AppCore& core = rig.core;
  core.finish_audio_track_switch(1, false);
  EXPECT_EQ(rig.toast(), "Couldn't switch audio track");
  core.current_audio_track = rk::media::TrackId{5, 3};
  core.finish_audio_track_switch(1, true);
  EXPECT_EQ(rig.toast(), "German · AAC");  // the track the shell reports, not the row
  EXPECT_EQ(core.toast->icon, ToastIcon::AudioTrack);
  core.current_audio_track.reset();
  core.finish_audio_track_switch(1, true);
  EXPECT_EQ(rig.toast(), "French · AAC");
  core.finish_audio_track_switch(9, true);
  EXPECT_EQ(rig.toast(), "Audio track changed");

  core.current_audio_track = rk::media::TrackId{5, 2};
  EXPECT_EQ(core.track_labels(),
            (std::vector<TrackChoiceRow>{
                {"English · AAC", false}, {"French · AAC", true}, {"German · AAC", false}}));
  EXPECT_EQ(core.audio_track_id_at(2), (rk::media::TrackId{5, 3}));
  EXPECT_FALSE(core.audio_track_id_at(3));
  ASSERT_TRUE(core.audio_track_source_at(0));
  EXPECT_EQ(*core.audio_track_source_at(0), rk::media::MetadataSource(rk::media::FfStream{1}));
  EXPECT_EQ(core.catalog_index_of_ff_stream(2), 1);
  EXPECT_EQ(core.catalog_index_of_ff_stream(7), -1);
  EXPECT_EQ(core.catalog_index_of_mf_stream(7), 2);
  EXPECT_EQ(core.catalog_index_of_mf_stream((1ull << 32) + 7), -1);

  // Not a video: every command answers empty.
  testing::CoreRig images(testing::opened_items(testing::named_items(1)));
  images.core.displayed = 0;
  images.core.run_action(Action::AudioNext);
  EXPECT_FALSE(images.core.toast);
  EXPECT_TRUE(images.core.track_labels().empty());
  EXPECT_EQ(images.core.catalog_index_of_ff_stream(1), -1);
}

}  // namespace
}  // namespace rk::app
