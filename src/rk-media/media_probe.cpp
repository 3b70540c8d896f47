/*
 * Builds the track catalogue of a video in one of two ways, both turning each stream into a
 * TrackInfo through track_of_stream. The FFmpeg probe walks all streams and reports both lists as
 * complete. The reader probe stops at a stream limit, leaves out flags, layouts and DTS profiles,
 * and marks its lists according to how much it can vouch for. In both, the stream index links a
 * track's id to its entry in the sources map.
 */
#include "rk-media/media_probe.h"

#include <algorithm>

#include "rk-media/ff_input.h"
#include "rk-media/ffmpeg.h"
#include "rk-media/media_names.h"
#include "rk-media/media_runtime.h"
#include "rk-media/video_reader.h"
#include "rk-platform/utf8_text.h"
#include "rk-source/unicode_text.h"

namespace rk::media {

namespace {

// The reader walks at most this many streams.
constexpr unsigned kReaderStreamLimit = 128;

// How much of the stream a probe reads: everything FFmpeg says, or what a platform reader says.
enum class Depth { Full, Reader };

// Flags of 0 make av_dict_get match the whole key without regard to case. The value passes through
// lossy_utf8 because a container may hold bytes that are not valid UTF-8.
std::optional<std::string> metadata_text(const AVStream& stream, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(stream.metadata, key, nullptr, 0);
  if (!entry || !entry->value) return std::nullopt;
  return rk::source::lossy_utf8(entry->value);
}

std::optional<std::string> stream_title(const AVStream& stream) {
  const auto title = metadata_text(stream, "title");
  if (!title) return std::nullopt;
  const auto trimmed = rk::platform::trim_white_space(*title);
  // A title of nothing but white space counts as no title.
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> channel_layout_text(const AVChannelLayout& layout) {
  // An unspecified order gives a channel count but no speaker positions, so there is no layout to
  // name; the count is still reported separately.
  if (layout.order == AV_CHANNEL_ORDER_UNSPEC) return std::nullopt;
  char text[128] = {};
  const int n = av_channel_layout_describe(&layout, text, sizeof text);
  // FFmpeg returns a negative code on failure and the needed length otherwise. A length above 128
  // means the text was cut, and a cut layout is dropped rather than shown.
  if (n < 1 || n > static_cast<int>(sizeof text)) return std::nullopt;
  std::string described = rk::source::lossy_utf8(text);
  if (described.empty()) return std::nullopt;
  return described;
}

// Gives a track for audio and subtitle streams and nothing for other types, which the callers
// skip. The depth decides which details are filled in; the rest keep TrackInfo's defaults.
std::optional<TrackInfo> track_of_stream(const AVStream& stream, std::uint64_t probe_id,
                                         Depth depth) {
  const AVCodecParameters& par = *stream.codecpar;
  if (par.codec_type != AVMEDIA_TYPE_AUDIO && par.codec_type != AVMEDIA_TYPE_SUBTITLE) {
    return std::nullopt;
  }
  TrackInfo track;
  if (const char* name = avcodec_get_name(par.codec_id)) track.codec_id = name;
  if (const auto tag = metadata_text(stream, "language")) {
    track.language = normalize_language_tag(*tag);
  }
  track.title = stream_title(stream);
  // The probe id is part of the track id, so equal stream indexes from two probes stay distinct
  // when their probe ids differ.
  track.id = {probe_id, static_cast<std::uint64_t>(stream.index)};
  if (par.codec_type == AVMEDIA_TYPE_SUBTITLE) {
    track.kind = TrackKind::Legible;
    track.codec = subtitle_codec_name(track.codec_id);
    track.subtitle_class = classify_subtitle_codec(track.codec_id);
  } else {
    track.kind = TrackKind::Audible;
    // At Reader depth the profile is treated as unknown even if FFmpeg has it, so DTS-HD MA then
    // reads plain "DTS".
    const bool profile_known =
        depth == Depth::Full && track.codec_id == "dts" && par.profile != FF_PROFILE_UNKNOWN;
    track.codec = audio_codec_name(track.codec_id, profile_known, par.profile);
    AudioDetails audio;
    if (depth == Depth::Full) audio.channel_layout = channel_layout_text(par.ch_layout);
    // Clamped before narrowing: 70,000 channels would otherwise wrap to 4,464, and a negative
    // count to a large positive one.
    audio.channels = static_cast<std::uint16_t>(std::clamp(par.ch_layout.nb_channels, 0, 65535));
    audio.sample_rate = static_cast<std::uint32_t>(std::max(par.sample_rate, 0));
    track.audio = std::move(audio);
  }
  if (depth == Depth::Full) {
    track.is_default = stream.disposition & AV_DISPOSITION_DEFAULT;
    track.forced = stream.disposition & AV_DISPOSITION_FORCED;
    track.commentary = stream.disposition & AV_DISPOSITION_COMMENT;
    track.hearing_impaired = stream.disposition & AV_DISPOSITION_HEARING_IMPAIRED;
    track.audio_description = stream.disposition & AV_DISPOSITION_VISUAL_IMPAIRED;
  }
  return track;
}

// Caps instead of wrapping, so 70,000 tracks are declared as 65,535 and not as 4,464.
std::uint16_t capped_count(std::size_t n) {
  return static_cast<std::uint16_t>(std::min<std::size_t>(n, 65'535));
}

}  // namespace

std::expected<MediaTracks, std::string> probe_media_ff(const MediaSource& source,
                                                       std::uint64_t probe_id) {
  auto input = open_ff_input(source);
  if (!input) return std::unexpected(input.error());
  MediaTracks tracks;
  tracks.probe_id = probe_id;
  tracks.origin = kOriginFfmpeg;
  const AVFormatContext* context = input->context();
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    auto track = track_of_stream(*context->streams[i], probe_id, Depth::Full);
    if (!track) continue;
    // Reads the index from the track before the push_back below moves the track away.
    tracks.sources.emplace(track->id.index, FfStream{track->id.index});
    (track->kind == TrackKind::Audible ? tracks.audio : tracks.subtitles)
        .tracks.push_back(std::move(*track));
  }
  for (TrackList* list : {&tracks.audio, &tracks.subtitles}) {
    // The loop above saw every stream, so an empty list is complete too, with a declared count of
    // 0.
    list->status = TrackListStatus::Complete;
    list->declared_count = capped_count(list->tracks.size());
  }
  return tracks;
}

std::expected<std::pair<MediaTracks, VideoInfo>, rk::decode::DecodeError> probe_media_reader(
    const MediaSource& source, std::uint64_t probe_id) {
  auto reader = open_video_reader(source, {.decode_threads = 1});
  if (!reader) return std::unexpected(reader.error());
  const VideoInfo info = read_video_info(*reader);
  MediaTracks tracks;
  tracks.probe_id = probe_id;
  tracks.origin = kOriginReader;
  // The context belongs to the reader, so each use of it must come before the reader is moved away
  // at the end.
  const AVFormatContext* context = reader->input().context();
  const unsigned walked = std::min(context->nb_streams, kReaderStreamLimit);
  for (unsigned i = 0; i < walked; ++i) {
    auto track = track_of_stream(*context->streams[i], probe_id, Depth::Reader);
    if (!track) continue;
    tracks.sources.emplace(track->id.index, ReaderStream{static_cast<std::uint32_t>(i)});
    (track->kind == TrackKind::Audible ? tracks.audio : tracks.subtitles)
        .tracks.push_back(std::move(*track));
  }
  const auto partial_or_none = [](TrackList& list) {
    // An empty list is NoneFound and any other is Partial; neither declares a count, since more
    // tracks may exist.
    list.status = list.tracks.empty() ? TrackListStatus::NoneFound : TrackListStatus::Partial;
    list.declared_count.reset();
  };
  // A walk that reaches its limit cannot say it saw every stream.
  if (context->nb_streams >= kReaderStreamLimit) {
    // A file with exactly 128 streams lands here as well, although all of them were walked; 127 is
    // the most that still gives a complete audio list.
    partial_or_none(tracks.audio);
  } else {
    tracks.audio.status = TrackListStatus::Complete;
    tracks.audio.declared_count = capped_count(tracks.audio.tracks.size());
  }
  // Applies however many streams were walked: the reader's subtitle list is never reported as
  // complete.
  partial_or_none(tracks.subtitles);
  // Comes last because the reader owns the context read above; the tracks and the info no longer
  // need it.
  release_off_thread(std::move(*reader));
  return std::pair{std::move(tracks), info};
}

std::expected<std::pair<MediaTracks, VideoInfo>, rk::decode::DecodeError>
probe_media_reader_from_path(const std::filesystem::path& path, std::uint64_t probe_id) {
  return probe_media_reader(MediaSource{path}, probe_id);
}

}  // namespace rk::media
