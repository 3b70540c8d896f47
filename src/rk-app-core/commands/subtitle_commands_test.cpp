// The core's subtitle commands and per-frame step over a real movie beside its subtitle files,
// while a video session (its producer never answering) plays for the displayed item: the probe
// asked by the step, the forced track in the audio's language loaded while subtitles are off,
// the menu rows, the cycle and the choices with their toasts, and nothing without a session.

#include <gtest/gtest.h>

#include <thread>

#include "rk-app-core/commands/commands_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/playback/fake_producer.h"
#include "rk-app-core/playback/media_details_test_support.h"
#include "rk-app-core/subtitles/subtitle_params.h"
#include "rk-app-core/subtitles/subtitle_test_support.h"
#include "rk-app-core/subtitles/subtitle_text.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A second of test picture named name.mkv beside name.srt, which holds one cue at `timing`
// (SubRip's "start --> end") of one line.
fs::path movie_with_one_cue(const fs::path& folder, const std::string& name,
                            std::string_view timing, const std::string& line) {
  const fs::path movie = folder / (name + ".mkv");
  const auto clip = rk::media::testing::make_clip(
      "plain-talk.mkv",
      rk::media::testing::test_picture(320, 240, 25, 1) + " " + rk::media::testing::kQuickH264);
  EXPECT_TRUE(clip);
  if (clip) fs::copy_file(*clip, movie);
  std::ofstream(folder / (name + ".srt")) << "1\n" << timing << "\n" << line << "\n";
  return movie;
}

struct SubtitleCore {
  explicit SubtitleCore(const fs::path& movie)
      : rig(testing::opened_paths({movie}, movie.parent_path())) {
    rig.open_window(640, 480);
    core.hud_fonts = testing::pinned_hud_fonts();
    core.settings_saving = false;
    core.subtitle_engine = SubtitleEngine(
        core.settings, {&testing::pinned_rasterizer, [](std::string_view) {}, false});
    core.displayed = 0;
  }
  void play() {
    auto [session, ends] = VideoSession::create(1, 640 * 480 * 4, kFrameBudgetBytes, 8);
    decoder_ends.emplace(std::move(ends));
    core.video.emplace(VideoPlayback{.session = std::move(session),
                                     .audio_source = std::make_shared<MediaSourceCell>(),
                                     .item = 0});
  }
  // Ticks until `done` holds (or a minute has passed).
  template <typename Done>
  void tick_until(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      core.tick();
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(done());
  }
  std::string toast() const { return core.toast ? core.toast->text : std::string(); }
  // Subtitles on and a session of 20 s playing, its producer answering nothing more.
  testing::FakeProducer play_with_subtitles_on() {
    Settings on = core.settings;
    on.subtitles = true;
    core.subtitle_engine =
        SubtitleEngine(on, {&testing::pinned_rasterizer, [](std::string_view) {}, false});
    play();
    testing::FakeProducer producer{std::move(*decoder_ends)};
    producer.header(20s, false, 0, 1);
    core.tick();
    return producer;
  }
  // Ticks at the playhead `at` over a video frame of the window's size until the subtitle layer
  // gets a picture.
  void tick_until_a_subtitle_shows(std::chrono::nanoseconds at) {
    rig.host->upload_image(std::vector<std::uint8_t>(640 * 480 * 4), 640, 480, {}, false, 1.0f);
    ASSERT_TRUE(core.video->session.seek_to(at, SeekResume::Keep));
    rig.host->clear_calls();
    tick_until([&] {
      const auto call = rig.host->last(testing::RenderOp::SetSubtitleLayer);
      return call && call->has_bitmap;
    });
  }

  testing::CoreRig rig;
  AppCore& core = rig.core;
  std::optional<DecoderEnds> decoder_ends;
};

