/*
 * Checks how a remembered choice is matched to a track list, how the menu and cycling commands
 * answer, and what the subtitle step logs while something it needs is absent. The cases build
 * small catalogues in memory with catalogue() and turn returned pointers into list indexes with
 * position(). The last case also writes a sidecar file to the temporary directory and takes one
 * engine through successive states, so the order of its updates matters.
 */
#include "rk-app-core/subtitles/subtitle_choice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "rk-app-core/subtitles/subtitle_step.h"
#include "rk-source/path_list_source.h"

namespace rk::app {
namespace {

using rk::media::MediaTracks;
using rk::media::SubtitleCodecKind;
using rk::media::TrackInfo;

// One subtitle track of a test catalogue. The field order matters, because the cases fill it by
// position: {"de", true} is a forced German track.
struct TrackSpec {
  std::optional<std::string> language;
  bool forced = false;
  bool hearing_impaired = false;
  bool is_default = false;
  SubtitleCodecKind kind = SubtitleCodecKind::Text;
};

// Audio, when given, takes index 0 and the subtitles count on from there, so indexes are unique
// across both lists. The first part of each id equals probe_id.
MediaTracks catalogue(std::vector<TrackSpec> specs, std::optional<std::string> audio = {}) {
  MediaTracks tracks;
  tracks.probe_id = 1;
  std::uint64_t index = 0;
  if (audio) {
    TrackInfo a;
    a.language = audio;
    a.id = {1, index++};
    tracks.audio.tracks.push_back(a);
  }
  for (const TrackSpec& s : specs) {
    TrackInfo t;
    t.codec_id = s.kind == SubtitleCodecKind::Bitmap ? "hdmv_pgs_subtitle" : "subrip";
    t.language = s.language;
    t.forced = s.forced;
    t.hearing_impaired = s.hearing_impaired;
    t.is_default = s.is_default;
    t.subtitle_class = s.kind;
    t.kind = rk::media::TrackKind::Legible;
    t.id = {1, index++};
    tracks.subtitles.tracks.push_back(t);
  }
  return tracks;
}

// The position in the subtitle list of the answer, or -1 for none.
int position(const MediaTracks& tracks, const TrackInfo* t) {
  // The subtraction is valid only for a pointer into this catalogue's own vector, so tracks must
  // be the object the answer came from.
  return t ? static_cast<int>(t - tracks.subtitles.tracks.data()) : -1;
}

// The id {99, 99} matches nothing catalogue() makes, so a lookup goes past the exact track to the
// language score.
SubtitlePreference remembering(const char* language, bool forced, bool hearing_impaired) {
  SubtitlePreference p;
  p.on = true;
  p.chosen_track = rk::media::TrackId{99, 99};  // a track of another video
  p.chosen_language = language;
  p.chosen_forced = forced;
  p.chosen_hearing_impaired = hearing_impaired;
  return p;
}

TEST(SubtitleChoiceScoring, LanguageForcedAndHearingImpaired) {
  // en-GB scores 4 + 2 + 1 and en-US 8 + 0 + 1: en-US wins.
  auto tracks = catalogue({{"en-GB"}, {"en-US", true}});
  EXPECT_EQ(
      position(tracks, find_remembered_subtitle_track(remembering("en-US", false, false), tracks)),
      1);
  // Two English tracks, one forced, the choice not forced: 8 + 2 + 1 beats 8 + 0 + 1.
  tracks = catalogue({{"eng", true}, {"en"}});
  EXPECT_EQ(
      position(tracks, find_remembered_subtitle_track(remembering("en", false, false), tracks)), 1);
  // Equal scores: the first wins.
  tracks = catalogue({{"fr"}, {"fr"}});
  EXPECT_EQ(
      position(tracks, find_remembered_subtitle_track(remembering("fre", false, true), tracks)), 0);
  // No candidate: the fallbacks.
  tracks = catalogue({{"de", true}, {"it"}, {"es", false, false, true}});
  // No track is Japanese, so the fallbacks decide: Spanish at index 2 is default and not forced,
  // which beats Italian, not forced but not default, although Italian comes earlier.
  EXPECT_EQ(
      position(tracks, find_remembered_subtitle_track(remembering("ja", false, false), tracks)), 2);
}

// Each catalogue reaches one step further down the fallbacks: default and not forced, then not
// forced, then whatever is usable, then none, since a bitmap track is not usable even as the
// default.
TEST(SubtitleChoiceScoring, AutomaticFallbacks) {
  SubtitlePreference automatic;
  automatic.on = true;
  auto tracks = catalogue({{"en", true}, {"en", false, false, true}});
  EXPECT_EQ(position(tracks, find_remembered_subtitle_track(automatic, tracks)), 1);
  tracks = catalogue({{"en", true}, {"fr"}});
  EXPECT_EQ(position(tracks, find_remembered_subtitle_track(automatic, tracks)), 1);
  tracks = catalogue({{"en", true}});
  EXPECT_EQ(position(tracks, find_remembered_subtitle_track(automatic, tracks)), 0);
  tracks = catalogue({{"en", false, false, true, SubtitleCodecKind::Bitmap}});
  EXPECT_EQ(find_remembered_subtitle_track(automatic, tracks), nullptr);
}

TEST(SubtitleChoiceScoring, AnUnusableChosenTrackFallsBackToItsLanguage) {
  auto tracks = catalogue({{"en", false, false, false, SubtitleCodecKind::Bitmap}, {"fr"}, {"en"}});
  SubtitlePreference p;
  // The choice is stored although the track is a bitmap one, because usability is tested only at
  // lookup. There the id is rejected, and the language search skips index 0 and finds "en" at
  // index 2.
  remember_subtitle_choice(p, SubtitleChoice::of_track(tracks.subtitles.tracks[0].id), tracks);
  EXPECT_TRUE(p.on);
  EXPECT_EQ(p.chosen_language, "en");
  EXPECT_EQ(position(tracks, find_remembered_subtitle_track(p, tracks)), 2);
}

TEST(SubtitleChoiceScoring, OffKeepsTheTrackForTurningOnAgain) {
  auto tracks = catalogue({{"en"}, {"fr"}});
  SubtitlePreference p;
  remember_subtitle_choice(p, SubtitleChoice::of_track(tracks.subtitles.tracks[1].id), tracks);
  remember_subtitle_choice(p, SubtitleChoice::off(), tracks);
  EXPECT_FALSE(p.on);
  EXPECT_EQ(find_remembered_subtitle_track(p, tracks), nullptr);
  // Setting the flag is enough: Off left chosen_track in place, so the French track is found by
  // its id.
  p.on = true;  // the toggle action
  EXPECT_EQ(position(tracks, find_remembered_subtitle_track(p, tracks)), 1);
  remember_subtitle_choice(p, SubtitleChoice::automatic(), tracks);
  EXPECT_FALSE(p.chosen_track);
  EXPECT_FALSE(p.chosen_language);
}

// p.on stays false, so only the forced rule can answer. The track says "de" and the audio "ger",
// so they match by language name, not by spelling.
TEST(SubtitlePick, AForcedTrackInTheAudiosLanguageWhileSubtitlesAreOff) {
  const auto tracks = catalogue({{"en"}, {"de", true}}, "ger");
  SubtitlePreference p;
  p.always_forced = true;
  const auto audio = default_audio_language(tracks);
  ASSERT_EQ(audio, "ger");
  EXPECT_EQ(position(tracks, pick_subtitle_track(p, tracks, *audio)), 1);
  EXPECT_EQ(pick_subtitle_track(p, tracks, std::nullopt), nullptr);
  p.always_forced = false;
  EXPECT_EQ(pick_subtitle_track(p, tracks, *audio), nullptr);
}

TEST(SubtitleCommands, MenuCyclingAndToasts) {
  const auto tracks =
      catalogue({{"en"}, {"en", false, false, false, SubtitleCodecKind::Bitmap}, {"fr"}});
  const auto choices = subtitle_choices(tracks);
  // Off, Automatic and the two usable tracks make four. The bitmap track gets no entry, so choice
  // 3 is the track at index 2.
  ASSERT_EQ(choices.size(), 4u);
  EXPECT_EQ(choices[0], SubtitleChoice::off());
  EXPECT_EQ(choices[1], SubtitleChoice::automatic());
  EXPECT_EQ(choices[3], SubtitleChoice::of_track(tracks.subtitles.tracks[2].id));
  EXPECT_EQ(select_subtitle_track(tracks, 3), choices[3]);
  EXPECT_FALSE(select_subtitle_track(tracks, 4));  // past the last choice
  // Without a usable track even Automatic is left out.
  EXPECT_EQ(subtitle_choices(catalogue({{"en", false, false, false, SubtitleCodecKind::Bitmap}})),
            std::vector<SubtitleChoice>{SubtitleChoice::off()});

  // Cycling: the last usable track wraps to the first; bitmap tracks are skipped.
  EXPECT_EQ(next_subtitle_track(tracks, tracks.subtitles.tracks[0].id),
            tracks.subtitles.tracks[2].id);
  EXPECT_EQ(next_subtitle_track(tracks, tracks.subtitles.tracks[2].id),
            tracks.subtitles.tracks[0].id);
  EXPECT_EQ(next_subtitle_track(tracks, std::nullopt), tracks.subtitles.tracks[0].id);

  SubtitleEngine engine(Settings{}, {nullptr, [](std::string_view) {}, false});
  const auto reading = cycle_subtitle_track(engine, nullptr);
  // The answer holds either a toast or a choice; std::get throws on the wrong one, which fails the
  // case.
  EXPECT_EQ(std::get<SubtitleToast>(reading), (SubtitleToast{"Reading tracks…", true}));
  const auto bitmaps_only = catalogue({{"en", false, false, false, SubtitleCodecKind::Bitmap}});
  EXPECT_EQ(std::get<SubtitleToast>(cycle_subtitle_track(engine, &bitmaps_only)),
            (SubtitleToast{"No subtitle tracks", false}));

  const auto label = [](const TrackInfo& t) { return "label " + t.language.value_or("?"); };
  EXPECT_EQ(apply_subtitle_choice(engine, SubtitleChoice::of_track(tracks.subtitles.tracks[2].id),
                                  tracks, label),
            (SubtitleToast{"label fr", true}));
  EXPECT_TRUE(engine.choice.on);
  const auto next = cycle_subtitle_track(engine, &tracks);  // fr is the current one: wraps to en
  EXPECT_EQ(std::get<SubtitleChoice>(next),
            SubtitleChoice::of_track(tracks.subtitles.tracks[0].id));
  // No track has the id {5, 5}, so there is nothing to label and the general text is expected.
  EXPECT_EQ(apply_subtitle_choice(engine, SubtitleChoice::of_track({5, 5}), tracks, label),
            (SubtitleToast{"Subtitles on", true}));
  EXPECT_EQ(apply_subtitle_choice(engine, SubtitleChoice::automatic(), tracks, label),
            (SubtitleToast{"Subtitles automatic", true}));
  EXPECT_EQ(apply_subtitle_choice(engine, SubtitleChoice::off(), tracks, label),
            (SubtitleToast{"Subtitles off", false}));
  EXPECT_FALSE(engine.choice.on);
}

TEST(SubtitleStep, VideoRectangleBelowTheToolbar) {
  SubtitleViewport v;
  v.width = 1920;
  v.height = 1080;
  v.toolbar_inset = 40;
  v.image_width = 1920;
  v.image_height = 800;
  // The toolbar leaves 1080 - 40 = 1040 pixels of height. The image fits at its own size and is
  // centred there, so y is 40 + 120 = 160.
  const Rect r = subtitle_video_rect(v);
  EXPECT_EQ(r.w, 1920);
  EXPECT_EQ(r.h, 800);
  EXPECT_FLOAT_EQ(r.y, 40 + (1040 - 800) / 2.0f);
  v.toolbar_inset = 2000;  // taller than the viewport: a band of 1 pixel
  const Rect thin = subtitle_video_rect(v);
  EXPECT_LE(thin.h, 1.0f);
  EXPECT_GE(thin.y, 2000.0f);
}

TEST(SubtitleStep, IdleClearsAndMissingPlacementsDropThePicture) {
  std::vector<std::string> lines;
  Settings settings;
  settings.subtitles = true;
  SubtitleEngine engine(settings,
                        {nullptr, [&](std::string_view l) { lines.emplace_back(l); }, true});
  SubtitleFrame frame;
  frame.displayed_item = 3;
  update_subtitles(engine, frame);
  EXPECT_EQ(lines.back(),
            "idle: displayed_item=Some(3) session_active=false on=true always_forced=true");
  frame.session_active = true;
  // No catalogue yet: nothing can be drawn, the wait is the one line, however many frames pass.
  for (int i = 0; i < 3; ++i) update_subtitles(engine, frame);
  EXPECT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "waiting: the track catalog hasn't been probed yet");

