#pragma once
// A 24 MP JPEG, photograph-like enough that entropy decoding does real work: a gradient, a
// check and noise from `seed`, at quality 90. The same seed gives the same bytes.

#include <cstdint>
#include <vector>

#include "rk-decode/jpeg_encoder.h"

namespace rk::bench {

inline std::vector<std::uint8_t> noisy_photo_jpeg(std::uint32_t seed) {
  constexpr std::uint32_t w = 6000, h = 4000;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      const int noise = static_cast<int>((seed >> 16) & 15);
      p[0] = static_cast<std::uint8_t>((x * 255 / w + noise) & 0xFF);
      p[1] = static_cast<std::uint8_t>(((x / 37 + y / 23) % 2) * 60 + noise * 4);
      p[2] = static_cast<std::uint8_t>((y * 255 / h + noise) & 0xFF);
      p[3] = 255;
    }
  }
  return rk::decode::encode_jpeg(px, w, h, 90).value();
}

}  // namespace rk::bench
