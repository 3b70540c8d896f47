// Media details and the track catalogue's texts: sidecar names read as the tags say, the track
// label grammar, the Details sections and the track menus, on hand-made catalogues; and the
// whole probe over a real FFmpeg movie beside real subtitle files, on disk and inside a zip.

#include "rk-app-core/playback/media_details.h"

#include <gtest/gtest.h>

#include <chrono>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/playback/media_details_test_support.h"
#include "rk-app-core/playback/sidecar_subtitles.h"
#include "rk-app-core/playback/track_catalogue.h"
#include "rk-app-core/subtitles/subtitle_test_support.h"
#include "rk-archive/archive_open.h"
#include "rk-source/path_list_source.h"

namespace rk::app {
namespace {

using namespace std::chrono_literals;
using rk::media::AudioDetails;
using rk::media::MediaTracks;
using rk::media::SubtitleCodecKind;
using rk::media::TrackInfo;
using rk::media::TrackKind;
using rk::media::TrackList;
using rk::media::TrackListStatus;
namespace fs = std::filesystem;

// ---- Sidecar names ----

struct SidecarCase {
  // Path of the candidate file, tested against films/Movie.mkv.
  const char* sibling;
  // When false, the fields below are not compared.
  bool accepted;
  std::optional<std::string> language;
  std::optional<std::string> title;
  bool forced = false;
  bool hearing_impaired = false;
};

// Tags are the dot-separated words between the movie's stem and the extension. The table covers
// matching regardless of case, stems that merely begin alike, and what becomes of words that are
// neither a flag nor a language.
TEST(SidecarNames, TagsGiveLanguageFlagsAndTitle) {
  // Some rows are easy to misread. "hi" is the hearing-impaired flag and not a language, even when
  // it stands alone. "und" gives no language. "xx" is not recognised as a language, so it joins
  // the title, and in "en.fr" the first language wins while the second becomes the title. Empty
  // tags between doubled dots are skipped, and the folder of the sibling plays no part in the
  // match.
  const SidecarCase cases[] = {
      {"Movie.srt", true, {}, {}},
      {"movie.EN.forced.SRT", true, "EN", {}, true},
      {"Movie2.srt", false, {}, {}},
      {"Movie_en.srt", false, {}, {}},
      {"Movie.en.txt", false, {}, {}},
      {"Movie.mkv", false, {}, {}},
      {"Movie", false, {}, {}},
      {"Movie.en.hi.srt", true, "en", {}, false, true},
      {"Movie.hi.srt", true, {}, {}, false, true},
      {"Movie.English.sdh.srt", true, "English", {}, false, true},
      {"Movie.pt-BR.srt", true, "pt-BR", {}},
      {"Movie.und.srt", true, {}, {}},
      {"Movie.xx.Director's Cut.srt", true, {}, "xx Director's Cut"},
      {"Movie.en.fr.srt", true, "en", "fr"},
      {"Movie.french.vtt", true, "french", {}},
      {"Movie..en..srt", true, "en", {}},
      {"sub/Movie.de.ass", true, "de", {}},
  };
  for (const SidecarCase& c : cases) {
    SCOPED_TRACE(c.sibling);
    const auto sidecar = parse_sidecar_name("films/Movie.mkv", c.sibling);
    ASSERT_EQ(sidecar.has_value(), c.accepted);
    // A rejected name has no parsed value to look into; the assertion above has already checked
    // that this was expected.
    if (!sidecar) continue;
    EXPECT_EQ(sidecar->language, c.language);
    EXPECT_EQ(sidecar->title, c.title);
    EXPECT_EQ(sidecar->forced, c.forced);
    EXPECT_EQ(sidecar->hearing_impaired, c.hearing_impaired);
  }
}

TEST(SidecarNames, FlagWordsAndFormats) {
  // One name carrying a word for each flag, in mixed case: "cc" means hearing impaired, "ad" audio
  // description, and "force" counts the same as "forced".
  const auto all = parse_sidecar_name("a.mp4", "a.default.COMMENTARY.ad.cc.force.smi");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->is_default && all->commentary && all->audio_description &&
              all->hearing_impaired && all->forced);
  // Flag words are used up as flags, so none of them is left over to be taken for a language.
  EXPECT_FALSE(all->language);
  EXPECT_EQ(all->format, "sami");
  // Several extensions may share one format, as "vtt" and "webvtt" do, and case is ignored. An
  // extension without a format yields nullopt, which is also the answer for an empty one.
  const std::pair<const char*, std::optional<std::string_view>> formats[] = {
      {"srt", "subrip"},   {"VTT", "webvtt"},     {"webvtt", "webvtt"},
      {"ass", "ass"},      {"ssa", "ssa"},        {"sami", "sami"},
      {"sub", "microdvd"}, {"idx", std::nullopt}, {"", std::nullopt}};
  for (const auto& [extension, format] : formats) EXPECT_EQ(sidecar_format(extension), format);
}

// Follows the sidecars from the folder listing to finished tracks, the same two calls that the
// probe makes.
TEST(SidecarNames, ListedFromTheFolderSortedAndNumberedAfterTheCatalogue) {
  testing::TestFolder dir;
  const fs::path movie = dir / "Movie.mkv";
  // The movie is never decoded here; only its name and folder matter, so three bytes will do.
  testing::write_bytes(movie, {1, 2, 3});
  // French is written before English so that the sorted result cannot come from the order of
  // creation. The last two names belong to other movies and must be left out.
  for (const char* name : {"Movie.fr.srt", "Movie.en.srt", "Movie2.srt", "Other.en.srt"}) {
    std::ofstream(dir / name) << "x";
  }
  const auto source = rk::source::path_list_source({movie});
  const auto sidecars = add_sidecar_tracks(*source, 0);
  ASSERT_EQ(sidecars.size(), 2u);
  EXPECT_EQ(sidecars[0].location, rk::source::MediaLocation(dir / "Movie.en.srt"));
  EXPECT_EQ(sidecars[1].location, rk::source::MediaLocation(dir / "Movie.fr.srt"));

  // The counter is passed by reference: the two sidecars take 7 and 8, and it comes back as 9, the
  // next free index.
  std::uint64_t next = 7;
  const auto tracks = sidecar_tracks(sidecars, 3, next);
  EXPECT_EQ(next, 9u);
  ASSERT_EQ(tracks.size(), 2u);
  const TrackInfo& first = tracks[0].first;
  // The id pairs the probe's number, 3, with the track's index, 7.
  EXPECT_EQ(first.id, (rk::media::TrackId{3, 7}));
  // The track carries the display name, where sidecar_format gives the lower-case "subrip".
  EXPECT_EQ(first.codec, "SubRip");
  EXPECT_EQ(first.subtitle_class, SubtitleCodecKind::Text);
  EXPECT_EQ(first.kind, TrackKind::Legible);
  EXPECT_TRUE(first.external);
  EXPECT_EQ(tracks[1].first.language, "fr");

  // Without a folder or an archive around it, a video has no sidecars.
  testing::TestItemSource loose({{"Movie.mkv", {}, fs::path("Movie.mkv"), false}});
  // A bare file name has an empty parent path, so there is no folder to list.
  EXPECT_TRUE(add_sidecar_tracks(loose, 0).empty());
}

// ---- Track labels ----

TrackInfo audio_track(std::optional<std::string> language, std::string codec, AudioDetails details,
                      std::uint64_t index = 1) {
  // The track belongs to probe 1, as do those of subtitle_track, so ids built by the two helpers
  // differ only by index.
  TrackInfo t;
  t.codec = std::move(codec);
  t.language = std::move(language);
  t.audio = std::move(details);
  t.id = {1, index};
  t.kind = TrackKind::Audible;
  return t;
}

TrackInfo subtitle_track(std::optional<std::string> language, std::string codec,
                         SubtitleCodecKind kind = SubtitleCodecKind::Text,
                         std::uint64_t index = 10) {
  // The default index of 10 keeps a subtitle track apart from an audio track made with its default
  // of 1.
  TrackInfo t;
  t.codec = std::move(codec);
  t.language = std::move(language);
  t.id = {1, index};
  t.kind = TrackKind::Legible;
  t.subtitle_class = kind;
  return t;
}

// Each track below is built to bring out one rule of the label: which parts appear, in what order,
// and which are left out because another part already says the same.
TEST(TrackLabel, TheGrammarOfEveryPart) {
  // The details are the channel layout, the sample rate and the channel count. Without a layout
  // the label falls back to the count, "2 channels".
  TrackInfo english = audio_track("eng", "AAC", {std::nullopt, 48'000, 2});
  english.is_default = true;
  // Differs from the track above only by its layout, which then follows the codec and takes the
  // place of the channel count.
  TrackInfo stereo = english;
  stereo.audio->channel_layout = "stereo";
  // Neither language nor codec: the label starts with the first part that exists, without a
  // leading separator. One channel is written in the singular.
  TrackInfo mono = audio_track({}, "", {std::nullopt, 44'100, 1});
  TrackInfo commentary = audio_track("fre", "AC-3", {"5.1(side)", 22'050, 6});
  // The padded title is reduced to the plain word "Commentary" in the label.
  commentary.title = "  Director's Commentary ";
  TrackInfo described = audio_track("de", "Opus", {});
  // On an audio track the audio description goes in brackets after the language, while hearing
  // impaired becomes a part of its own further on.
  described.audio_description = true;
  described.hearing_impaired = true;
  // A subtitle track for the hearing impaired shows "(SDH)" after its language, and the title
  // "SDH" is not repeated.
  TrackInfo sdh = subtitle_track("fre", "SubRip");
  sdh.hearing_impaired = true;
  sdh.title = "SDH";
  // With no language to attach "(SDH)" to, the flag is spelled out as a separate part.
  TrackInfo bare_sdh = subtitle_track({}, "SubRip");
  bare_sdh.hearing_impaired = true;
  // Bitmap subtitles are labelled "Unsupported", the same tracks the subtitle menu leaves out.
  TrackInfo pgs = subtitle_track("eng", "PGS", SubtitleCodecKind::Bitmap);
  pgs.forced = true;
  TrackInfo named = subtitle_track("en", "WebVTT");
  // The title only repeats the language's name in another case, so it is dropped from the label.
  named.title = "english";
  named.external = true;
  named.audio_description = true;
  // With nothing known the label is empty; no placeholder is made up for it.
  TrackInfo empty = subtitle_track({}, "");

  const std::pair<TrackInfo, std::string> cases[] = {
      {english, "English · AAC · 2 channels · 48 kHz · Default"},
      {stereo, "English · AAC stereo · 48 kHz · Default"},
      {mono, "1 channel · 44.1 kHz"},
      {commentary, "French · AC-3 5.1(side) · 22.05 kHz · Commentary"},
      {described, "German (Audio description) · Opus · Hearing impaired"},
      {sdh, "French (SDH) · SubRip"},
      {bare_sdh, "SubRip · Hearing impaired"},
      {pgs, "English · PGS · Forced · Unsupported"},
      {named, "English · WebVTT · Audio description · External"},
      {empty, ""},
  };
  for (const auto& [track, label] : cases) EXPECT_EQ(track_label(track), label);
}

TEST(TrackLabel, KilohertzWithoutTrailingZeros) {
  // At most two decimals are kept and trailing zeros go: 44100 gives 44.1, while 11025 is 11.025
  // and rounds to 11.03.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {48'000, "48 kHz"}, {44'100, "44.1 kHz"}, {22'050, "22.05 kHz"},
      {8'000, "8 kHz"},   {96'000, "96 kHz"},   {11'025, "11.03 kHz"}};
  for (const auto& [rate, text] : cases) EXPECT_EQ(format_khz(rate), text);
}

// ---- Details sections ----

TEST(TrackSections, EachStatusWithThePresence) {
  // The three fields are the tracks, the declared count and the status. When no track was found,
  // the sound presence decides what the section says.
  TrackList none{{}, std::nullopt, TrackListStatus::NoneFound};
  EXPECT_EQ(testing::row_texts(track_section_rows("Audio", none, AudioPresence::No)),
            std::vector<std::string>{"Audio: No"});
  EXPECT_EQ(testing::row_texts(track_section_rows("Audio", none, AudioPresence::Yes)),
            std::vector<std::string>{"Audio: Present — details unavailable"});
  // With no tracks and no word on the sound, the section is omitted, since "No" would claim more
  // than is known.
  EXPECT_TRUE(track_section_rows("Audio", none, AudioPresence::Unknown).empty());

  // A complete list with a declared count of 0 is an answer in itself, so "No" appears even though
  // the presence is unknown.
  TrackList empty{{}, 0, TrackListStatus::Complete};
  EXPECT_EQ(testing::row_texts(track_section_rows("Subtitles", empty, AudioPresence::Unknown)),
            std::vector<std::string>{"Subtitles: No"});

  // A partial list shows the tracks it has, numbered from 1, and closes with a line saying that
  // there are more.
  TrackList partial{{subtitle_track("eng", "SubRip"), subtitle_track({}, "ASS")},
                    std::nullopt,
                    TrackListStatus::Partial};
  EXPECT_EQ(testing::row_texts(track_section_rows("Subtitles", partial, AudioPresence::Unknown)),
            (std::vector<std::string>{"# Subtitles", "Track 1: English · SubRip", "Track 2: ASS",
                                      "More tracks exist — Details unavailable"}));
  TrackList complete = partial;
  complete.status = TrackListStatus::Complete;
  complete.declared_count = 2;
  // Three rows are the heading and the two tracks; a complete list has no closing line.
  EXPECT_EQ(track_section_rows("Subtitles", complete, AudioPresence::Unknown).size(), 3u);
}

// ---- Menus ----

MediaTracks menu_catalogue() {
  // Indexes run from 1 to 5 across both lists, so an id names one track of the whole catalogue.
  // The bitmap track sits between the two usable subtitles, which makes menu rows and catalogue
  // positions drift apart.
  MediaTracks tracks;
  tracks.probe_id = 1;
  tracks.audio.tracks = {audio_track("eng", "AAC", {"stereo", 48'000, 2}, 1),
                         audio_track("fre", "AC-3", {"5.1", 48'000, 6}, 2)};
  tracks.subtitles.tracks = {subtitle_track("eng", "SubRip", SubtitleCodecKind::Text, 3),
                             subtitle_track("eng", "PGS", SubtitleCodecKind::Bitmap, 4),
                             subtitle_track("fre", "ASS", SubtitleCodecKind::StyledText, 5)};
  return tracks;
}

SubtitleEngine quiet_engine() {
  // The callback discards its text, so the tests get an engine that only serves to hold the user's
  // choice.
  return SubtitleEngine(Settings{}, {&testing::pinned_rasterizer, [](std::string_view) {}, false});
}

// The playing track is found by its whole id, probe number and index together, and not by its
// position in the list.
TEST(TrackMenus, AudioRowsMarkThePlayingTrack) {
  const MediaTracks tracks = menu_catalogue();
  EXPECT_EQ(audio_track_rows(tracks.audio, rk::media::TrackId{1, 2}),
            (std::vector<TrackChoiceRow>{{"English · AAC stereo · 48 kHz", false},
                                         {"French · AC-3 5.1 · 48 kHz", true}}));
  // With no playing track known, the row is left unmarked.
  EXPECT_EQ(audio_track_rows(tracks.audio, std::nullopt)[0].active, false);
  // An id of another probe never matches.
  EXPECT_FALSE(audio_track_rows(tracks.audio, rk::media::TrackId{2, 2})[1].active);
}

// The menu puts Off and Automatic before the tracks and skips those that cannot be shown, here the
// PGS one.
TEST(TrackMenus, SubtitleRowsOfferTheUsableTracks) {
  const MediaTracks tracks = menu_catalogue();
  SubtitleEngine engine = quiet_engine();
  // Off with a remembered track: Off is marked.
  engine.choice.on = false;
  // This is the French ASS track, the third in the catalogue. Being switched off outranks it, yet
  // the choice stays remembered for when subtitles come back on.
  engine.choice.chosen_track = tracks.subtitles.tracks[2].id;
  EXPECT_EQ(subtitle_track_rows(tracks, engine),
            (std::vector<TrackChoiceRow>{{"Off", true},
                                         {"Automatic", false},
                                         {"English · SubRip", false},
                                         {"French · ASS", false}}));
  // Switching on is enough to bring the mark back to the remembered track, without choosing it
  // again.
  engine.choice.on = true;
  const auto rows = subtitle_track_rows(tracks, engine);
  EXPECT_FALSE(rows[0].active);
  // Row 3 is catalogue position 2: two fixed rows come first, and the bitmap track in between
  // takes no row.
  EXPECT_TRUE(rows[3].active);

  // When no track is usable, Automatic goes as well, and Off is marked although the choice is
  // still on.
  MediaTracks bitmaps = tracks;
  bitmaps.subtitles.tracks = {tracks.subtitles.tracks[1]};
  EXPECT_EQ(subtitle_track_rows(bitmaps, engine), (std::vector<TrackChoiceRow>{{"Off", true}}));
}

// ---- Video rows ----

TEST(VideoDetailRows, DurationFrameRateAndSound) {
  // Times round to the nearest second, so 59.6 s carries over into 1:00 and 3599.4 s stays at
  // 59:59. A video of 0.3 s shows 0:01, not 0:00.
  const std::pair<std::chrono::nanoseconds, const char*> durations[] = {
      {59'600ms, "1:00"}, {300ms, "0:01"}, {3600s, "1:00:00"}, {3'599'400ms, "59:59"}};
  for (const auto& [duration, text] : durations) {
    rk::media::VideoInfo info;
    info.duration = duration;
    info.codec = "H.264";
    // Longer than the two decimals shown, to check the formatting to 29.97.
    info.frame_rate = 29.97002997;
    info.has_audio = true;
    std::vector<InfoRow> rows;
    AudioPresence presence = AudioPresence::Unknown;
    video_detail_rows(rows, info, presence);
    EXPECT_EQ(testing::row_texts(rows),
              (std::vector<std::string>{std::string("Duration: ") + text, "Video codec: H.264",
                                        "Frame rate: 29.97 fps"}));
    EXPECT_EQ(presence, AudioPresence::Yes);
  }
  // Only the codec is set. The duration and frame rate rows are left out, and the sound goes from
  // Unknown to No because the info reports no audio.
  rk::media::VideoInfo unknown;
  unknown.codec = "Video";
  std::vector<InfoRow> rows;
  AudioPresence presence = AudioPresence::Unknown;
  video_detail_rows(rows, unknown, presence);
  EXPECT_EQ(testing::row_texts(rows), std::vector<std::string>{"Video codec: Video"});
  EXPECT_EQ(presence, AudioPresence::No);
}

// ---- The whole probe on a real movie ----

std::vector<std::string> labels_of(const TrackList& list) {
  // Keeps the order of the list, so the comparisons below check the order of the tracks as well as
  // their texts.
  std::vector<std::string> out;
  for (const TrackInfo& t : list.tracks) out.push_back(track_label(t));
  return out;
}

// Runs the probe on this thread over a real file, then carries the result on through labels,
// sections and menus, so a change in any of those steps shows up here.
TEST(MediaDetailsProbe, MovieBesideItsSubtitleFiles) {
  testing::TestFolder dir;
  const fs::path movie = testing::movie_with_sidecars(dir.path());
  const auto source = rk::source::path_list_source({movie});
  const MediaDetails details = probe_media_details(*source, 0, 77);

  EXPECT_EQ(details.probe_state, ProbeState::Done);
  EXPECT_EQ(details.file_size, fs::file_size(movie));
  // The presence and the rows come from the reader probe, so these checks fail if only FFmpeg
  // could open the movie.
  EXPECT_EQ(details.audio_presence, AudioPresence::Yes);
  EXPECT_EQ(
      testing::row_texts(details.rows),
      (std::vector<std::string>{"Duration: 0:02", "Video codec: H.264", "Frame rate: 25.00 fps"}));
  ASSERT_TRUE(details.tracks);
  const MediaTracks& tracks = *details.tracks;
  // Both probes can produce a catalogue; the origin shows that FFmpeg's replaced the reader's.
  EXPECT_EQ(tracks.origin, rk::media::kOriginFfmpeg);
  EXPECT_EQ(labels_of(tracks.audio),
            (std::vector<std::string>{"English · AAC stereo · 48 kHz · Default",
                                      "French · AC-3 5.1(side) · 48 kHz · Commentary"}));
  // The embedded track, then the accepted files sorted by name: Movie2.srt is not this movie's
  // and "und" names no language.
  EXPECT_EQ(
      labels_of(tracks.subtitles),
      (std::vector<std::string>{"English · SubRip · Forced", "English (SDH) · SubRip · External",
                                "English · SubRip · Forced · External",
                                "SubRip · Hearing impaired · External", "SubRip · External"}));
  // One embedded track and four sidecars: the count is brought up to date after the files are
  // added.
  EXPECT_EQ(tracks.subtitles.declared_count, 5);
  // Position 0 is the embedded track, so position 1 is the first sidecar.
  const auto& sdh = tracks.subtitles.tracks[1];
  EXPECT_EQ(sdh.id, (rk::media::TrackId{77, 4}));  // after the streams 0..3
  EXPECT_EQ(tracks.sources.at(4),
            rk::media::MetadataSource(rk::media::Sidecar{dir / "Movie.English.sdh.srt"}));
  // The four sidecars take the indexes 4 to 7 in name order, which makes this one the last.
  EXPECT_EQ(tracks.sources.at(7),
            rk::media::MetadataSource(rk::media::Sidecar{dir / "Movie.und.srt"}));

  // Track numbers in the sections start again at 1 for each kind and have nothing to do with the
  // indexes in the ids.
  EXPECT_EQ(testing::row_texts(track_detail_rows(tracks, details.audio_presence)),
            (std::vector<std::string>{
                "# Audio", "Track 1: English · AAC stereo · 48 kHz · Default",
                "Track 2: French · AC-3 5.1(side) · 48 kHz · Commentary", "# Subtitles",
                "Track 1: English · SubRip · Forced", "Track 2: English (SDH) · SubRip · External",
                "Track 3: English · SubRip · Forced · External",
                "Track 4: SubRip · Hearing impaired · External", "Track 5: SubRip · External"}));

  // The menus: the audio tracks with the playing one marked, the subtitle choices with the
  // remembered track resolved.
  EXPECT_EQ(
      audio_track_rows(tracks.audio, tracks.audio.tracks[0].id),
      (std::vector<TrackChoiceRow>{{"English · AAC stereo · 48 kHz · Default", true},
                                   {"French · AC-3 5.1(side) · 48 kHz · Commentary", false}}));
  SubtitleEngine engine = quiet_engine();
  engine.choice.on = true;
  // The external forced track. Its label differs from the embedded one's only by "External", so
  // the mark must follow the id and not the language or flags.
  engine.choice.chosen_track = tracks.subtitles.tracks[2].id;
  EXPECT_EQ(subtitle_track_rows(tracks, engine),
            (std::vector<TrackChoiceRow>{{"Off", false},
                                         {"Automatic", false},
                                         {"English · SubRip · Forced", false},
                                         {"English (SDH) · SubRip · External", false},
                                         {"English · SubRip · Forced · External", true},
                                         {"SubRip · Hearing impaired · External", false},
                                         {"SubRip · External", false}}));
}

// The same probe with the movie inside an archive, where the sidecars are other entries of the
// archive and not files in a folder.
TEST(MediaDetailsProbe, ZipMemberGetsItsSidecarsFromTheArchive) {
  testing::TestFolder dir;
  // Made in a subfolder so that the entries carry a folder in their names, which the sidecar's
  // location must keep.
  testing::movie_with_sidecars(dir / "films");
  // Changing into the folder first keeps the entry names relative. Only two of the subtitle files
  // are packed, one that matches the movie and Movie2.srt, which does not; -0 stores the entries
  // without compression.
  ASSERT_TRUE(testing::run_quietly("cd " + testing::shell_quote(dir.path()) +
                                   " && zip -q -0 movies.zip films/Movie.mkv "
                                   "films/Movie.en.forced.srt films/Movie2.srt"));
  rk::source::ArchiveProgress progress;
  auto opened = rk::archive::open_archive(dir / "movies.zip", rk::source::ArchiveKind::Zip,
                                          std::nullopt, progress);
  ASSERT_TRUE(opened);
  const auto& source = *opened->source;
  // The movie is looked up by name so that the test does not depend on the order in which the
  // archive lists its entries.
  std::optional<std::uint64_t> movie;
  for (std::uint64_t i = 0; i < source.len(); ++i) {
    if (source.item_name(i).ends_with("Movie.mkv")) movie = i;
  }
  ASSERT_TRUE(movie);
  const MediaDetails details = probe_media_details(source, *movie, 5);
  // The size is that of the movie itself, not of the zip around it.
  EXPECT_EQ(details.file_size, fs::file_size(dir / "films" / "Movie.mkv"));
  EXPECT_EQ(testing::row_texts(details.rows).size(), 3u);
  ASSERT_TRUE(details.tracks);
  // The embedded track and the one matching entry; Movie2.srt is rejected here just as it is on
  // disk.
  ASSERT_EQ(details.tracks->subtitles.tracks.size(), 2u);
  const TrackInfo& sidecar = details.tracks->subtitles.tracks[1];
  EXPECT_EQ(track_label(sidecar), "English · SubRip · Forced · External");
  // A sidecar in an archive is located by the archive's path together with the full entry name.
  EXPECT_EQ(details.tracks->sources.at(sidecar.id.index),
            rk::media::MetadataSource(rk::media::Sidecar{rk::source::ArchiveEntryLocation{
                dir / "movies.zip", "films/Movie.en.forced.srt"}}));
}

// Failure is told only by what is absent: the probe still returns an answer, holding whatever
// could be learnt without opening the video.
TEST(MediaDetailsProbe, WhatCannotBeReadHasNoCatalogue) {
  testing::TestFolder dir;
  // Eight bytes, too few to hold a movie, so both probes fail while the size can still be
  // measured.
  testing::write_bytes(dir / "broken.mp4", {0, 0, 0, 0x18, 'f', 't', 'y', 'p'});
  // The name matches the movie, so its absence from the answer comes from the missing catalogue
  // and not from the name.
  std::ofstream(dir / "broken.srt") << "1\n";
  const auto on_disk = rk::source::path_list_source({dir / "broken.mp4"});
  const MediaDetails broken = probe_media_details(*on_disk, 0, 1);
  EXPECT_TRUE(broken.rows.empty());
  EXPECT_FALSE(broken.tracks);  // and so no sidecar tracks
  // Unknown, not No: the presence is set only together with the rows, and no reader got that far.
  EXPECT_EQ(broken.audio_presence, AudioPresence::Unknown);
  EXPECT_EQ(broken.file_size, 8u);

  // Without a path the probe has to ask the source for the bytes, and it returns early when they
  // cannot be had.
  testing::TestItemSource unreadable({{"member.mkv", {1, 2}, std::nullopt, true}});
  const MediaDetails lost = probe_media_details(unreadable, 0, 1);
  EXPECT_FALSE(lost.tracks);
  EXPECT_EQ(lost.file_size, 2u);  // from the source's listing
}

TEST(MediaDetailsProbe, TheThreadAnswersOnItsChannel) {
  testing::TestFolder dir;
  const fs::path movie = testing::movie_with_sidecars(dir.path());
  // The arguments after the source are item 0, deck 4 and probe id 9, all different so that a
  // mix-up would show.
  PendingProbe probe = spawn_media_probe(rk::source::path_list_source({movie}), 0, 4, 9, "Movie");
  // The deck and name are copied into the returned value and never pass through the thread, so
  // they can be read before the answer comes.
  EXPECT_EQ(probe.deck, 4u);
  EXPECT_EQ(probe.name, "Movie");
  // Blocks for up to a minute, where the core would poll once per tick; the long limit leaves room
  // for a slow machine.
  auto answer = probe.receiver.recv_for(60s);
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->tracks);
  // The probe id has travelled through the thread into the catalogue, which ties the answer to its
  // request.
  EXPECT_EQ(answer->tracks->probe_id, 9u);
}

}  // namespace
}  // namespace rk::app
