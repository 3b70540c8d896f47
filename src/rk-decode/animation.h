#pragma once
// Animated images: GIF, APNG, animated WebP and AVIF image sequences decoded up front into
// RGBA8 frames with their display times. The viewer's playback calls decode_animation on one
// of its worker threads; the call blocks that thread until the last frame is decoded and reads
// the cancel flag, which another thread may set at any time, once per frame. Everything else
// is a plain value; nothing outlives a call. An animation too large to hold whole is read a
// frame at a time instead (animation_stream.h).

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rk-decode/colour_transform.h"
#include "rk-decode/decode_input.h"
#include "rk-decode/pixel_buffer.h"

namespace rk::decode {

enum class AnimationKind : std::uint8_t {
  Gif = 0,
  Apng = 1,
  WebP = 2,
  Avis = 3,  // AVIF image sequence
};

struct AnimationFrame {
  // RGBA8, straight alpha, rows of width x 4 bytes without padding, already fitted to the box.
  PixelBuffer pixels;
  // How long the frame stays on screen.
  std::chrono::nanoseconds delay{0};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct Animation {
  // In display order; never empty.
  std::vector<AnimationFrame> frames;
  // "GIF", "APNG", "WebP" or "AVIF".
  std::string_view format_label;
  // The identity for GIF, APNG and WebP; an AVIF sequence's nclx or ICC description.
  ColourTransform colour;
  // The first frame's size after fitting.
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // How many times the file asks to be played; 0 means endlessly. A GIF gives the repeat count
  // of its looping extension, or 1 when it has none (it plays once).
  std::uint32_t loop_count = 0;
  // Frames were left out because a cap was reached, or an AVIF sample table was cut.
  bool truncated = false;
  AnimationKind kind = AnimationKind::Gif;
};

// What any animation may hold: frames, and bytes of frame pixels in total (1.5 GiB; lower in
// the fuzz build, as the decoded-image limit is), each frame counted by its footprint. An
// animation whose frames would not all fit beside what making and showing them holds plays a
// few frames at a time instead (animation_stream.h).
#ifndef RK_ANIMATION_LIMIT_BYTES
#define RK_ANIMATION_LIMIT_BYTES 1'610'612'736
#endif
inline constexpr std::size_t kMaxAnimationFrames = 2048;
inline constexpr std::uint64_t kMaxAnimationBytes = RK_ANIMATION_LIMIT_BYTES;

// What holding one frame of width x height costs the process: its pixel buffer as the pixel
// allocator takes it from the system.
inline std::uint64_t animation_frame_footprint(std::uint32_t width, std::uint32_t height) {
  return pixel_buffer_footprint(static_cast<std::size_t>(width) * height * 4);
}

// Whether the bytes hold an animation, and which kind (the first match of GIF with a second
// image, APNG with acTL before IDAT, WebP with the animation flag, AVIF image sequence).
std::optional<AnimationKind> animation_kind(std::span<const std::uint8_t> bytes);

// An Animation; none (no error) when the file is not an animation; or the error text.
using AnimationResult = std::expected<std::optional<Animation>, std::string>;

// Decodes every frame, each fitted into max_size when given (never enlarged). A failure thrown
// inside a codec becomes "animation decoder panicked"; a set cancel flag gives "cancelled".
AnimationResult decode_animation(std::span<const std::uint8_t> bytes,
                                 std::optional<ImageSize> max_size,
                                 const std::atomic<bool>& cancel);

}  // namespace rk::decode
