#pragma once
// The facts of a video's first video stream: codec, size, frame rate, rotation, duration, sound
// and colour, read from an opened video reader. Plain values and pure functions.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "rk-decode/colour_transform.h"
#include "rk-media/stream_colour.h"

namespace rk::media {

class VideoReader;

struct VideoInfo {
  std::optional<std::chrono::nanoseconds> duration;  // absent when unknown or 0
  std::string_view codec;                            // video_codec_name
  double frame_rate = 0;                             // frames per second; 0 when unknown
  StreamColour stream_colour;                        // the reader's, read at its opening
  rk::decode::ColourTransform colour;                // rgba_colour: of the RGBA8 frames
  std::uint32_t width = 0;                           // the coded frame, before rotation
  std::uint32_t height = 0;
  std::uint16_t rotation = 0;  // counterclockwise degrees for showing: 0, 90, 180 or 270
  bool has_audio = false;      // the file has an audio stream
  // The Dolby Vision profile of the stream's configuration record; absent without one.
  std::optional<std::uint8_t> dolby_vision_profile;
  bool operator==(const VideoInfo&) const = default;
};

// "H.264", "HEVC", "VP8", "VP9", "AV1", "WMV", "VC-1", "MPEG-2", "MPEG-4", "MJPEG", "H.263";
// "Video" for every other codec (an AVCodecID).
std::string_view video_codec_name(int codec_id);

// The stream's colour description from its CICP primaries and transfer (FFmpeg's codes):
// BT.709, BT.2020, DCI-P3 and Display P3 primaries with an SDR transfer (BT.709, BT.601, BT.2020
// or sRGB: all shown by the sRGB curve, as display signals), PQ or HLG; the identity for anything
// else.
rk::decode::ColourTransform video_colour(int primaries, int transfer);

// The display size: width and height exchanged for a quarter turn.
inline std::pair<std::uint32_t, std::uint32_t> display_size(const VideoInfo& info) {
  if (info.rotation == 90 || info.rotation == 270) return {info.height, info.width};
  return {info.width, info.height};
}

VideoInfo read_video_info(const VideoReader& reader);

}  // namespace rk::media
