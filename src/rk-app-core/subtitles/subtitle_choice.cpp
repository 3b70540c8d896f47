/*
 * Stores a subtitle choice in a SubtitlePreference and later resolves it against a video's track
 * list. remember_subtitle_choice writes the fields, find_remembered_subtitle_track reads them in a
 * fixed order (exact track, language score, general fallbacks), and pick_subtitle_track adds the
 * forced-track case on top. Returned pointers point into the MediaTracks argument, so they last
 * only while its subtitle list is unchanged.
 */
#include "rk-app-core/subtitles/subtitle_choice.h"

#include "rk-media/media_names.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

using rk::media::TrackInfo;
using rk::source::equals_ascii_ci;

namespace {

// Without a separator find_first_of gives npos and substr keeps the whole tag: "en-GB" gives "en",
// "eng" stays "eng".
std::string_view primary_subtag(std::string_view tag) {
  return tag.substr(0, tag.find_first_of("-_"));
}

// Compares names rather than codes, so two codes for one language, such as "de" and "ger", can
// match.
bool same_language(std::string_view a, std::string_view b) {
  return equals_ascii_ci(rk::media::language_name(a), rk::media::language_name(b));
}

const TrackInfo* by_id(const rk::media::MediaTracks& tracks, rk::media::TrackId id) {
  for (const TrackInfo& t : tracks.subtitles.tracks) {
    if (t.id == id) return &t;
  }
  return nullptr;
}

}  // namespace

void remember_subtitle_choice(SubtitlePreference& preference, const SubtitleChoice& choice,
                              const rk::media::MediaTracks& tracks) {
  switch (choice.kind) {
    case SubtitleChoice::Kind::Off:
      preference.on = false;
      return;
    case SubtitleChoice::Kind::Automatic:
      preference.on = true;
      preference.chosen_track.reset();
      preference.chosen_language.reset();
      return;
    case SubtitleChoice::Kind::Track:
      break;
  }
  preference.on = true;
  preference.chosen_track = choice.track;
  const TrackInfo* track = by_id(tracks, choice.track);
  if (!track || !track->language) {
    // The two flags keep their old values here; that does no harm, as they are read only in the
    // scoring, which needs chosen_language.
    preference.chosen_language.reset();
    return;
  }
  preference.chosen_language = track->language;
  preference.chosen_forced = track->forced;
  preference.chosen_hearing_impaired = track->hearing_impaired;
}

const TrackInfo* find_remembered_subtitle_track(const SubtitlePreference& preference,
                                                const rk::media::MediaTracks& tracks) {
  if (!preference.on) return nullptr;
  const auto& list = tracks.subtitles.tracks;
  if (preference.chosen_track) {
    if (const TrackInfo* t = by_id(tracks, *preference.chosen_track); t && rk::media::is_usable_subtitle(*t)) return t;
  }
  if (preference.chosen_language) {
    const std::string_view chosen = *preference.chosen_language;
    const TrackInfo* best = nullptr;
    int best_score = 0;
    for (const TrackInfo& t : list) {
      if (!rk::media::is_usable_subtitle(t) || !t.language) continue;
      int score = 0;
      if (same_language(*t.language, chosen)) {
        // The flags add at most 3, so a track with the same language name (8 to 11) beats one that
        // shares only the primary subtag (4 to 7), whatever its flags.
        score = 8;
      } else if (same_language(primary_subtag(*t.language), primary_subtag(chosen))) {
        score = 4;
      } else {
        continue;
      }
      score += (t.forced == preference.chosen_forced ? 2 : 0) +
               (t.hearing_impaired == preference.chosen_hearing_impaired ? 1 : 0);
      if (!best || score > best_score) {
        best = &t;
        best_score = score;
      }
    }
    if (best) return best;
  }
  for (const TrackInfo& t : list) {
    if (rk::media::is_usable_subtitle(t) && t.is_default && !t.forced) return &t;
  }
  for (const TrackInfo& t : list) {
    if (rk::media::is_usable_subtitle(t) && !t.forced) return &t;
  }
  for (const TrackInfo& t : list) {
    if (rk::media::is_usable_subtitle(t)) return &t;
  }
  return nullptr;
}

const TrackInfo* pick_subtitle_track(const SubtitlePreference& preference,
                                     const rk::media::MediaTracks& tracks,
                                     std::optional<std::string_view> audio_language) {
  // With subtitles on this finds nothing only when no track is usable, and then the loop below
  // finds nothing either; so the forced rule has an effect only while subtitles are off.
  if (const TrackInfo* t = find_remembered_subtitle_track(preference, tracks)) return t;
  if (!audio_language || !preference.always_forced) return nullptr;
  for (const TrackInfo& t : tracks.subtitles.tracks) {
    if (rk::media::is_usable_subtitle(t) && t.forced && t.language && same_language(*t.language, *audio_language)) {
      return &t;
    }
  }
  return nullptr;
}

}  // namespace rk::app
