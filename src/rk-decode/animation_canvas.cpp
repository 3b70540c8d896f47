/*
 * Keeps the canvas as one block of RGBA8 rows and handles an area row by row, because its rows lie
 * a full canvas width apart. Saved rows are packed without those gaps. There is one save slot, so
 * a new save replaces the last.
 */
#include "rk-decode/animation_canvas.h"

#include <cstring>

namespace rk::decode {

AnimationCanvas::AnimationCanvas(std::uint32_t width, std::uint32_t height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height * 4) {}

void AnimationCanvas::clear(CanvasRect area) {
  if (area.width == 0 || area.height == 0) return;
  const std::size_t row_bytes = static_cast<std::size_t>(area.width) * 4;
  for (std::uint32_t y = 0; y < area.height; ++y) {
    std::memset(pixel(area.x, area.y + y), 0, row_bytes);
  }
}

void AnimationCanvas::save(CanvasRect area) {
  const std::size_t row_bytes = static_cast<std::size_t>(area.width) * 4;
  // An empty area is stored as the zero rectangle, so a later restore copies nothing instead of
  // bringing back an older save.
  saved_area_ = area.width == 0 || area.height == 0 ? CanvasRect{} : area;
  if (saved_area_.height == 0) return;
  saved_.resize(row_bytes * area.height);
  for (std::uint32_t y = 0; y < area.height; ++y) {
    std::memcpy(saved_.data() + y * row_bytes, pixel(area.x, area.y + y), row_bytes);
  }
}

void AnimationCanvas::restore() {
  const std::size_t row_bytes = static_cast<std::size_t>(saved_area_.width) * 4;
  for (std::uint32_t y = 0; y < saved_area_.height; ++y) {
    std::memcpy(pixel(saved_area_.x, saved_area_.y + y), saved_.data() + y * row_bytes, row_bytes);
  }
  saved_area_ = {};
}

}  // namespace rk::decode
