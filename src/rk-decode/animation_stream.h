#pragma once
// Animations too large to hold whole, played a few frames at a time: the outline of a file, read
// without decoding its pictures (every frame's display time and size, and what holding the
// frames costs), and a reader that decodes the frames one by one in display order, fitted into
// the box as decode_animation fits them.
//
//   auto outline = outline_animation(bytes, box);     // whole, or a few frames at a time?
//   if (*outline && (*outline)->whole_bytes() > kMaxAnimationBytes) {
//     auto reader = open_animation_reader(bytes, box);
//     while (auto frame = (*reader)->next_frame(); frame && *frame) show(**frame);
//   }
//
// Both calls run on any thread and borrow the bytes, which must outlive the reader; a reader is
// used by one thread at a time, and a new one starts again from the first frame. A failure
// thrown inside a codec becomes "animation decoder panicked", as in decode_animation.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "rk-decode/animation.h"

namespace rk::decode {

struct AnimationOutline {
  // What decode_animation gives, but each frame with its delay and size and no pixels: at most
  // kMaxAnimationFrames frames, truncated when the file has more.
  Animation animation;
  // The size frames are composed at, before fitting.
  ImageSize canvas;
  // The footprint of one frame (animation_frame_footprint).
  std::uint64_t frame_bytes = 0;
  // What making and showing frames holds beside the frames kept: the composing canvas and the
  // area it puts back (libwebp's two canvases, an AVIF picture and its RGBA before the fit), the
  // frame shown on the GPU and the copy that carries it there.
  std::uint64_t working_bytes = 0;

  // Every frame held at once, with the working bytes.
  std::uint64_t whole_bytes() const {
    return animation.frames.size() * frame_bytes + working_bytes;
  }
};

// The outline; none (no error) when the file is not an animation; or the codec's error text.
using AnimationOutlineResult = std::expected<std::optional<AnimationOutline>, std::string>;
AnimationOutlineResult outline_animation(std::span<const std::uint8_t> bytes,
                                         std::optional<ImageSize> max_size);

class AnimationReader {
 public:
  virtual ~AnimationReader() = default;
  // The next frame, fitted into the box; none after the last one (or the frame cap). Errors: the
  // codec's and the resizer's texts.
  virtual std::expected<std::optional<AnimationFrame>, std::string> next_frame() = 0;
  // Passes over the next frame without fitting or keeping it (GIF, APNG and WebP compose it
  // only); false after the last one.
  virtual std::expected<bool, std::string> skip_frame() = 0;
};

// A reader at the first frame, or the codec's error text ("not an animation" for a still).
std::expected<std::unique_ptr<AnimationReader>, std::string> open_animation_reader(
    std::span<const std::uint8_t> bytes, std::optional<ImageSize> max_size);

}  // namespace rk::decode
