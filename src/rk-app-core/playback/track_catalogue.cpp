/*
 * Turns a media file's track lists into text rows for the details view and for the audio and
 * subtitle choosers. All of them word a track through track_label, so it reads the same
 * everywhere. The label is gathered as parts in a fixed order: language, codec or sound details,
 * title, then tags. The helpers depend on each other to avoid saying a thing twice, so a change to
 * one usually needs a look at the others. Nothing is kept between calls.
 */
#include "rk-app-core/playback/track_catalogue.h"

#include <fmt/format.h>

#include <algorithm>

#include "rk-app-core/subtitles/subtitle_step.h"
#include "rk-media/media_names.h"
#include "rk-platform/utf8_text.h"

namespace rk::app {

namespace {

using rk::media::TrackInfo;
using rk::media::TrackKind;
using rk::platform::ascii_lower;

// A track of any other kind is worded as audio throughout.
bool is_subtitle(const TrackInfo& track) { return track.kind == TrackKind::Legible; }

// The caller must have checked that the track has a language. Only the flag usual for the kind is
// joined to the name, SDH for subtitles and audio description for sound; add_tags writes the other
// combinations.
std::string language_part(const TrackInfo& track) {
  std::string name = rk::media::language_name(*track.language);
  if (is_subtitle(track) && track.hearing_impaired) return fmt::format("{} (SDH)", name);
  if (!is_subtitle(track) && track.audio_description) {
    return fmt::format("{} (Audio description)", name);
  }
  return name;
}

void add_audio_parts(std::vector<std::string>& parts, const TrackInfo& track) {
  const rk::media::AudioDetails audio = track.audio.value_or(rk::media::AudioDetails{});
  // A known layout replaces the channel count and shares one part with the codec: "AAC" with "5.1"
  // gives "AAC 5.1". Without a layout, six channels give the two parts "AAC" and "6 channels".
  if (audio.channel_layout && !audio.channel_layout->empty()) {
    parts.push_back(track.codec.empty() ? *audio.channel_layout
                                        : fmt::format("{} {}", track.codec, *audio.channel_layout));
  } else {
    if (!track.codec.empty()) parts.push_back(track.codec);
    if (audio.channels == 1) parts.push_back("1 channel");
    if (audio.channels > 1) parts.push_back(fmt::format("{} channels", audio.channels));
  }
  if (audio.sample_rate != 0) parts.push_back(format_khz(audio.sample_rate));
}

// The title says nothing the label does not already say.
bool title_left_out(const TrackInfo& track, std::string_view title) {
  // A commentary title is dropped whole because add_tags puts "Commentary" in its place.
  if (title.empty() || is_commentary_title(title)) return true;
  if (track.language &&
      ascii_lower(rk::media::language_name(*track.language)) == ascii_lower(title)) {
    return true;
  }
  // Any mention is enough to drop the whole title, so "English SDH" is left out on a hearing
  // impaired track but shown on one without the flag.
  if (track.hearing_impaired) {
    const std::string lower = ascii_lower(title);
    for (std::string_view word : {"sdh", "hearing impaired", "hearing-impaired"}) {
      if (lower.find(word) != std::string::npos) return true;
    }
  }
  return false;
}

// A commentary title counts like the flag, and a track with both still gets one tag.
void add_tags(std::vector<std::string>& parts, const TrackInfo& track) {
  const bool commentary_title = track.title && is_commentary_title(*track.title);
  if (track.is_default) parts.push_back("Default");
  if (track.forced) parts.push_back("Forced");
  if (track.commentary || commentary_title) parts.push_back("Commentary");
  // The reverse of the test in language_part: a hearing impaired subtitle with a language already
  // reads "(SDH)", so the tag is for one without a language or for sound. The audio description
  // test below mirrors it.
  if (track.hearing_impaired && (!track.language || !is_subtitle(track))) {
    parts.push_back("Hearing impaired");
  }
  if (track.audio_description && (!track.language || is_subtitle(track))) {
    parts.push_back("Audio description");
  }
  if (track.external) parts.push_back("External");
  if (is_subtitle(track) && !rk::media::is_usable_subtitle(track.subtitle_class)) {
    parts.push_back("Unsupported");
  }
}

}  // namespace

// Rounds to two decimals, then trims: 44100 becomes "44.10" and "44.1 kHz", while 48000 becomes
// "48.00", "48." and "48 kHz". Zeros are removed only when there is a dot, so those of a whole
// number stay.
std::string format_khz(std::uint32_t sample_rate) {
  std::string text = fmt::format("{:.2f}", sample_rate / 1000.0);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text + " kHz";
}

bool is_commentary_title(std::string_view title) {
  return ascii_lower(title).find("commentary") != std::string::npos;
}

std::string track_label(const TrackInfo& track) {
  std::vector<std::string> parts;
  if (track.language) parts.push_back(language_part(track));
  if (is_subtitle(track)) {
    if (!track.codec.empty()) parts.push_back(track.codec);
  } else {
    add_audio_parts(parts, track);
  }
  if (track.title) {
    const std::string title(rk::platform::trim_white_space(*track.title));
    if (!title_left_out(track, title)) parts.push_back(title);
  }
  add_tags(parts, track);
  std::string label;
  for (const std::string& part : parts) {
    // Skipping empty parts here keeps a separator from standing alone, so the helpers may add an
    // empty name.
    if (part.empty()) continue;
    if (!label.empty()) label += " \u00b7 ";
    label += part;
  }
  return label;
}

std::vector<InfoRow> track_section_rows(std::string_view heading, const rk::media::TrackList& list,
                                        AudioPresence presence) {
  using rk::media::TrackListStatus;
  std::vector<InfoRow> rows;
  const std::string title(heading);
  // Presence matters only when no tracks were found. If it is unknown too, no rows come back and
  // the section has no heading either.
  if (list.status == TrackListStatus::NoneFound) {
    if (presence == AudioPresence::No) rows.push_back(InfoPair{title, "No"});
    if (presence == AudioPresence::Yes) {
      rows.push_back(InfoPair{title, "Present \u2014 details unavailable"});
    }
    return rows;
  }
  // A missing count is read as zero here, so a complete list needs a declared count above zero for
  // its tracks to be listed.
  if (list.status == TrackListStatus::Complete && list.declared_count.value_or(0) == 0) {
    rows.push_back(InfoPair{title, "No"});
    return rows;
  }
  rows.push_back(InfoLine{title, true});
  for (std::size_t n = 0; n < list.tracks.size(); ++n) {
    // The number is the place in the list counted from 1, not the track's id.
    rows.push_back(InfoPair{fmt::format("Track {}", n + 1), track_label(list.tracks[n])});
  }
  // The tracks already found are listed first, so this line follows them and does not replace
  // them.
  if (list.status == TrackListStatus::Partial) {
    rows.push_back(InfoLine{"More tracks exist \u2014 Details unavailable", false});
  }
  return rows;
}

std::vector<InfoRow> track_detail_rows(const rk::media::MediaTracks& tracks,
                                       AudioPresence presence) {
  std::vector<InfoRow> rows = track_section_rows("Audio", tracks.audio, presence);
  // Presence describes the sound only. With Unknown, a subtitle list with none found adds nothing
  // to the view.
  std::vector<InfoRow> subtitles =
      track_section_rows("Subtitles", tracks.subtitles, AudioPresence::Unknown);
  rows.insert(rows.end(), std::make_move_iterator(subtitles.begin()),
              std::make_move_iterator(subtitles.end()));
  return rows;
}

std::vector<TrackChoiceRow> audio_track_rows(const rk::media::TrackList& audio,
                                             std::optional<rk::media::TrackId> current) {
  std::vector<TrackChoiceRow> rows;
  for (const TrackInfo& track : audio.tracks) {
    // Without a current track, no row is marked.
    rows.push_back({track_label(track), current && *current == track.id});
  }
  return rows;
}

std::vector<TrackChoiceRow> subtitle_track_rows(const rk::media::MediaTracks& tracks,
                                                const SubtitleEngine& engine) {
  // The mark follows the track the engine's choice resolves to, not the kind of choice. Off is
  // marked when there is no such track, and Automatic is not marked even when it was chosen.
  const TrackInfo* resolved = find_remembered_subtitle_track(engine.choice, tracks);
  std::vector<TrackChoiceRow> rows;
  for (const SubtitleChoice& choice : subtitle_choices(tracks)) {
    switch (choice.kind) {
      case SubtitleChoice::Kind::Off:
        rows.push_back({"Off", resolved == nullptr});
        break;
      case SubtitleChoice::Kind::Automatic:
        rows.push_back({"Automatic", false});
        break;
      case SubtitleChoice::Kind::Track: {
        const auto& list = tracks.subtitles.tracks;
        const auto it = std::find_if(list.begin(), list.end(),
                                     [&](const TrackInfo& t) { return t.id == choice.track; });
        // A choice whose track is not in the list still gets a row, with an empty label, so the
        // rows stay in step with subtitle_choices.
        rows.push_back({it != list.end() ? track_label(*it) : std::string(),
                        resolved && resolved->id == choice.track});
        break;
      }
    }
  }
  return rows;
}

}  // namespace rk::app
