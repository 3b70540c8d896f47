#pragma once
// Internal to rk-decode: the RGBA8 canvas on which GIF and APNG frames are composed, with the
// two disposals both formats share: clearing a frame's area to transparent, and putting back
// what the area held before the frame was drawn. One thread at a time.

#include <cstdint>
#include <span>

#include "rk-decode/pixel_buffer.h"

namespace rk::decode {

// An area of the canvas; callers clip it to the canvas first.
struct CanvasRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class AnimationCanvas {
 public:
  // A transparent canvas; the size must have passed the decoders' size refusal.
  AnimationCanvas(std::uint32_t width, std::uint32_t height);

  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  std::span<const std::uint8_t> pixels() const { return pixels_; }
  std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) {
    return pixels_.data() + (static_cast<std::size_t>(y) * width_ + x) * 4;
  }

  // The area becomes transparent black.
  void clear(CanvasRect area);
  // Keeps a copy of the area, for restore.
  void save(CanvasRect area);
  // Puts the saved area back (nothing when none was saved) and forgets it.
  void restore();

 private:
  std::uint32_t width_;
  std::uint32_t height_;
  PixelBuffer pixels_;
  CanvasRect saved_area_;
  PixelBuffer saved_;
};

}  // namespace rk::decode
