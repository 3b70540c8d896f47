#pragma once
// Media probing: the audio and subtitle tracks of a video with their details, in one catalogue.
// probe_media_ff reads every stream of the container through FFmpeg; probe_media_reader goes
// through the video reader and also gives the video's VideoInfo, with the plainer catalogue a
// platform reader would give (no flags, no channel layouts, subtitles never known complete).
// The media details thread runs the reader probe first and the FFmpeg one second; an FFmpeg
// catalogue replaces the reader's whenever FFmpeg opens the file.
//
// Synchronous, on the calling thread; nothing is shared and nothing is logged.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>

#include "rk-decode/decode_error.h"
#include "rk-media/media_source.h"
#include "rk-media/media_tracks.h"
#include "rk-media/video_info.h"

namespace rk::media {

// The error is open_ff_input's text.
std::expected<MediaTracks, std::string> probe_media_ff(const MediaSource& source,
                                                       std::uint64_t probe_id);

// The error is open_video_reader's.
std::expected<std::pair<MediaTracks, VideoInfo>, rk::decode::DecodeError> probe_media_reader(
    const MediaSource& source, std::uint64_t probe_id);
std::expected<std::pair<MediaTracks, VideoInfo>, rk::decode::DecodeError>
probe_media_reader_from_path(const std::filesystem::path& path, std::uint64_t probe_id);

}  // namespace rk::media
