#pragma once
// The track catalogue of a video: its audio and subtitle tracks with language, title, codec,
// channel and flag details, as the media probes read them. The details page describes them, the
// audio and subtitle menus offer them, and the subtitle engine finds the chosen one through
// `sources`.
//
// Plain values: built once by a probe thread, then moved to the viewer engine and only read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rk-source/media_location.h"

namespace rk::media {

enum class TrackKind : std::uint8_t { Audible = 0, Legible = 1 };

enum class SubtitleCodecKind : std::uint8_t {
  NotSubtitle = 0,  // an audio track
  Text = 1,         // plain text subtitles
  StyledText = 2,   // ASS, SSA, SAMI
  Bitmap = 3,       // PGS, VobSub, DVB, XSUB
  Unknown = 4,
};

// A subtitle track can be loaded and shown exactly when its codec is Text or StyledText.
inline bool is_usable_subtitle(SubtitleCodecKind kind) {
  return kind == SubtitleCodecKind::Text || kind == SubtitleCodecKind::StyledText;
}

// Equal only within one probe: an id of an older probe of the same file never equals a newer one.
struct TrackId {
  std::uint64_t probe_id = 0;
  std::uint64_t index = 0;  // the stream index, or the number given to a sidecar file
  bool operator==(const TrackId&) const = default;
};

struct AudioDetails {
  std::optional<std::string> channel_layout;  // FFmpeg's description ("stereo", "5.1(side)")
  std::uint32_t sample_rate = 0;              // Hz; 0 when unknown
  std::uint16_t channels = 0;                 // 0 when unknown
  bool operator==(const AudioDetails&) const = default;
};

struct TrackInfo {
  std::string codec_id;  // FFmpeg's short codec name ("aac", "subrip"); empty when unknown
  std::string codec;     // its display name (media_names.h)
  std::optional<std::string> language;  // normalize_language_tag of the stream's tag
  std::optional<std::string> title;     // trimmed; absent when empty
  std::optional<AudioDetails> audio;    // audio tracks only
  TrackId id;
  TrackKind kind = TrackKind::Audible;
  bool is_default = false;
  bool forced = false;
  bool commentary = false;
  bool hearing_impaired = false;
  bool audio_description = false;  // the track describes the picture
  bool external = false;           // a sidecar file
  SubtitleCodecKind subtitle_class = SubtitleCodecKind::NotSubtitle;
  bool operator==(const TrackInfo&) const = default;
};

// The same for a track of a file.
inline bool is_usable_subtitle(const TrackInfo& track) {
  return is_usable_subtitle(track.subtitle_class);
}


enum class TrackListStatus : std::uint8_t {
  Complete,   // every track of the kind is listed
  Partial,    // the listed tracks may not be all
  NoneFound,  // none found, and the probe cannot say there are none
};

struct TrackList {
  std::vector<TrackInfo> tracks;                // in stream order
  std::optional<std::uint16_t> declared_count;  // capped at 65535
  TrackListStatus status = TrackListStatus::Complete;
  bool operator==(const TrackList&) const = default;
};

// Where a track's data is read from when it is needed.
struct FfStream {
  std::uint64_t index = 0;  // FFmpeg's stream index
  bool operator==(const FfStream&) const = default;
};
// A stream of the video reader (the reader probe's tracks).
struct ReaderStream {
  std::uint32_t index = 0;
  bool operator==(const ReaderStream&) const = default;
};
struct Sidecar {
  rk::source::MediaLocation location;
  bool operator==(const Sidecar&) const = default;
};
using MetadataSource = std::variant<FfStream, ReaderStream, Sidecar>;

// "FfStream(3)", "ReaderStream(1)", "Sidecar(Path(\"/a/b.srt\"))".
std::string metadata_source_debug(const MetadataSource& source);

// Which probe made a catalogue.
inline constexpr std::uint8_t kOriginFfmpeg = 0;
inline constexpr std::uint8_t kOriginReader = 2;

struct MediaTracks {
  TrackList audio;
  TrackList subtitles;  // embedded first, then sidecars
  std::uint64_t probe_id = 0;
  std::map<std::uint64_t, MetadataSource> sources;  // by the index of each track's id
  std::uint8_t origin = kOriginFfmpeg;
  bool operator==(const MediaTracks&) const = default;
};

}  // namespace rk::media
