// The front door of animation decoding: the kind, the codec's frame source or the AV1 sequence
// decode, all under one failure guard.

#include "rk-decode/animation.h"
#include "rk-decode/animation_frames.h"
#include "rk-decode/av1_sequence.h"

namespace rk::decode {
namespace {

// Runs the decode for a kind already detected. The AV1 path yields a whole Animation by itself;
// the other three open a frame source, which decode_animation_frames then drains. Error texts pass
// up unchanged.
AnimationResult decode_kind(AnimationKind kind, std::span<const std::uint8_t> bytes,
                            std::optional<ImageSize> max_size, const std::atomic<bool>& cancel) {
  std::expected<Animation, std::string> animation;
  if (kind == AnimationKind::Avis) {
    animation = decode_avis_animation(bytes, max_size, cancel);
  } else {
    // `opened` owns the source, which the collector only borrows by reference, so it must live
    // until the collector returns.
    auto opened = kind == AnimationKind::Gif    ? open_gif_frames(bytes)
                  : kind == AnimationKind::Apng ? open_apng_frames(bytes)
                                                : open_webp_frames(bytes);
    if (!opened) return std::unexpected(std::move(opened.error()));
    animation =
        decode_animation_frames(kind, *opened->source, opened->loop_count, max_size, cancel);
  }
  if (!animation) return std::unexpected(std::move(animation.error()));
  return std::optional<Animation>(std::move(*animation));
}

}  // namespace

AnimationResult decode_animation(std::span<const std::uint8_t> bytes,
                                 std::optional<ImageSize> max_size,
                                 const std::atomic<bool>& cancel) {
  try {
    const auto kind = animation_kind(bytes);
    // An empty optional is a success that means "not an animation", which callers can tell apart
    // from a failed decode.
    if (!kind) return std::optional<Animation>();
    return decode_kind(*kind, bytes, max_size, cancel);
  } catch (...) {
    // Running out of memory ends here too, and the frames gathered so far are dropped.
    return std::unexpected(std::string("animation decoder panicked"));
  }
}

}  // namespace rk::decode
