/*
 * Checks the subtitle path from tidying cues, through loading a track, to placing the drawn
 * picture. The first tests call the tidy, active-line and trace helpers directly; later ones run
 * the loading thread's body or drive a SubtitleEngine as a frame loop would, polling until its
 * background threads have answered. The helpers build small catalogues whose probe id, track index
 * and source entry must agree, or the engine finds no locator. Collected trace lines show what the
 * engine decided. The placement tests wait for the threads first, so their results do not depend
 * on timing.
 */
#include "rk-app-core/subtitles/subtitle_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "rk-app-core/subtitles/cue_tidy.h"
#include "rk-app-core/subtitles/subtitle_extract.h"
#include "rk-app-core/subtitles/subtitle_picture.h"
#include "rk-app-core/subtitles/subtitle_test_support.h"
#include "rk-media/media_test_clips.h"
#include "rk-source/path_list_source.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using rk::media::MediaTracks;
using rk::media::TrackInfo;
using testing::cue;

using testing::pinned_rasterizer;

// An engine with the pinned font, tracing into `lines`.
struct TracedEngine {
  // Declared before the engine so that it exists before the sink can be called and is destroyed
  // after it. The sink captures this, so the object has to stay where it was built.
  std::vector<std::string> lines;
  SubtitleEngine engine;
  explicit TracedEngine(Settings settings = with_subtitles_on())
      : engine(settings,
               SubtitleEngine::Hooks{&pinned_rasterizer,
                                     [this](std::string_view l) { lines.emplace_back(l); }, true}) {
  }
  // Static because the constructor uses it as a default argument, before there is an object.
  static Settings with_subtitles_on() {
    Settings s;
    s.subtitles = true;
    return s;
  }
  // Counts by prefix because many lines end in changing details such as a path or a number of
  // cues. The engine drops a line equal to the previous one, so this counts lines written, not
  // calls to trace.
  std::size_t count(std::string_view prefix) const {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.starts_with(prefix); });
  }
  // Frames until the rasteriser arrives (its thread answers by itself).
  void wait_for_rasterizer() {
    // prewarm_rasterizer both starts the build and collects the result, so this loop needs no
    // poll.
    while (!engine.has_rasterizer()) {
      engine.prewarm_rasterizer();
      std::this_thread::yield();
    }
  }
};

// The id joins the probe and the index. For the engine to read the track, the probe must equal the
// catalogue's probe_id and the index must be a key of its sources.
TrackInfo subtitle_track(std::uint64_t probe, std::uint64_t index, const char* codec,
                         std::optional<std::string> language = std::nullopt) {
  TrackInfo t;
  t.codec_id = codec;
  t.language = std::move(language);
  t.id = {probe, index};
  t.kind = rk::media::TrackKind::Legible;
  t.subtitle_class = rk::media::SubtitleCodecKind::Text;
  return t;
}

// ---- tidy ----

TEST(CueTidy, EndRepairOverlapsEmptyCuesAndMojibake) {
  // A missing end becomes the next cue's start, but no later than 5 s and no earlier than 200 ms
  // after its own start. So 10 s ends at 12 s; 12 s, followed only at 20 s, ends at 17 s; 20 s,
  // followed 50 ms later, ends at 20.2 s and overlaps its neighbour. An end equal to the start
  // counts as missing. The cue without lines disappears, and the UTF-8 bytes misread as two
  // characters become "é" again.
  CueList list;
  append_cues(list, {
                        cue(10s, 0ms, {"next within 5 s"}, 0),
                        cue(12s, 12s, {"next too far"}, 1),
                        cue(20s, 0ms, {"next just after"}, 2),
                        cue(20050ms, 25s, {"overlap kept"}, 3),
                        cue(21s, 22s, {}, 4),
                        cue(30s, 0ms, {"last"}, 5),
                        cue(40s, 41s, {"cafÃ©"}, 6),
                    });
  const CueList expected = {
      cue(10s, 12s, {"next within 5 s"}, 0),
      cue(12s, 17s, {"next too far"}, 1),
      cue(20s, 20200ms, {"next just after"}, 2),  // at least 200 ms
      cue(20050ms, 25s, {"overlap kept"}, 3),
      cue(30s, 35s, {"last"}, 5),
      cue(40s, 41s, {"café"}, 6),
  };
  EXPECT_EQ(list, expected);
}

