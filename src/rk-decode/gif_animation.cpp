// Animated GIF through giflib, composed here: each image is drawn over the canvas left by the
// previous one after that one's disposal (keep, clear its area to transparent, or put back
// what its area held before it was drawn). The frame table walks the same records, passing
// over each image's compressed data without decoding it.

#include <algorithm>
#include <optional>

#include "rk-decode/animation_canvas.h"
#include "rk-decode/animation_frames.h"
#include "rk-decode/gif_reader.h"
#include "rk-decode/raster_image.h"

namespace rk::decode {
namespace {

constexpr int kDisposeClear = 2;
constexpr int kDisposeRestore = 3;

class GifFrames final : public AnimationFrameSource {
 public:
  explicit GifFrames(std::span<const std::uint8_t> bytes) : reader_{bytes} {}

  // Opens the file and reads up to its first image; the repeat count of the file.
  std::expected<std::uint32_t, std::string> open() {
    int error = 0;
    gif_ = open_gif(reader_, error);
    if (!gif_) return std::unexpected(gif_error_text(error));
    std::optional<std::uint32_t> repeat_count;
    auto found = read_to_next_image(gif_.get(), control_, repeat_count);
    if (!found) return std::unexpected(std::move(found.error()));
    image_ready_ = *found;
    if (image_ready_) {
      const ImageSize size = first_image_canvas(gif_.get());
      if (auto refusal = refuse_size(size.width, size.height)) {
        return std::unexpected(refusal->message());
      }
      canvas_.emplace(size.width, size.height);
    }
    // Without a looping extension the file plays once.
    return repeat_count.value_or(1);
  }

  SourceStep next() override {
    if (!image_ready_) {
      if (!canvas_) return std::nullopt;
      control_ = {};
      std::optional<std::uint32_t> ignored;
      auto found = read_to_next_image(gif_.get(), control_, ignored);
      if (!found) return std::unexpected(std::move(found.error()));
      if (!*found) return std::nullopt;
    }
    image_ready_ = false;

    if (disposal_ == kDisposeClear) canvas_->clear(disposal_area_);
    if (disposal_ == kDisposeRestore) canvas_->restore();
    const CanvasRect area = visible_area();
    if (control_.disposal == kDisposeRestore) canvas_->save(area);
    if (auto drawn = draw_gif_image(gif_.get(), control_.transparent, canvas_->pixel(0, 0),
                                    canvas_->width(), canvas_->height());
        !drawn) {
      return std::unexpected(std::move(drawn.error()));
    }
    disposal_ = control_.disposal;
    disposal_area_ = area;
    return SourceFrame{canvas_->pixels(), canvas_->width(), canvas_->height(),
                       static_cast<std::uint64_t>(control_.delay_cs) * 10, 1};
  }

 private:
  // The part of the current image that lies on the canvas.
  CanvasRect visible_area() const {
    const GifImageDesc& d = gif_->Image;
    const auto span = [](std::int64_t start, std::int64_t extent, std::uint32_t limit) {
      const std::int64_t from = std::clamp<std::int64_t>(start, 0, limit);
      const std::int64_t to = std::clamp<std::int64_t>(start + extent, from, limit);
      return std::pair<std::uint32_t, std::uint32_t>(from, to - from);
    };
    const auto [x, w] = span(d.Left, d.Width, canvas_->width());
    const auto [y, h] = span(d.Top, d.Height, canvas_->height());
    return {x, y, w, h};
  }

  GifByteReader reader_;
  GifHandle gif_;
  std::optional<AnimationCanvas> canvas_;
  GifGraphicControl control_;  // of the image read last
  bool image_ready_ = false;   // its descriptor is read, its pixels not yet
  int disposal_ = 0;           // what the frame shown last asks for before the next one
  CanvasRect disposal_area_;
};

// Passes over the image whose descriptor was just read, leaving its data compressed.
std::expected<void, std::string> skip_gif_image(GifFileType* gif) {
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) {
    return std::unexpected(gif_error_text(gif->Error));
  }
  while (block) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
      return std::unexpected(gif_error_text(gif->Error));
    }
  }
  return {};
}

}  // namespace

std::expected<FrameTable, std::string> read_gif_table(std::span<const std::uint8_t> bytes) {
  GifByteReader reader{bytes};
  int error = 0;
  const GifHandle gif = open_gif(reader, error);
  if (!gif) return std::unexpected(gif_error_text(error));
  FrameTable table;
  std::optional<std::uint32_t> repeat_count;
  while (true) {
    GifGraphicControl control;
    auto found = read_to_next_image(gif.get(), control, repeat_count);
    if (!found) return std::unexpected(std::move(found.error()));
    if (!*found) break;
    if (table.delays.empty()) {
      table.canvas = first_image_canvas(gif.get());
      if (auto refusal = refuse_size(table.canvas.width, table.canvas.height)) {
        return std::unexpected(refusal->message());
      }
    }
    if (table.delays.size() == kMaxAnimationFrames) {
      table.more = true;
      break;
    }
    table.delays.push_back(
        animation_frame_delay(AnimationKind::Gif, std::uint64_t(control.delay_cs) * 10, 1));
    if (auto skipped = skip_gif_image(gif.get()); !skipped) {
      return std::unexpected(std::move(skipped.error()));
    }
  }
  table.loop_count = repeat_count.value_or(1);
  return table;
}

std::expected<OpenedFrames, std::string> open_gif_frames(std::span<const std::uint8_t> bytes) {
  auto frames = std::make_unique<GifFrames>(bytes);
  auto repeat_count = frames->open();
  if (!repeat_count) return std::unexpected(std::move(repeat_count.error()));
  return OpenedFrames{std::move(frames), *repeat_count};
}

}  // namespace rk::decode
