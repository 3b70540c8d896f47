/*
 * Pulls composed frames from a source one by one, fits each into the box, gives it a display time
 * and gathers them into an Animation. fitted_frame handles a single frame and also serves callers
 * that read frame by frame. The collector adds the caps, the cancel check and the totals. A source
 * lends its pixels only until its next call, so each frame is fitted into a buffer of its own
 * before the loop goes on.
 */
#include "rk-decode/animation_frames.h"

#include <algorithm>

#include "rk-decode/fit_within.h"

namespace rk::decode {
namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds kDefaultDelay = std::chrono::milliseconds(100);

}  // namespace

std::string_view animation_label(AnimationKind kind) {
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

// A delay of 100/3 gives 33,333,333 ns. The short-delay test uses whole milliseconds: a GIF's 10
// ms becomes 100 ms while 20 ms stays, and an APNG's 1/2 ms counts as 0 and also becomes 100 ms. A
// denominator of 0 is taken as 1.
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

std::expected<AnimationFrame, std::string> fitted_frame(AnimationKind kind,
                                                        const SourceFrame& frame,
                                                        std::optional<ImageSize> max_size) {
  const ImageSize box = max_size.value_or(ImageSize{frame.width, frame.height});
  auto fitted = fit_within_copy(frame.pixels, frame.width, frame.height, box.width, box.height);
  if (!fitted) return std::unexpected(std::move(fitted.error()));
  return AnimationFrame{std::move(fitted->pixels),
                        animation_frame_delay(kind, frame.delay_numerator, frame.delay_denominator),
                        fitted->width, fitted->height};
}

std::expected<Animation, std::string> decode_animation_frames(
    AnimationKind kind, AnimationFrameSource& source, std::uint32_t loop_count,
    std::optional<ImageSize> max_size, const std::atomic<bool>& cancel, AnimationCaps caps) {
  Animation animation;
  animation.format_label = animation_label(kind);
  animation.loop_count = loop_count;
  animation.kind = kind;
  std::uint64_t total_bytes = 0;

  while (true) {
    SourceStep step = source.next();
    // The end is tested before the cap, so a file with exactly max_frames frames is not marked
    // truncated.
    if (step && !*step) break;
    if (cancel.load(std::memory_order_relaxed)) return std::unexpected(std::string("cancelled"));
    // This comes before the error check: once the cap is full, a broken frame beyond it truncates
    // the animation instead of failing it.
    if (animation.frames.size() >= caps.max_frames) {
      animation.truncated = true;
      break;
    }
    if (!step) return std::unexpected(std::move(step.error()));
    auto frame = fitted_frame(kind, **step, max_size);
    if (!frame) return std::unexpected(std::move(frame.error()));

    if (animation.frames.empty()) {
      animation.width = frame->width;
      animation.height = frame->height;
    }
    const std::uint64_t bytes = pixel_buffer_footprint(frame->pixels.size());
    // The frame that would pass the limit is dropped. If that is the first one, no frames remain
    // and the call fails below.
    if (total_bytes + bytes > caps.max_bytes) {
      animation.truncated = true;
      break;
    }
    total_bytes += bytes;
    animation.frames.push_back(std::move(*frame));
  }

  if (animation.frames.empty()) return std::unexpected(std::string("no frames decoded"));
  return animation;
}

}  // namespace rk::decode