TEST(CueTidy, InterleavedBatchesSortByStartThenSource) {
  // The second batch starts among the cues of the first and is itself out of order. Three cues
  // share the start 5 s, so only their source numbers 1, 2 and 3 put c, d and e in order. The
  // empty batch must change nothing.
  CueList list;
  append_cues(list, {cue(1s, 2s, {"a"}, 0), cue(5s, 6s, {"c"}, 1), cue(5s, 6s, {"d"}, 2)});
  append_cues(list, {cue(5s, 7s, {"e"}, 3), cue(3s, 0ms, {"b"}, 4), cue(9s, 10s, {"f"}, 5)});
  append_cues(list, {});
  std::vector<std::string> order;
  for (const auto& c : list) order.push_back(c.lines[0]);
  EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
  EXPECT_EQ(list[1].end, 5s);  // repaired against the cue after it in the merged list
}

TEST(CueTidy, AppendingInOrderEqualsTidyingTheWhole) {
  CueList whole, batched;
  // Starts keep rising, by 680 or 710 ms. Ends are missing where i % 4 is 1, while a batch of 32
  // closes on an index such as 31 or 63, where i % 4 is 3. Cue 1, for example, starts at 710 ms
  // and ends at 1420 ms, the start of cue 2, in both lists. Changing the batch size or the pattern
  // can break this match.
  for (int i = 0; i < 2000; ++i) {
    // Unreadable ends, but not on a batch's last cue: that one is repaired before its
    // successor arrives, as in any tidy that repairs each cue once.
    const auto start = std::chrono::milliseconds(i * 700 + (i % 3) * 10);
    whole.push_back(cue(start, i % 4 == 1 ? 0ms : start + 500ms, {"line " + std::to_string(i)},
                        static_cast<std::uint64_t>(i)));
  }
  // 2000 cues make 62 full batches and one of 16, which the min cuts off at the end of the list.
  for (std::size_t i = 0; i < whole.size(); i += 32) {
    append_cues(batched,
                CueList(whole.begin() + i, whole.begin() + std::min(i + 32, whole.size())));
  }
  CueList tidied;  // the whole track tidied at once, as a sidecar's single batch is
  append_cues(tidied, std::move(whole));
  EXPECT_EQ(batched, tidied);
}

// ---- active lines ----

TEST(ActiveCueLines, DuplicatesOverlapsAndEdges) {
  // A cue shows from its start up to, but not including, its end. At 4 s the cue "two" has just
  // gone and "later" is already there. The two identical cues give one line, not two.
  const CueList cues = {cue(1s, 3s, {"one"}, 0), cue(1s, 3s, {"one"}, 1),
                        cue(2s, 4s, {"two", "lines"}, 2), cue(4s, 5s, {"later"}, 3)};
  EXPECT_EQ(active_cue_lines(cues, 1s), (std::vector<std::string>{"one"}));
  EXPECT_EQ(active_cue_lines(cues, 2500ms), (std::vector<std::string>{"one", "two", "lines"}));
  EXPECT_EQ(active_cue_lines(cues, 4s), (std::vector<std::string>{"later"}));  // end excluded
  EXPECT_TRUE(active_cue_lines(cues, 999ms).empty());
  EXPECT_TRUE(active_cue_lines(cues, 5s).empty());
}

TEST(SubtitleTrace, Forms) {
  // A duration is written in the largest unit that gives at least one whole unit, so 1500 ns turns
  // into 1.5µs while 250 ms stays as it is. Whole rectangle values keep one decimal, as in 10.0.
  EXPECT_EQ(trace_lines({"Hello", "world"}), "[\"Hello\", \"world\"]");
  EXPECT_EQ(trace_duration(12500ms), "12.5s");
  EXPECT_EQ(trace_duration(250ms), "250ms");
  EXPECT_EQ(trace_duration(1500ns), "1.5µs");
  EXPECT_EQ(trace_duration(7ns), "7ns");
  EXPECT_EQ(trace_rect({10, 20, 300, 40.5f}), "Rect { x: 10.0, y: 20.0, w: 300.0, h: 40.5 }");
}

