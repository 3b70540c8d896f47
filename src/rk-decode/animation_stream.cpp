// Outlines and frame readers: each kind's frame table turned into an outline, and the readers
// (GIF, APNG and WebP over their frame sources, AVIF over the AV1 decode), all under the
// failure guard that decode_animation has too.

#include "rk-decode/animation_stream.h"

#include "rk-decode/animation_frames.h"
#include "rk-decode/av1_sequence.h"
#include "rk-decode/fit_within.h"

namespace rk::decode {
namespace {

constexpr std::string_view kPanicked = "animation decoder panicked";

std::expected<FrameTable, std::string> read_table(AnimationKind kind,
                                                  std::span<const std::uint8_t> bytes) {
  switch (kind) {
    case AnimationKind::Gif:
      return read_gif_table(bytes);
    case AnimationKind::Apng:
      return read_apng_table(bytes);
    case AnimationKind::WebP:
      return read_webp_table(bytes);
    case AnimationKind::Avis:
      break;
  }
  return read_avis_table(bytes);
}

// Builds an Animation whose frames carry a delay and a size but no pixels. Since every frame is
// composed at canvas size, one fitted size holds for all of them.
AnimationOutline outline_of(AnimationKind kind, FrameTable table,
                            std::optional<ImageSize> max_size) {
  const ImageSize canvas = table.canvas;
  const ImageSize fitted =
      max_size ? fitted_size(canvas.width, canvas.height, max_size->width, max_size->height)
               : canvas;
  AnimationOutline outline;
  Animation& animation = outline.animation;
  for (const auto delay : table.delays) {
    animation.frames.push_back(AnimationFrame{{}, delay, fitted.width, fitted.height});
  }
  animation.format_label = animation_label(kind);
  animation.colour = table.colour;
  animation.width = fitted.width;
  animation.height = fitted.height;
  animation.loop_count = table.loop_count;
  // The table lists delays only up to the frame cap, so frames beyond it show up here as
  // truncation.
  animation.truncated = table.more;
  animation.kind = kind;
  outline.canvas = canvas;
  outline.frame_bytes = animation_frame_footprint(fitted.width, fitted.height);
  // Counts two canvas-sized buffers and two fitted frames. A 1000 x 500 canvas shown at 500 x 250
  // takes 2 x 2,000,000 + 2 x 500,000 = 5,000,000 bytes, before whatever the footprint adds to the
  // plain pixel sizes.
  outline.working_bytes =
      2 * animation_frame_footprint(canvas.width, canvas.height) + 2 * outline.frame_bytes;
  return outline;
}

// GIF, APNG and WebP: the codec's composed frames, fitted one at a time.
class SourceReader final : public AnimationReader {
 public:
  SourceReader(AnimationKind kind, std::unique_ptr<AnimationFrameSource> source,
               std::optional<ImageSize> max_size)
      : kind_(kind), source_(std::move(source)), max_size_(max_size) {}

  std::expected<std::optional<AnimationFrame>, std::string> next_frame() override {
    // The same cap limits the outline's delay list, so the reader does not run past the frames
    // listed there. Reaching it looks like a normal end.
    if (given_ >= kMaxAnimationFrames) return std::nullopt;
    SourceStep step = source_->next();
    if (!step) return std::unexpected(std::move(step.error()));
    if (!*step) return std::nullopt;
    auto frame = fitted_frame(kind_, **step, max_size_);
    if (!frame) return std::unexpected(std::move(frame.error()));
    // Counted only once the frame is fitted; skipped frames count as well, so given_ is the
    // position in the animation.
    ++given_;
    return std::move(*frame);
  }

  // The source still has to produce the frame, since it can only move forward by next; what a skip
  // saves is the fitting and its pixel buffer.
  std::expected<bool, std::string> skip_frame() override {
    if (given_ >= kMaxAnimationFrames) return false;
    SourceStep step = source_->next();
    if (!step) return std::unexpected(std::move(step.error()));
    if (!*step) return false;
    ++given_;
    return true;
  }

 private:
  AnimationKind kind_;
  std::unique_ptr<AnimationFrameSource> source_;
  std::optional<ImageSize> max_size_;
  std::size_t given_ = 0;
};

// A reader whose codec may throw: the failure becomes an error text.
class GuardedReader final : public AnimationReader {
 public:
  // Takes over the real reader and forwards each call inside its own try block. The one in
  // open_animation_reader has been left by the time frames are read, so it cannot catch what a
  // codec throws then.
  explicit GuardedReader(std::unique_ptr<AnimationReader> inner) : inner_(std::move(inner)) {}

  std::expected<std::optional<AnimationFrame>, std::string> next_frame() override {
    try {
      return inner_->next_frame();
    } catch (...) {
      return std::unexpected(std::string(kPanicked));
    }
  }

  std::expected<bool, std::string> skip_frame() override {
    try {
      return inner_->skip_frame();
    } catch (...) {
      return std::unexpected(std::string(kPanicked));
    }
  }

 private:
  std::unique_ptr<AnimationReader> inner_;
};

std::expected<std::unique_ptr<AnimationReader>, std::string> open_reader(
    AnimationKind kind, std::span<const std::uint8_t> bytes, std::optional<ImageSize> max_size) {
  // AVIF has a reader of its own; the other kinds share SourceReader and differ only in the source
  // they open.
  if (kind == AnimationKind::Avis) return open_avis_reader(bytes, max_size);
  auto opened = kind == AnimationKind::Gif    ? open_gif_frames(bytes)
                : kind == AnimationKind::Apng ? open_apng_frames(bytes)
                                              : open_webp_frames(bytes);
  if (!opened) return std::unexpected(std::move(opened.error()));
  return std::make_unique<SourceReader>(kind, std::move(opened->source), max_size);
}

}  // namespace

AnimationOutlineResult outline_animation(std::span<const std::uint8_t> bytes,
                                         std::optional<ImageSize> max_size) {
  try {
    const auto kind = animation_kind(bytes);
    // No kind is an empty success here, while open_animation_reader treats it as an error, having
    // no reader to return.
    if (!kind) return std::optional<AnimationOutline>();
    auto table = read_table(*kind, bytes);
    if (!table) return std::unexpected(std::move(table.error()));
    // Refusing an empty table keeps the promise that an Animation's frames are never empty, so
    // callers may use the first one unchecked.
    if (table->delays.empty()) return std::unexpected(std::string("no frames decoded"));
    return outline_of(*kind, std::move(*table), max_size);
  } catch (...) {
    return std::unexpected(std::string(kPanicked));
  }
}

std::expected<std::unique_ptr<AnimationReader>, std::string> open_animation_reader(
    std::span<const std::uint8_t> bytes, std::optional<ImageSize> max_size) {
  try {
    const auto kind = animation_kind(bytes);
    if (!kind) return std::unexpected(std::string("not an animation"));
    auto reader = open_reader(*kind, bytes, max_size);
    if (!reader) return std::unexpected(std::move(reader.error()));
    // The guard goes on last, around either type of reader, so callers get the same error text
    // whichever codec throws.
    return std::make_unique<GuardedReader>(std::move(*reader));
  } catch (...) {
    return std::unexpected(std::string(kPanicked));
  }
}

}  // namespace rk::decode
