#pragma once
// A video's media details: its detail rows (duration, codec, frame rate), its track catalogue
// with the sidecar subtitles beside it, its file size and whether it has sound. One probe thread
// per request builds them and answers over its own channel; the core keeps the answer per item.
//
//   PendingProbe probe = spawn_media_probe(source, item, deck, probe_id, name);
//   if (auto details = probe.receiver.try_recv()) ...   // polled by the frame tick
//
// The probe thread touches only its arguments and the shared, thread-safe ItemSource; no probe
// error is reported or logged (a video neither probe opens simply has no catalogue).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rk-hud/info_panel.h"
#include "rk-media/media_tracks.h"
#include "rk-media/video_info.h"
#include "rk-platform/channel.h"
#include "rk-source/item_source.h"

namespace rk::app {

// One row of the Details page: a label with its value, or a line (bold: a section heading).
using InfoRow = rk::hud::InfoRow;
using rk::hud::InfoLine;
using rk::hud::InfoPair;

// Whether the video has sound, as the video reader saw it.
enum class AudioPresence : std::uint8_t { No = 0, Yes = 1, Unknown = 2 };

// Pending: the core's placeholder while a probe (or an image's read) runs; Done: an answer
// (images and archive files too); Lost: the probe thread ended without answering; Unreadable: a
// still image whose bytes could not be read, which has nothing to show beyond what its display
// knows.
enum class ProbeState : std::uint8_t { Pending = 0, Done = 1, Lost = 2, Unreadable = 3 };

struct MediaDetails {
  std::vector<InfoRow> rows;  // a video's rows; an image's EXIF fields; an archive's "Format"
  std::optional<rk::media::MediaTracks> tracks;  // absent for images and while not probed
  std::uint64_t file_size = 0;                   // bytes; 0 when unknown
  AudioPresence audio_presence = AudioPresence::Unknown;
  bool dolby_vision_p5 = false;  // Dolby Vision profile 5: its colours are not shown right
  ProbeState probe_state = ProbeState::Done;
};

// What the core keeps of a running probe, or of a still image's read (../commands/image_details.h).
struct PendingProbe {
  rk::platform::Receiver<MediaDetails> receiver;
  std::string name;        // the item's name when the probe started
  std::uint64_t deck = 0;  // the core's list generation then
  std::uint64_t item = 0;
  bool copy_requested = false;
};

// Starts the probe thread for the item; its answer arrives on the receiver.
PendingProbe spawn_media_probe(rk::source::SourceHandle source, std::uint64_t item,
                               std::uint64_t deck, std::uint64_t probe_id, std::string name);

// The whole probe, on the calling thread: the file size, the reader probe's rows and catalogue,
// the FFmpeg catalogue in its place when FFmpeg opens the video, then the sidecar subtitles.
MediaDetails probe_media_details(const rk::source::ItemSource& source, std::uint64_t item,
                                 std::uint64_t probe_id);

// Appends "Duration" (when known), "Video codec" and "Frame rate" (when known) and sets the
// sound's presence from the video's facts.
void video_detail_rows(std::vector<InfoRow>& rows, const rk::media::VideoInfo& info,
                       AudioPresence& audio_presence);

}  // namespace rk::app