// ---- the engine ----

std::filesystem::path temp_folder(const std::string& name) {
  // The process id keeps test processes running side by side apart. Within one process the same
  // name gives the same folder, whose files are then overwritten.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("rk-subtitles-" + name + "-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

void write_text(const std::filesystem::path& path, std::string_view text) {
  // Binary mode keeps the line endings exactly as the test wrote them. The temporary stream closes
  // at the end of the statement, so the file is complete before a load starts.
  std::ofstream(path, std::ios::binary) << text;
}

// Frames until the load has ended.
void poll_until_loaded(SubtitleEngine& engine, std::uint64_t deck) {
  // The deck must be the one the load was started under. With another, poll clears the engine, and
  // the loop ends with no cues instead of a loaded track.
  while (engine.loading()) {
    engine.poll(deck);
    std::this_thread::yield();
  }
}

struct SidecarVideo {
  std::filesystem::path folder;
  rk::source::SourceHandle source;
  MediaTracks tracks;
};

// The probe id 7 and index 2 appear in the catalogue, in the track and as the key in sources; the
// three have to stay in step. The cues come from the .srt file, so the .mkv only needs to exist as
// an item.
SidecarVideo sidecar_video(const std::string& name, std::string_view srt) {
  SidecarVideo v;
  v.folder = temp_folder(name);
  write_text(v.folder / "movie.mkv", "not read");
  write_text(v.folder / "movie.en.srt", srt);
  v.source = rk::source::path_list_source({v.folder / "movie.mkv"});
  v.tracks.probe_id = 7;
  TrackInfo t = subtitle_track(7, 2, "subrip", "en");
  t.external = true;
  v.tracks.subtitles.tracks.push_back(t);
  v.tracks.sources[2] = rk::media::Sidecar{v.folder / "movie.en.srt"};
  return v;
}

// Blocks out of time order, one end missing, one unreadable, two cues overlapping and a style tag,
// so that a single load goes through sorting, repair and tag removal.
constexpr std::string_view kOverlappingSrt =
    "1\r\n00:00:05,000 --> 00:00:07,000\r\nsecond\r\n\r\n"
    "2\r\n00:00:01,000 --> \r\nfirst, no end\r\n\r\n"
    "3\r\n00:00:06,000 --> 00:00:09,000\r\n<i>overlapping</i>\r\n\r\n"
    "4\r\n00:00:20,000 --> nonsense\r\nlast, no end\r\n";

TEST(SubtitleEngine, SidecarLoadStartsOneThreadAndTidiesTheTrack) {
  auto video = sidecar_video("sidecar", kOverlappingSrt);
  TracedEngine t;
  // The first poll has nothing to receive. Later frames find the load running or finished, and
  // load_track must then return without starting another.
  for (int frame = 0; frame < 5; ++frame) {
    t.engine.poll(1);
    t.engine.load_track(video.source, 0, 1, &video.tracks, std::nullopt);
  }
  poll_until_loaded(t.engine, 1);
  for (int frame = 0; frame < 5; ++frame) {  // loaded: nothing more starts
    t.engine.poll(1);
    t.engine.load_track(video.source, 0, 1, &video.tracks, std::nullopt);
  }
  EXPECT_EQ(t.count("loading track 2 (en, subrip) — Sidecar("), 1u);
  ASSERT_TRUE(t.engine.loaded());
  EXPECT_EQ(*t.engine.loaded(), (std::pair<std::uint64_t, std::uint64_t>{0, 2}));
  // The second block has no end and gets 5 s, the start of the next cue after sorting. The last
  // one has no successor and gets 20 s plus 5 s. The last argument is the block's position in the
  // file, counted from zero, which sorting leaves with its cue.
  const CueList expected = {cue(1s, 5s, {"first, no end"}, 1), cue(5s, 7s, {"second"}, 0),
                            cue(6s, 9s, {"overlapping"}, 2), cue(20s, 25s, {"last, no end"}, 3)};
  ASSERT_TRUE(t.engine.cues());
  EXPECT_EQ(*t.engine.cues(), expected);
}

// A video beside a SubRip file, both held in memory: the sidecar's reads are counted, the thread
// of the last one noted, and a stop flag may be set while it reads (a stop arriving mid-load).
struct WatchedSidecar : rk::source::ItemSource {
  std::string srt;
  std::shared_ptr<std::atomic<bool>> stop_while_reading;
  // Atomic because the loading thread writes them while the test's thread may read them, and
  // mutable because read_sidecar is const.
  mutable std::atomic<int> reads{0};
  mutable std::atomic<std::thread::id> reader;

  std::uint64_t len() const override { return 1; }
  std::string_view item_name(std::uint64_t) const override { return "movie.mkv"; }
  std::expected<rk::source::Bytes, rk::source::IoError> read(std::uint64_t) const override {
    return rk::source::Bytes{};
  }
  std::optional<std::uint64_t> item_size(std::uint64_t) const override { return 0; }
  std::expected<rk::source::Bytes, rk::source::IoError> read_sidecar(
      std::uint64_t, std::string_view name) const override {
    // The source is asked for the bare file name, even when the locator holds a longer path such
    // as /videos/movie.srt.
    EXPECT_EQ(name, "movie.srt");
    ++reads;
    reader = std::this_thread::get_id();
    // Set before the bytes are returned, so the load meets the stop right after its read and
    // before it has sent anything.
    if (stop_while_reading) stop_while_reading->store(true);
    return rk::source::Bytes(srt.begin(), srt.end());
  }
};

// The accents in the first block are correct and must survive next to the second block's broken
// ones, which are to be repaired. The third block holds only tags, so nothing is left of it once
// they are removed.
constexpr std::string_view kUntidySrt =
    "1\n00:00:05,000 --> 00:00:07,000\nSeñor Müller\n\n"
    "2\n00:00:01,000 --> \ncafÃ©\n\n"
    "3\n00:00:03,000 --> 00:00:04,000\n<i></i>\n";

// The load of a sidecar as its thread body runs it; what reached the channel.
std::vector<CueList> run_sidecar_load(const std::shared_ptr<WatchedSidecar>& source,
                                      std::shared_ptr<std::atomic<bool>> cancel) {
  // The thread body runs here on the caller's thread, with nobody receiving yet; the unbounded
  // channel holds the batches until it returns. The job takes the sender with it, so the loop
  // below ends once the queue is empty.
  auto [sender, receiver] = rk::platform::Channel<CueList>::unbounded();
  subtitle_extract_thread(CueLoadJob{std::move(sender), "subrip", std::nullopt,
                                     rk::media::Sidecar{std::filesystem::path("movie.srt")}, source,
                                     0, std::move(cancel), false});
  std::vector<CueList> batches;
  while (auto batch = receiver.try_recv()) batches.push_back(std::move(*batch));
  return batches;
}

// The sidecar is read, decoded, parsed and tidied on the load's own thread: its one batch comes
// over the channel sorted, repaired and without empty cues, and the engine, polling, only merges
// it (repairing the open end).
TEST(SidecarLoad, TheTrackLeavesItsThreadTidiedAndTheEngineMergesIt) {
  auto source = std::make_shared<WatchedSidecar>();
  source->srt = kUntidySrt;
  const auto batches = run_sidecar_load(source, std::make_shared<std::atomic<bool>>(false));
  ASSERT_EQ(batches.size(), 1u);
  // The thread leaves the missing end at 0 even though a cue follows at 5 s. Merging in the engine
  // fills it in, which is why the same cue is expected to end at 5 s further down.
  EXPECT_EQ(batches[0], (CueList{cue(1s, 0ms, {"café"}, 1), cue(5s, 7s, {"Señor Müller"}, 0)}));

  MediaTracks tracks;
  tracks.probe_id = 4;
  tracks.subtitles.tracks.push_back(subtitle_track(4, 2, "subrip"));
  tracks.sources[2] = rk::media::Sidecar{std::filesystem::path("/videos/movie.srt")};
  TracedEngine t;
  const rk::source::SourceHandle handle = source;
  t.engine.load_track(handle, 0, 1, &tracks, std::nullopt);
  poll_until_loaded(t.engine, 1);
  // One read by the direct run above and one by the engine's load.
  EXPECT_EQ(source->reads, 2);
  // The direct run noted the test's own thread, so a different id here shows that the engine's
  // read took place on another one.
  EXPECT_NE(source->reader.load(), std::this_thread::get_id());
  ASSERT_TRUE(t.engine.cues());
  EXPECT_EQ(*t.engine.cues(),
            (CueList{cue(1s, 5s, {"café"}, 1), cue(5s, 7s, {"Señor Müller"}, 0)}));
}

// A stop before the load reads, or while it reads: nothing is parsed into the channel, which
// closes empty; the load does not read again.
TEST(SidecarLoad, AStopWhileItLoadsSendsNothing) {
  // The flag starts out set in the second half of the pair's meaning: false is a stop before the
  // read, with no reads expected, and true a stop during it, with exactly one.
  for (const bool during_the_read : {false, true}) {
    SCOPED_TRACE(during_the_read ? "stopped while reading" : "stopped before reading");
    auto source = std::make_shared<WatchedSidecar>();
    source->srt = kUntidySrt;
    auto cancel = std::make_shared<std::atomic<bool>>(!during_the_read);
    if (during_the_read) source->stop_while_reading = cancel;
    EXPECT_TRUE(run_sidecar_load(source, cancel).empty());
    EXPECT_EQ(source->reads, during_the_read ? 1 : 0);
  }
}

TEST(SubtitleEngine, EmbeddedTrackOfAnMkvLoadsInBatchesWithTheForcedFlag) {
  const auto folder = temp_folder("embedded");
  std::string srt;
  // Four cues a second, each 200 ms long: cue 7 runs from 1.750 s to 1.950 s. The last, cue 79,
  // ends at 19.950 s, just inside the 20 s clip.
  for (int i = 0; i < 80; ++i) {
    srt += fmt::format("{}\n00:00:{:02},{:03} --> 00:00:{:02},{:03}\nline {}\n\n", i + 1, i / 4,
                       (i % 4) * 250, i / 4, (i % 4) * 250 + 200, i);
  }
  write_text(folder / "subs.srt", srt);
  // The two maps put the video at stream 0 and the subtitles at stream 1, which is the number the
  // catalogue's FfStream and the track's index have to name.
  const auto clip = rk::media::testing::make_clip(
      "forced-subs.mkv", "-f lavfi -i color=c=black:s=64x36:r=5:d=20 -i '" +
                             (folder / "subs.srt").string() +
                             "' -map 0 -map 1 -c:v mpeg4 -c:s srt -disposition:s:0 forced");
  ASSERT_TRUE(clip);
  MediaTracks tracks;
  tracks.probe_id = 3;
  TrackInfo t = subtitle_track(3, 1, "subrip", "de");
  t.forced = true;
  tracks.subtitles.tracks.push_back(t);
  TrackInfo audio;
  audio.language = "ger";
  audio.id = {3, 5};
  tracks.audio.tracks.push_back(audio);
  tracks.sources[1] = rk::media::FfStream{1};

  Settings settings;  // subtitles off, forced subtitles on: the forced German track loads
  TracedEngine e(settings);
  auto source = rk::source::path_list_source({*clip});
  e.engine.load_track(source, 0, 9, &tracks, "de");
  poll_until_loaded(e.engine, 9);
  ASSERT_TRUE(e.engine.cues());
  ASSERT_EQ(e.engine.cues()->size(), 80u);
  for (std::size_t i = 0; i < 80; ++i) {
    const SubtitleCue& c = (*e.engine.cues())[i];
    EXPECT_EQ(c.lines, std::vector<std::string>{"line " + std::to_string(i)});
    EXPECT_EQ(c.start, std::chrono::milliseconds((i / 4) * 1000 + (i % 4) * 250));
    // Numbering runs on through the whole track and does not restart with each batch.
    EXPECT_EQ(c.seq, i);
    EXPECT_TRUE(c.forced);
  }
  // How many batches one poll picks up depends on timing, so the number of these lines is not
  // fixed, only that there is at least one.
  EXPECT_GE(e.count("track 1 now has "), 1u);

  // An archive member has no path: the load ends at once without cues, the track loaded.
  struct MemberSource : rk::source::ItemSource {
    std::uint64_t len() const override { return 1; }
    std::string_view item_name(std::uint64_t) const override { return "inside.mkv"; }
    std::expected<rk::source::Bytes, rk::source::IoError> read(std::uint64_t) const override {
      return rk::source::Bytes{};
    }
    std::optional<std::uint64_t> item_size(std::uint64_t) const override { return 0; }
  };
  // The next load asks for the same item and track index. Without this, loaded() would still match
  // and load_track would return at once.
  e.engine.clear();
  e.engine.load_track(std::make_shared<MemberSource>(), 0, 9, &tracks, "de");
  poll_until_loaded(e.engine, 9);
  // load_track creates the empty list and the closed channel marks the track as loaded, so "no
  // cues in this track" differs from "no track", where cues() has no value.
  EXPECT_TRUE(e.engine.cues() && e.engine.cues()->empty());
  EXPECT_TRUE(e.engine.loaded());
}

TEST(SubtitleEngine, StaleDecksMissingCataloguesAndLocators) {
  auto video = sidecar_video("stale", kOverlappingSrt);
  TracedEngine t;
  t.engine.load_track(video.source, 0, 4, &video.tracks, std::nullopt);
  // poll compares the decks before it looks at the channel, so the outcome is the same however far
  // the thread has got.
  t.engine.poll(5);
  EXPECT_EQ(t.lines.back(), "dropped a stale load (gen 4, deck 5)");
  EXPECT_FALSE(t.engine.cues());
  EXPECT_FALSE(t.engine.loading());

  for (int frame = 0; frame < 3; ++frame)
    t.engine.load_track(video.source, 0, 5, nullptr, std::nullopt);
  // Three calls, one line: the engine does not repeat a line equal to the last one written.
  EXPECT_EQ(t.count("waiting: the track catalog hasn't been probed yet"), 1u);

  // The track still carries probe 7 while the catalogue now says 8. The entry for index 2 is there
  // but must not be used.
  MediaTracks other_probe = video.tracks;
  other_probe.probe_id = 8;
  t.engine.load_track(video.source, 0, 5, &other_probe, std::nullopt);
  EXPECT_EQ(t.lines.back(), "the resolved track has no locator — cannot read it?");
  EXPECT_FALSE(t.engine.loading());

  // With subtitles off only a forced track could be chosen, and the catalogue's one track is not
  // marked as forced.
  t.engine.choice.on = false;
  t.engine.load_track(video.source, 0, 5, &video.tracks, std::nullopt);
  EXPECT_EQ(t.lines.back(), "no track resolved from 1 subtitle track(s)");
}

TEST(SubtitleEngine, AnotherTrackDropsTheOldCuesAtOnce) {
  auto video = sidecar_video("switch", kOverlappingSrt);
  write_text(video.folder / "movie.fr.srt", "00:00:01,000 --> 00:00:02,000\nbonjour\n");
  // Same probe, next index: both tracks sit in one catalogue, so only the choice decides between
  // them.
  TrackInfo fr = subtitle_track(7, 3, "subrip", "fr");
  video.tracks.subtitles.tracks.push_back(fr);
  video.tracks.sources[3] = rk::media::Sidecar{video.folder / "movie.fr.srt"};
  TracedEngine t;
  t.engine.load_track(video.source, 0, 1, &video.tracks, std::nullopt);
  poll_until_loaded(t.engine, 1);
  ASSERT_EQ(t.engine.cues()->size(), 4u);
  remember_subtitle_choice(t.engine.choice, SubtitleChoice::of_track({7, 3}), video.tracks);
  t.engine.load_track(video.source, 0, 1, &video.tracks, std::nullopt);
  // Checked before any poll. Batches are merged only there, so the list is empty however fast the
  // French file is read, and the four old cues can no longer be drawn.
  EXPECT_TRUE(t.engine.cues()->empty());
  poll_until_loaded(t.engine, 1);
  EXPECT_EQ(*t.engine.cues(), (CueList{cue(1s, 2s, {"bonjour"}, 0)}));
}

TEST(SubtitleEngine, TraceOnlyForExactlyOne) {
  for (const auto& [value, on] : std::vector<std::pair<const char*, bool>>{
           {"1", true}, {"0", false}, {"true", false}, {"", false}, {nullptr, false}}) {
    // The variable has to be set before the engine is built, as the constructor is what reads it.
    if (value) {
      ::setenv(kSubtitleTraceVariable, value, 1);
    } else {
      ::unsetenv(kSubtitleTraceVariable);
    }
    std::vector<std::string> lines;
    // The null factory selects the system fonts, but nothing here starts a build. The empty last
    // member leaves the decision on tracing to the environment.
    SubtitleEngine engine(Settings{},
                          {nullptr, [&](std::string_view l) { lines.emplace_back(l); }, {}});
    engine.trace("x");
    engine.trace("x");
    engine.trace("y");
    engine.trace("x");
    // The second x repeats the line before it and is dropped; the last x follows y and is written
    // again.
    EXPECT_EQ(lines, (on ? std::vector<std::string>{"x", "y", "x"} : std::vector<std::string>{}))
        << (value ? value : "unset");
  }
  ::unsetenv(kSubtitleTraceVariable);
}

// ---- drawing and placement ----

struct DrawingEngine : TracedEngine {
  // Returns only when both the rasteriser and the cues are there, so a test can draw at once. At 2
  // s one line shows, from 3 s two, and from 5 s none.
  explicit DrawingEngine(Settings s = with_subtitles_on()) : TracedEngine(s) {
    wait_for_rasterizer();
    auto video = sidecar_video("draw",
                               "00:00:01,000 --> 00:00:05,000\nHello\n\n"
                               "00:00:03,000 --> 00:00:05,000\nworld\n");
    engine.load_track(video.source, 0, 1, &video.tracks, std::nullopt);
    poll_until_loaded(engine, 1);
  }
};

constexpr Rect kVideo{0, 60, 1920, 960};  // 16:9 letterboxed in 1920 x 1080

TEST(SubtitlePlacement, GenerationRaisedOnlyWhenThePictureChangesOrMoves) {
  DrawingEngine d;
  SubtitleEngine& e = d.engine;
  EXPECT_TRUE(e.draw_at(2s, 1920, 1080, kVideo, 0, 0, 1));
  const std::uint64_t g = e.picture_generation();
  ASSERT_TRUE(e.picture() && e.position());
  EXPECT_FALSE(e.draw_at(2500ms, 1920, 1080, kVideo, 0, 0, 1));  // the same lines
  EXPECT_EQ(e.picture_generation(), g);
  EXPECT_TRUE(e.draw_at(3s, 1920, 1080, kVideo, 0, 0, 1));  // a second line
  EXPECT_EQ(e.picture_generation(), g + 1);
  // Both the picture and its position change with the window, yet the generation rises by one, not
  // two.
  EXPECT_TRUE(e.draw_at(3s, 1280, 720, {0, 40, 1280, 640}, 0, 0, 1));  // resized: raised once
  EXPECT_EQ(e.picture_generation(), g + 2);
  // Taking the picture away is a change as well and returns true. The call after it finds no
  // picture to drop and returns false.
  EXPECT_TRUE(e.draw_at(6s, 1280, 720, {0, 40, 1280, 640}, 0, 0, 1));  // nothing shows
  EXPECT_FALSE(e.picture());
  EXPECT_FALSE(e.position());
  EXPECT_FALSE(e.draw_at(7s, 1280, 720, {0, 40, 1280, 640}, 0, 0, 1));
  EXPECT_NE(d.count("drew "), 0u);
  EXPECT_NE(d.count("placed at Rect { x: "), 0u);

  // One raise from the maximum wraps to zero, which is skipped, so the counter reads 1.
  e.set_picture_generation_for_test(std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(e.draw_at(2s, 1920, 1080, kVideo, 0, 0, 1));
  EXPECT_EQ(e.picture_generation(), 1u);
}

TEST(SubtitlePlacement, FromTheVideosBottomClampedToTheWindow) {
  struct Case {
    const char* what;
    float offset_pct;
    Rect video;
    float inset;
    float scale;
  };
  // The video's bottom edge is at 1020 in a window 1080 high. An offset of 0.07 lifts the text by
  // 75.6 to 944.4, and -0.04 lowers it to 1063.2; -0.5 would give 1560 and is held at 1080. The
  // video ending at 1700 gives 1646, held at 1080 - 54 = 1026. The inset of 200 holds the text at
  // 880.
  const std::vector<Case> cases = {
      {"offset 0: the text block sits on the video's bottom", 0, kVideo, 0, 1},
      {"positive: lifted by the share of the window height", 0.07f, kVideo, 0, 1},
      {"negative: below the video", -0.04f, kVideo, 0, 1},
      {"negative beyond the window: held at its bottom", -0.5f, kVideo, 0, 1},
      {"a video reaching below the window keeps the margin from its bottom",
       0.05f,
       {0, -500, 1920, 2200},
       0,
       1},
      {"a bottom inset", 0, kVideo, 200, 1},
      {"scale 2 halves the logical position", 0.07f, kVideo, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new engine for each case, so no picture or position is carried over from the one before.
    DrawingEngine d;
    d.engine.style.vertical_offset_pct = c.offset_pct;
    d.engine.draw_at(2s, 1920, 1080, c.video, 0, c.inset, c.scale);
    ASSERT_TRUE(d.engine.picture() && d.engine.position());
    const auto& b = *d.engine.picture();
    const Rect& p = *d.engine.position();
    // The bitmap has a margin of pad pixels above and below the text. Placement is measured by the
    // text, so the margin itself may reach past the window's edge.
    const float content = float(b.height) - 2 * float(b.pad);
    const float text_bottom = (p.y * c.scale) + float(b.pad) + content;
    float expected = c.video.y + c.video.h - c.offset_pct * 1080;
    if (c.offset_pct > 0) expected = std::min(expected, 1080 - c.offset_pct * 1080);
    if (c.inset > 0) expected = std::min(expected, 1080 - c.inset);
    // The lower limit is the height of the text: with its bottom no higher than that, its top
    // cannot leave the window.
    expected = std::max(std::min(expected, 1080.0f), content);
    EXPECT_NEAR(text_bottom, expected, 0.01f);
    EXPECT_LE(text_bottom, 1080.0f);
    EXPECT_NEAR(p.x * c.scale, (1920 - float(b.width)) / 2, 0.01f);  // centred on the window
    EXPECT_EQ(p.w * c.scale, float(b.width));
  }
}

TEST(SubtitlePlacement, APictureWiderThanTheWindowStartsAtItsLeftEdge) {
  DrawingEngine d;
  d.engine.style.max_line_pct = 5;  // lines may be far wider than the window
  d.engine.draw_at(2s, 100, 1080, {0, 0, 100, 1080}, 0, 0, 1);
  ASSERT_TRUE(d.engine.position());
  // Makes sure that the case really arises. Centring a picture 140 wide in a window of 100 would
  // give x = -20, which has to become 0.
  EXPECT_GT(d.engine.picture()->width, 100u);
  EXPECT_EQ(d.engine.position()->x, 0);
}

TEST(SubtitlePlacement, OffAndForcedOnly) {
  DrawingEngine d;
  d.engine.choice.on = false;
  d.engine.choice.always_forced = true;  // the forced track chosen while off still draws
  EXPECT_TRUE(d.engine.draw_at(2s, 1920, 1080, kVideo, 0, 0, 1));
  EXPECT_TRUE(d.engine.picture());
  // The cues stay loaded and only the preference changes. draw_at must look at it on each call and
  // report the removal of the picture as a change.
  d.engine.choice.always_forced = false;
  EXPECT_TRUE(d.engine.draw_at(2s, 1920, 1080, kVideo, 0, 0, 1));
  EXPECT_FALSE(d.engine.picture());
}

TEST(SubtitlePlacement, WaitingForCues) {
  TracedEngine t;
  t.wait_for_rasterizer();
  // No track was ever requested, so the engine has no cue list at all, which is not the same as an
  // empty one. The rasteriser was waited for so that the line names the cues alone as missing.
  t.engine.draw_at(2s, 1920, 1080, kVideo, 0, 0, 1);
  EXPECT_EQ(t.lines.back(), "waiting: cues=false rasterizer=true");
}

}  // namespace
}  // namespace rk::app