TEST(SubtitleCommands, TheStepLoadsTheForcedTrackAndTheCommandsChoose) {
  testing::TestFolder dir;
  SubtitleCore s(testing::movie_with_sidecars(dir.path()));
  AppCore& core = s.core;
  ASSERT_FALSE(core.subtitle_engine.choice.on);
  ASSERT_TRUE(core.subtitle_engine.choice.always_forced);

  // Without a session the commands do nothing and the step asks for nothing.
  core.tick();
  EXPECT_TRUE(core.media_details.empty());
  core.run_action(Action::SubtitleCycle);
  EXPECT_EQ(s.toast(), "");
  EXPECT_FALSE(core.subtitle_tracks_known());
  EXPECT_TRUE(core.subtitle_menu_rows().empty());

  s.play();
  ASSERT_TRUE(core.subtitle_session_active());
  core.run_action(Action::SubtitleCycle);  // starts the probe
  EXPECT_EQ(s.toast(), "Reading tracks…");
  EXPECT_EQ(core.toast->icon, ToastIcon::SubtitlesOn);
  EXPECT_FALSE(core.subtitle_tracks_known());

  // Subtitles off, forced subtitles on: the embedded forced English track (stream 3) loads.
  ASSERT_NO_FATAL_FAILURE(s.tick_until([&] {
    return core.subtitle_engine.loaded() ==
           std::optional(std::pair<std::uint64_t, std::uint64_t>{0, 3});
  }));
  EXPECT_TRUE(core.subtitle_tracks_known());
  EXPECT_EQ(core.subtitle_menu_rows(),
            (std::vector<TrackChoiceRow>{{"Off", true},
                                         {"Automatic", false},
                                         {"English · SubRip · Forced", false},
                                         {"English (SDH) · SubRip · External", false},
                                         {"English · SubRip · Forced · External", false},
                                         {"SubRip · Hearing impaired · External", false},
                                         {"SubRip · External", false}}));

  // The cycle turns subtitles on at the first usable track, then moves on.
  core.run_action(Action::SubtitleCycle);
  EXPECT_EQ(s.toast(), "English · SubRip · Forced");
  EXPECT_EQ(core.toast->icon, ToastIcon::SubtitlesOn);
  EXPECT_TRUE(core.settings.subtitles);
  core.run_action(Action::SubtitleCycle);
  EXPECT_EQ(s.toast(), "English (SDH) · SubRip · External");
  EXPECT_TRUE(core.subtitle_menu_rows()[3].active);
  ASSERT_NO_FATAL_FAILURE(s.tick_until([&] {
    return core.subtitle_engine.loaded() ==
           std::optional(std::pair<std::uint64_t, std::uint64_t>{0, 4});
  }));

  // Menu rows: Off, Automatic, past the last (nothing).
  core.select_subtitle_track(0);
  EXPECT_EQ(s.toast(), "Subtitles off");
  EXPECT_EQ(core.toast->icon, ToastIcon::SubtitlesOff);
  EXPECT_FALSE(core.settings.subtitles);
  core.select_subtitle_track(1);
  EXPECT_EQ(s.toast(), "Subtitles automatic");
  core.select_subtitle_track(7);
  EXPECT_EQ(s.toast(), "Subtitles automatic");

  // The switch.
  core.run_action(Action::ToggleSubtitles);
  EXPECT_EQ(s.toast(), "Subtitles off");
  EXPECT_FALSE(core.subtitle_engine.choice.on);

  // The session gone: the step clears the engine.
  core.video.reset();
  core.tick();
  EXPECT_FALSE(core.subtitle_engine.loaded());
  EXPECT_FALSE(core.subtitle_engine.cues());
}

// A video whose catalogue never comes (its probe was lost): the trace says so once, however
// many frames pass, and writes nothing else.
TEST(SubtitleCommands, AWaitForTheCatalogueIsTracedOnce) {
  std::vector<std::string> lines;
  testing::TestFolder dir;
  SubtitleCore s(testing::movie_with_sidecars(dir.path()));
  AppCore& core = s.core;
  core.subtitle_engine = SubtitleEngine(
      core.settings, {&testing::pinned_rasterizer,
                      [&](std::string_view line) { lines.emplace_back(line); }, true});
  MediaDetails lost;
  lost.probe_state = ProbeState::Pending;
  core.media_details[0] = lost;
  s.play();
  for (int frame = 0; frame < 120; ++frame) core.tick();
  EXPECT_EQ(lines, std::vector<std::string>{"waiting: the track catalog hasn't been probed yet"});
}

