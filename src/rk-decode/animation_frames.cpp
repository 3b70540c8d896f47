#include "rk-decode/animation_frames.h"

#include <algorithm>

#include "rk-decode/fit_within.h"

namespace rk::decode {
namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds kDefaultDelay = std::chrono::milliseconds(100);

std::string_view label_of(AnimationKind kind) {
  switch (kind) {
    case AnimationKind::Gif:
      return "GIF";
    case AnimationKind::Apng:
      return "APNG";
    case AnimationKind::WebP:
      return "WebP";
    case AnimationKind::Avis:
      break;
  }
  return "AVIF";
}

}  // namespace

nanoseconds animation_frame_delay(AnimationKind kind, std::uint64_t numerator,
                                  std::uint64_t denominator) {
  // numerator / denominator milliseconds, to the nanosecond. The sources' delays are 32-bit
  // millisecond counts at most, so the product cannot overflow.
  const std::uint64_t ns = std::min<std::uint64_t>(numerator, 0xFFFF'FFFFu) * 1'000'000 /
                           std::max<std::uint64_t>(denominator, 1);
  const nanoseconds delay(static_cast<nanoseconds::rep>(ns));
  const auto whole_ms = std::chrono::duration_cast<std::chrono::milliseconds>(delay).count();
  if (kind == AnimationKind::Gif ? whole_ms < 20 : whole_ms == 0) return kDefaultDelay;
  return delay;
}

std::expected<Animation, std::string> decode_animation_frames(
    AnimationKind kind, AnimationFrameSource& source, std::uint32_t loop_count,
    std::optional<ImageSize> max_size, const std::atomic<bool>& cancel, AnimationCaps caps) {
  Animation animation;
  animation.format_label = label_of(kind);
  animation.loop_count = loop_count;
  animation.kind = kind;
  std::uint64_t total_bytes = 0;

  while (true) {
    SourceStep step = source.next();
    if (step && !*step) break;
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(std::string("cancelled"));
    if (animation.frames.size() >= caps.max_frames) {
      animation.truncated = true;
      break;
    }
    if (!step) return std::unexpected(std::move(step.error()));
    const SourceFrame& frame = **step;

    const ImageSize box = max_size.value_or(ImageSize{frame.width, frame.height});
    auto fitted = fit_within_copy(frame.pixels, frame.width, frame.height, box.width, box.height);
    if (!fitted) return std::unexpected(std::move(fitted.error()));

    if (animation.frames.empty()) {
      animation.width = fitted->width;
      animation.height = fitted->height;
    }
    const std::uint64_t bytes = fitted->pixels.size();
    if (total_bytes + bytes > caps.max_bytes) {
      animation.truncated = true;
      break;
    }
    total_bytes += bytes;
    animation.frames.push_back(
        AnimationFrame{std::move(fitted->pixels),
                       animation_frame_delay(kind, frame.delay_numerator, frame.delay_denominator),
                       fitted->width, fitted->height});
  }

  if (animation.frames.empty()) return std::unexpected(std::string("no frames decoded"));
  return animation;
}

}  // namespace rk::decode
