#pragma once
// Internal to rk-decode: the collector that turns a codec's composed frames into an Animation
// (delay rule, frame and byte caps, the fit into the box), the frame sources of GIF, APNG and
// WebP that feed it, and each codec's frame table (what an outline reads without decoding a
// picture). A source is used by one thread, the one decoding.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "rk-decode/animation.h"

namespace rk::decode {

// One fully composed frame (disposal and blending applied), borrowed from the source until its
// next call. The delay is numerator / denominator milliseconds.
struct SourceFrame {
  std::span<const std::uint8_t> pixels;  // RGBA8, width x height, rows without padding
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint64_t delay_numerator = 0;
  std::uint64_t delay_denominator = 1;
};

// The next frame, none at the end of the animation, or the codec's error text.
using SourceStep = std::expected<std::optional<SourceFrame>, std::string>;

class AnimationFrameSource {
 public:
  virtual ~AnimationFrameSource() = default;
  virtual SourceStep next() = 0;
};

// A codec's frame source, opened, with the file's repeat setting.
struct OpenedFrames {
  std::unique_ptr<AnimationFrameSource> source;
  std::uint32_t loop_count = 0;
};

// The codec's error text when the file cannot be opened.
std::expected<OpenedFrames, std::string> open_gif_frames(std::span<const std::uint8_t> bytes);
std::expected<OpenedFrames, std::string> open_apng_frames(std::span<const std::uint8_t> bytes);
std::expected<OpenedFrames, std::string> open_webp_frames(std::span<const std::uint8_t> bytes);

// What a codec reads of an animation without decoding its pictures.
struct FrameTable {
  ImageSize canvas;  // the size every frame is composed at
  std::uint32_t loop_count = 0;
  // Each frame's display time, in display order, at most kMaxAnimationFrames of them.
  std::vector<std::chrono::nanoseconds> delays;
  bool more = false;  // the file has frames beyond the cap
  ColourTransform colour = ColourTransform::identity();
};

// The codec's error text when the file cannot be opened, or the size refusal's.
std::expected<FrameTable, std::string> read_gif_table(std::span<const std::uint8_t> bytes);
std::expected<FrameTable, std::string> read_apng_table(std::span<const std::uint8_t> bytes);
std::expected<FrameTable, std::string> read_webp_table(std::span<const std::uint8_t> bytes);

struct AnimationCaps {
  std::size_t max_frames = kMaxAnimationFrames;
  std::uint64_t max_bytes = kMaxAnimationBytes;
};

// A frame's display time: the stated delay, except that GIF frames under 20 ms and APNG or
// WebP frames of 0 ms play for 100 ms (what browsers do with such files).
std::chrono::nanoseconds animation_frame_delay(AnimationKind kind, std::uint64_t numerator,
                                               std::uint64_t denominator);

// A composed frame as the animation keeps it: fitted into the box (when given), with the
// kind's delay rule applied. The error is the resizer's text.
std::expected<AnimationFrame, std::string> fitted_frame(AnimationKind kind,
                                                        const SourceFrame& frame,
                                                        std::optional<ImageSize> max_size);

// "GIF", "APNG", "WebP" or "AVIF".
std::string_view animation_label(AnimationKind kind);

// Collects the source's frames. Errors: "cancelled", the codec's text, the resizer's text,
// "no frames decoded". Reaching a cap ends the animation with truncated set; the byte cap counts
// each frame's footprint.
std::expected<Animation, std::string> decode_animation_frames(
    AnimationKind kind, AnimationFrameSource& source, std::uint32_t loop_count,
    std::optional<ImageSize> max_size, const std::atomic<bool>& cancel, AnimationCaps caps = {});

}  // namespace rk::decode
