/*
 * Rotates a packed plane by copying whole elements to their turned positions, so src and dst must
 * not overlap.
 */
#include "rk-media/frame_rotation.h"

#include <cstddef>
#include <cstring>

namespace rk::media {

void rotate_plane(const std::uint8_t* src, std::uint32_t width, std::uint32_t height,
                  std::uint32_t element_bytes, int quarter_turns, std::uint8_t* dst) {
  // Widened first, so that the index products below are not computed in 32 bits.
  const std::size_t w = width;
  const std::size_t h = height;
  const std::size_t e = element_bytes;
  // The mask folds other counts into 0 .. 3: 5 turns act as 1 and -1 acts as 3.
  switch (quarter_turns & 3) {
    case 0:
      std::memcpy(dst, src, w * h * e);
      return;
    case 1:  // source (x, y) lands at (h - 1 - y, x) of an h-wide plane
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
          std::memcpy(dst + (x * h + (h - 1 - y)) * e, src + (y * w + x) * e, e);
        }
      }
      return;
    case 2:
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
          // In a 3 x 2 plane element 0 goes to 1 * 3 + 2 = 5, the last one.
          std::memcpy(dst + ((h - 1 - y) * w + (w - 1 - x)) * e, src + (y * w + x) * e, e);
        }
      }
      return;
    case 3:  // source (x, y) lands at (y, w - 1 - x)
      for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
          std::memcpy(dst + ((w - 1 - x) * h + y) * e, src + (y * w + x) * e, e);
        }
      }
      return;
  }
}

}  // namespace rk::media