  // A sidecar track loading: now the placement and then the playhead are what is missing.
  const auto folder =
      std::filesystem::temp_directory_path() / ("rk-subtitle-step-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "movie.en.srt") << "1\n00:00:01,000 --> 00:00:02,000\nhello\n";
  frame.source = rk::source::path_list_source({folder / "movie.mkv"});
  MediaTracks tracks = catalogue({{"en"}});
  tracks.sources[tracks.subtitles.tracks[0].id.index] = rk::media::Sidecar{folder / "movie.en.srt"};
  // The frame holds a plain pointer, so tracks must outlive the updates below.
  frame.tracks = &tracks;
  update_subtitles(engine, frame);
  EXPECT_EQ(lines.back(), "no video_placement — the still geometry isn't up yet");
  // Up to here the playhead was missing too, yet the log named only the placement: the placement
  // is reported first.
  frame.viewport = SubtitleViewport{1920, 1080, 0, 1920, 1080, {}};
  update_subtitles(engine, frame);
  update_subtitles(engine, frame);
  EXPECT_EQ(lines.back(), "no playhead yet — the shell hasn't reported one");
  // Either missing condition makes the step idle: the first update had an item but no active
  // session, this one has a session but no item.
  frame.displayed_item.reset();
  update_subtitles(engine, frame);
  EXPECT_EQ(lines.back(),
            "idle: displayed_item=None session_active=true on=true always_forced=true");
  // With an error_code remove_all reports a file system error instead of throwing, so a failed
  // clean-up does not fail the case.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace rk::app
