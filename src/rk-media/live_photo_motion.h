#pragma once
// The motion of a Live Photo: the short movie beside the still, decoded into RGBA8 frames that
// fit a square box, each with its own display time, handed to a sink piece by piece so playback
// can start while decoding goes on.
//
//   stream_live_photo_motion(clip, 1440, cancel, [&](VideoChunk chunk) { channel.send(...); });
//
// Chunks come in this order: one Header (with the first frame), Frames of the header's size,
// then one Done (only after a frame) or Failed; a stream that fails before its first frame is
// a Failed alone. A cancel ends the stream without a last chunk. The sink is called on the
// decoding thread; the cancel flag is only read.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "rk-decode/colour_transform.h"
#include "rk-decode/pixel_buffer.h"

namespace rk::media {

struct MotionHeader {
  std::string_view format_label = "Live Photo";
  std::uint32_t width = 0;  // of every frame that follows
  std::uint32_t height = 0;
  rk::decode::ColourTransform colour;
};

struct MotionFrame {
  rk::decode::PixelBuffer pixels;  // RGBA8, alpha 255, width x height x 4
  std::chrono::nanoseconds duration{0};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct MotionDone {
  std::uint32_t loop_count = 1;  // the clip plays once
  bool truncated = false;        // the frame or byte limit cut it short
};

struct MotionFailed {
  std::string message;
};

using VideoChunk = std::variant<MotionHeader, MotionFrame, MotionDone, MotionFailed>;
using VideoChunkSink = std::function<void(VideoChunk)>;

inline constexpr std::uint64_t kMotionFrameLimit = 600;
inline constexpr std::uint64_t kMotionByteLimit = 0x6000'0000;  // 1.5 GiB of frame footprints

// Decodes the clip from its first frame to its end, a limit, a failure or a cancel. max_side 0
// is taken as 1.
void stream_live_photo_motion(const std::filesystem::path& clip, std::uint32_t max_side,
                              const std::atomic<bool>& cancel, const VideoChunkSink& sink);

// A frame's display time from its duration in 100-ns units: clamped to 1 ms .. 2 s.
std::chrono::nanoseconds motion_frame_duration(std::int64_t hundred_ns);

// The display time of a frame whose stream says nothing: a thirtieth of a second.
inline constexpr std::chrono::nanoseconds kDefaultMotionFrame{33'333'333};

}  // namespace rk::media