// The settings window's edits reach the engine: a new style draws the showing cue anew, and
// turning forced subtitles off while subtitles are off takes the forced track down.
TEST(SubtitleCommands, EditedStyleAndForcedFlagReachTheEngine) {
  testing::TestFolder dir;
  SubtitleCore s(testing::movie_with_sidecars(dir.path()));
  AppCore& core = s.core;
  s.play();
  ASSERT_NO_FATAL_FAILURE(s.tick_until([&] {
    return core.subtitle_engine.loaded() ==
               std::optional(std::pair<std::uint64_t, std::uint64_t>{0, 3}) &&
           core.subtitle_engine.has_rasterizer();
  }));
  const Rect video{0, 0, 640, 480};
  ASSERT_TRUE(core.subtitle_engine.draw_at(1s, 640, 480, video, 0, 0, 1));
  ASSERT_TRUE(core.subtitle_engine.picture());
  const rk::hud::SubtitleBitmap white = *core.subtitle_engine.picture();
  const std::uint64_t drawn = core.subtitle_engine.picture_generation();
  // Drawn again unchanged: the same picture, no new generation.
  EXPECT_FALSE(core.subtitle_engine.draw_at(1s, 640, 480, video, 0, 0, 1));

  Settings edited = core.settings;
  edited.subtitle_style.color = {255, 220, 0, 255};
  edited.subtitle_style.font_family = "DejaVu Sans";
  core.apply_settings(edited);
  EXPECT_EQ(core.subtitle_engine.style, edited.subtitle_style);
  EXPECT_TRUE(core.subtitle_engine.draw_at(1s, 640, 480, video, 0, 0, 1));
  ASSERT_TRUE(core.subtitle_engine.picture());
  EXPECT_NE(core.subtitle_engine.picture()->pixels, white.pixels);
  EXPECT_GT(core.subtitle_engine.picture_generation(), drawn);

  // Forced subtitles off while subtitles are off: the step clears the engine.
  edited.forced_subtitles = false;
  core.apply_settings(edited);
  EXPECT_FALSE(core.subtitle_engine.choice.always_forced);
  core.tick();
  EXPECT_FALSE(core.subtitle_engine.loaded());
  EXPECT_FALSE(core.subtitle_engine.picture());
  // And on again: the forced track loads again.
  edited.forced_subtitles = true;
  core.apply_settings(edited);
  ASSERT_NO_FATAL_FAILURE(s.tick_until([&] {
    return core.subtitle_engine.loaded() ==
           std::optional(std::pair<std::uint64_t, std::uint64_t>{0, 3});
  }));
}

// The cue's picture is placed in logical units (pixels divided by the window's scale factor)
// and handed to the renderer in pixels again: a scale factor of 0.01 or less counts as 0.01 both
// ways, so the layer stands where the picture was placed whatever the factor.
TEST(SubtitleCommands, TheLayerStandsAtThePlacedPixelsWhateverTheScaleFactor) {
  testing::TestFolder dir;
  SubtitleCore s(testing::movie_with_sidecars(dir.path()));
  AppCore& core = s.core;
  s.play();
  testing::FakeProducer producer{std::move(*s.decoder_ends)};
  producer.header(2s, false, 0, 1);
  core.tick();
  // The playhead at 1 s, inside the forced track's cue; a video frame of the window's size.
  ASSERT_TRUE(core.video->session.seek_to(1s, SeekResume::Keep));
  s.rig.host->upload_image(std::vector<std::uint8_t>(640 * 480 * 4), 640, 480, {}, false, 1.0f);

  const auto placed_at = [&](float scale) -> std::optional<std::pair<float, float>> {
    core.handle_event(event::Resized{640, 480, scale});
    s.rig.host->clear_calls();
    const auto layer = [&] {
      const auto call = s.rig.host->last(testing::RenderOp::SetSubtitleLayer);
      return call && call->has_bitmap ? call : std::nullopt;
    };
    s.tick_until([&] { return layer().has_value(); });
    if (!layer()) return std::nullopt;
    return std::pair{layer()->x, layer()->y};
  };
  const auto at_one = placed_at(1.0f);
  ASSERT_TRUE(at_one);
  EXPECT_GT(at_one->second, 240.0f) << "in the lower half of the picture";
  for (const float scale : {0.0f, 2.0f, 0.005f}) {
    SCOPED_TRACE(scale);
    const auto at = placed_at(scale);
    ASSERT_TRUE(at);
    EXPECT_NEAR(at->first, at_one->first, 0.05f);
    EXPECT_NEAR(at->second, at_one->second, 0.05f);
  }
}

