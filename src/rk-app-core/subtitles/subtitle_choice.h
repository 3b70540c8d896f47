#pragma once
// Which subtitle track of a video shows. The user's choice is remembered as the track with its
// language and its forced and hearing-impaired flags, so that the next video gets the closest
// matching track; a forced track in the audio's language may show while subtitles are off.
//
// Main thread (the application core's); plain functions over the engine's choice fields.

#include <optional>
#include <string>
#include <string_view>

#include "rk-media/media_tracks.h"

namespace rk::app {

// One choice of the Subtitle Track menu.
struct SubtitleChoice {
  enum class Kind : std::uint8_t { Off, Automatic, Track };
  Kind kind = Kind::Off;
  rk::media::TrackId track{};  // Track only
  static SubtitleChoice off() { return {Kind::Off, {}}; }
  static SubtitleChoice automatic() { return {Kind::Automatic, {}}; }
  static SubtitleChoice of_track(rk::media::TrackId id) { return {Kind::Track, id}; }
  bool operator==(const SubtitleChoice&) const = default;
};

// The remembered choice. The two flags mean something only while chosen_language is present.
struct SubtitlePreference {
  std::optional<rk::media::TrackId> chosen_track;  // absent in Automatic mode
  std::optional<std::string> chosen_language;
  bool chosen_hearing_impaired = false;
  bool chosen_forced = false;
  bool on = false;             // subtitles are shown (the Settings key subtitles at start)
  bool always_forced = false;  // forced tracks in the audio's language show while off
};

// Off turns subtitles off and keeps the remembered track for the next time they are turned on;
// Automatic forgets the track and its language; a track is remembered with its language and
// flags (no language when the catalogue has no such track or it has none).
void remember_subtitle_choice(SubtitlePreference& preference, const SubtitleChoice& choice,
                              const rk::media::MediaTracks& tracks);

// With subtitles on: the remembered track when it is usable; else the usable track scoring
// highest against the remembered language (8 for the same language name, 4 for the same primary
// subtag, +2 for the same forced flag, +1 for the same hearing-impaired flag; the first of equal
// scores); else the first usable track that is default and not forced, the first not forced,
// the first. None when subtitles are off or no track is usable.
const rk::media::TrackInfo* find_remembered_subtitle_track(const SubtitlePreference& preference,
                                                           const rk::media::MediaTracks& tracks);

// The track to load: the remembered one, else (with always_forced and an audio language) the
// first usable forced track of the audio's language; else none.
const rk::media::TrackInfo* pick_subtitle_track(const SubtitlePreference& preference,
                                                const rk::media::MediaTracks& tracks,
                                                std::optional<std::string_view> audio_language);

}  // namespace rk::app
