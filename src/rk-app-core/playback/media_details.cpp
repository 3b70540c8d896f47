/*
 * Gathers what the core shows about one video by running two probes over it and merging their
 * answers. The caller's thread runs the probe directly, or a detached thread runs it and sends the
 * single result over a channel. The order matters: the reader probe fills the rows and sound
 * presence, the FFmpeg catalogue then replaces the reader's, and sidecars come last because their
 * numbers follow the final catalogue.
 */
#include "rk-app-core/playback/media_details.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "rk-app-core/playback/sidecar_subtitles.h"
#include "rk-app-core/playback/video_playback.h"
#include "rk-media/media_probe.h"
#include "rk-platform/thread.h"

namespace rk::app {

namespace {

using rk::media::MediaSource;
using rk::media::MediaTracks;

// A file on disk is measured directly. When the item has no path, or measuring fails, the size the
// source lists is used, and 0 stands for unknown.
std::uint64_t file_size_of(const rk::source::ItemSource& source, std::uint64_t item) {
  if (const auto path = source.item_path(item)) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(*path, ec);
    if (!ec) return size;
  }
  return source.item_size(item).value_or(0);
}

// The reader probe (rows and its catalogue), then the FFmpeg one, whose catalogue wins.
template <typename ReaderProbe>
void probe_both(MediaDetails& details, const MediaSource& media, std::uint64_t probe_id,
                ReaderProbe reader_probe) {
  // Rows, sound presence and the Dolby Vision flag come from this probe alone. If it fails they
  // keep their defaults, even when FFmpeg then supplies a catalogue.
  if (auto read = reader_probe()) {
    video_detail_rows(details.rows, read->second, details.audio_presence);
    details.dolby_vision_p5 = read->second.dolby_vision_profile == 5;
    details.tracks = std::move(read->first);
  }
  if (auto ff = rk::media::probe_media_ff(media, probe_id)) details.tracks = std::move(*ff);
}

// The sidecars get the numbers after the catalogue's largest track index.
void add_sidecars(const rk::source::ItemSource& source, std::uint64_t item, std::uint64_t probe_id,
                  MediaTracks& tracks) {
  const auto sidecars = add_sidecar_tracks(source, item);
  if (sidecars.empty()) return;
  // Audio and subtitles share one index space, so both lists are searched: audio 1 and 2 with
  // subtitle 3 gives 4. An empty catalogue starts at 0.
  std::uint64_t next = 0;
  for (const auto* list : {&tracks.audio, &tracks.subtitles}) {
    for (const auto& track : list->tracks) next = std::max(next, track.id.index + 1);
  }
  for (auto& [track, location] : sidecar_tracks(sidecars, probe_id, next)) {
    tracks.sources[track.id.index] = rk::media::Sidecar{std::move(location)};
    tracks.subtitles.tracks.push_back(std::move(track));
  }
  // Recounted to include the sidecars, and capped at 65535 so that the narrowing cannot wrap.
  tracks.subtitles.declared_count = static_cast<std::uint16_t>(std::min<std::size_t>(
      tracks.subtitles.tracks.size(), std::numeric_limits<std::uint16_t>::max()));
}

}  // namespace

void video_detail_rows(std::vector<InfoRow>& rows, const rk::media::VideoInfo& info,
                       AudioPresence& audio_presence) {
  if (info.duration) rows.push_back(InfoPair{"Duration", media_time_text(*info.duration)});
  rows.push_back(InfoPair{"Video codec", std::string(info.codec)});
  if (info.frame_rate > 0) {
    rows.push_back(InfoPair{"Frame rate", fmt::format("{:.2f} fps", info.frame_rate)});
  }
  audio_presence = info.has_audio ? AudioPresence::Yes : AudioPresence::No;
}

MediaDetails probe_media_details(const rk::source::ItemSource& source, std::uint64_t item,
                                 std::uint64_t probe_id) {
  MediaDetails details;
  details.file_size = file_size_of(source, item);
  if (const auto path = source.item_path(item)) {
    probe_both(details, MediaSource(*path), probe_id,
               [&] { return rk::media::probe_media_reader_from_path(*path, probe_id); });
  } else {
    auto bytes = source.read_shared(item);
    // Unreadable bytes leave an answer with only the file size in it; the state stays Done.
    if (!bytes) return details;
    const MediaSource media =
        rk::media::memory_source(std::move(*bytes), std::string(source.item_name(item)));
    probe_both(details, media, probe_id,
               [&] { return rk::media::probe_media_reader(media, probe_id); });
  }
  if (details.tracks) add_sidecars(source, item, probe_id, *details.tracks);
  return details;
}

PendingProbe spawn_media_probe(rk::source::SourceHandle source, std::uint64_t item,
                               std::uint64_t deck, std::uint64_t probe_id, std::string name) {
  auto [sender, receiver] = rk::platform::Channel<MediaDetails>::unbounded();
  // The thread owns its handle to the source and the only sender, so if it ends without answering
  // the receiver sees the channel disconnected.
  rk::platform::spawn_thread({"rk-media-probe"}, [source = std::move(source), item, probe_id,
                                                  sender = std::move(sender)]() mutable {
    sender.send(probe_media_details(*source, item, probe_id));
  }).detach();
  return PendingProbe{std::move(receiver), std::move(name), deck, item, false};
}

}  // namespace rk::app