// A SubRip file of 5 MB whose one cue is a single line, beside a movie that plays: the core's
// step loads it on the loading thread and gets the cue with the beginning of the line only, so
// drawing it on the UI thread shapes a few lines instead of holding the picture for seconds;
// the cue then shows when the playhead reaches it.
TEST(SubtitleCommands, AFiveMegabyteLineLoadsBoundedAndShows) {
  testing::TestFolder dir;
  std::string line;
  while (line.size() < 5'000'000) line += "lorem ipsum dolor sit amet ";
  SubtitleCore s(movie_with_one_cue(dir.path(), "Talk", "00:00:05,000 --> 00:00:09,000", line));
  AppCore& core = s.core;
  const testing::FakeProducer producer = s.play_with_subtitles_on();
  ASSERT_TRUE(core.video->session.seek_to(1s, SeekResume::Keep));  // before the cue
  ASSERT_NO_FATAL_FAILURE(s.tick_until([&] { return core.subtitle_engine.loaded().has_value(); }));
  ASSERT_TRUE(core.subtitle_engine.cues());
  ASSERT_EQ(core.subtitle_engine.cues()->size(), 1u);
  const SubtitleCue& cue = core.subtitle_engine.cues()->front();
  EXPECT_EQ(cue.start, 5s);
  ASSERT_EQ(cue.lines.size(), 1u);
  ASSERT_EQ(cue.lines[0].size(), kMaxCueTextBytes);
  EXPECT_TRUE(line.starts_with(cue.lines[0]));

  ASSERT_NO_FATAL_FAILURE(s.tick_until_a_subtitle_shows(6s));
  EXPECT_TRUE(core.subtitle_engine.picture());
}

// A sidecar whose one cue is a line of garbage (kept to 1,024 bytes by the reader) beside a
// movie that plays under the toolbar: the cue wraps to many more lines than fit, so the core
// draws only those that fit between the video's bottom and the toolbar's lower edge, and the
// layer stays clear of the toolbar.
TEST(SubtitleCommands, AGarbageLineStaysBelowTheToolbar) {
  testing::TestFolder dir;
  std::string garbage;
  for (std::uint32_t seed = 3; garbage.size() < 4096;) {
    seed = seed * 1103515245 + 12345;
    garbage += char(0x21 + (seed >> 16) % 94);
    if ((seed >> 9) % 17 == 0) garbage += ' ';
  }
  SubtitleCore s(movie_with_one_cue(dir.path(), "Noise", "00:00:00,500 --> 00:00:09,000", garbage));
  AppCore& core = s.core;
  core.toolbar_inset = 68;  // the menu bar and the toolbar, as the shell sets it
  const testing::FakeProducer producer = s.play_with_subtitles_on();
  ASSERT_NO_FATAL_FAILURE(s.tick_until_a_subtitle_shows(1s));
  ASSERT_TRUE(core.subtitle_engine.cues());
  ASSERT_EQ(core.subtitle_engine.cues()->front().lines.front().size(), kMaxCueTextBytes);
  const auto layer = s.rig.host->last(testing::RenderOp::SetSubtitleLayer);
  const rk::hud::SubtitleBitmap& picture = *core.subtitle_engine.picture();
  EXPECT_GE(layer->y, 68.0f) << "the picture's top is below the toolbar";
  EXPECT_LE(layer->y + float(picture.height) - float(picture.pad), 480.0f);

  // Drawn whole, the same cue would be taller than the room below the toolbar.
  const auto params = subtitle_render_params(core.subtitle_engine.style, 640, 480);
  auto rasterizer = testing::pinned_rasterizer();
  const auto* whole = rk::hud::render_subtitle_lines(
      rasterizer, core.subtitle_engine.cues()->front().lines, params);
  ASSERT_TRUE(whole);
  EXPECT_GT(whole->height, 480u - 68u);
  EXPECT_LT(picture.height, whole->height);
}

}  // namespace
}  // namespace rk::app
