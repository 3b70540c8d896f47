// The audio track commands: cycling the playing video's audio track, the toast once the shell
// reports the switch's end, and the lookups the shell makes to fill the Audio Track menu and to
// tell which listed track the sound thread plays. The switch itself is the shell's: the core
// names a row of the audio list (SwitchVideoAudioTrack) and never sets current_audio_track.

#include <algorithm>

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

namespace {

using rk::media::MediaTracks;
using rk::media::TrackInfo;

constexpr std::string_view kReadingTracks = "Reading tracks\u2026";

// Tracks of an unknown class are listed but never offered by the cycle.
bool offered(const TrackInfo& track) {
  return track.subtitle_class != rk::media::SubtitleCodecKind::Unknown;
}

}  // namespace

namespace {

// The commands act on the displayed item only while it is a video (by its name).
bool displayed_is_video(const AppCore& core) {
  return core.displayed && core.is_video_item(*core.displayed);
}

const MediaTracks* tracks_of(const AppCore& core) {
  if (!displayed_is_video(core)) return nullptr;
  const auto entry = core.media_details.find(*core.displayed);
  if (entry == core.media_details.end() || !entry->second.tracks) return nullptr;
  return &*entry->second.tracks;
}

// The row of the first audio track whose stream source matches.
template <typename Matches>
std::int64_t audio_row_where(const MediaTracks* tracks, Matches matches) {
  if (!tracks) return -1;
  const auto& audio = tracks->audio.tracks;
  for (std::size_t row = 0; row < audio.size(); ++row) {
    if (audio[row].id.probe_id != tracks->probe_id) continue;
    const auto source = tracks->sources.find(audio[row].id.index);
    if (source != tracks->sources.end() && matches(source->second)) {
      return static_cast<std::int64_t>(row);
    }
  }
  return -1;
}

}  // namespace

void AppCore::cycle_audio_track(bool forward) {
  if (!displayed_is_video(*this)) return;
  request_media_details(*displayed);
  const MediaTracks* tracks = tracks_of(*this);
  if (!tracks) {
    show_toast(std::string(kReadingTracks), ToastIcon::AudioTrack);
    return;
  }
  const auto& audio = tracks->audio.tracks;
  std::vector<std::uint64_t> rows;
  for (std::size_t row = 0; row < audio.size(); ++row) {
    if (offered(audio[row])) rows.push_back(row);
  }
  if (rows.size() < 2) {
    show_toast(rows.empty() ? "No audio tracks" : "Only one audio track",
               ToastIcon::AudioTrackUnavailable);
    return;
  }
  const auto playing = std::find_if(audio.begin(), audio.end(), [&](const TrackInfo& t) {
    return current_audio_track && t.id == *current_audio_track;
  });
  const auto k = std::find(rows.begin(), rows.end(), std::uint64_t(playing - audio.begin()));
  std::uint64_t target = rows.front();
  if (playing != audio.end() && k != rows.end()) {
    const std::size_t n = rows.size();
    const std::size_t at = static_cast<std::size_t>(k - rows.begin());
    target = rows[forward ? (at + 1) % n : (at + n - 1) % n];
  }
  shell_requests.push_back(shell::SwitchVideoAudioTrack{target});
}

void AppCore::finish_audio_track_switch(std::uint64_t row, bool ok) {
  if (!ok) {
    show_toast("Couldn't switch audio track", ToastIcon::AudioTrackUnavailable);
    return;
  }
  std::string label;
  if (const MediaTracks* tracks = tracks_of(*this)) {
    const auto& audio = tracks->audio.tracks;
    const auto playing = std::find_if(audio.begin(), audio.end(), [&](const TrackInfo& t) {
      return current_audio_track && t.id == *current_audio_track;
    });
    if (playing != audio.end()) label = track_label(*playing);
    if (label.empty() && row < audio.size()) label = track_label(audio[row]);
  }
  show_toast(label.empty() ? "Audio track changed" : std::move(label), ToastIcon::AudioTrack);
}

std::vector<TrackChoiceRow> AppCore::track_labels() {
  if (!displayed_is_video(*this)) return {};
  request_media_details(*displayed);
  const MediaTracks* tracks = tracks_of(*this);
  return tracks ? audio_track_rows(tracks->audio, current_audio_track)
                : std::vector<TrackChoiceRow>{};
}

std::optional<rk::media::TrackId> AppCore::audio_track_id_at(std::uint64_t row) const {
  const MediaTracks* tracks = tracks_of(*this);
  if (!tracks || row >= tracks->audio.tracks.size()) return std::nullopt;
  return tracks->audio.tracks[row].id;
}

const rk::media::MetadataSource* AppCore::audio_track_source_at(std::uint64_t row) const {
  const auto id = audio_track_id_at(row);
  const MediaTracks* tracks = tracks_of(*this);
  if (!id || id->probe_id != tracks->probe_id) return nullptr;
  const auto source = tracks->sources.find(id->index);
  return source == tracks->sources.end() ? nullptr : &source->second;
}

std::int64_t AppCore::catalog_index_of_ff_stream(std::int64_t stream) const {
  return audio_row_where(tracks_of(*this), [&](const rk::media::MetadataSource& source) {
    const auto* ff = std::get_if<rk::media::FfStream>(&source);
    return ff && stream >= 0 && ff->index == static_cast<std::uint64_t>(stream);
  });
}

std::int64_t AppCore::catalog_index_of_mf_stream(std::uint64_t stream) const {
  return audio_row_where(tracks_of(*this), [&](const rk::media::MetadataSource& source) {
    const auto* reader = std::get_if<rk::media::ReaderStream>(&source);
    return reader && reader->index == stream;
  });
}

}  // namespace rk::app
