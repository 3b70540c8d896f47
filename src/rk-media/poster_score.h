#pragma once
// How good a video frame is as a poster: bright enough and sharp enough, measured on a small
// proxy of it. Pure functions over RGBA8 pixels; callable from any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace rk::media {

struct PosterScore {
  bool good = false;  // mean brightness >= 0.1 and edge sharpness >= 0.03
  float score = 0;    // ranks frames that are not good
};

PosterScore score_poster_frame(std::span<const std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height);

// The proxy scored: an image wider than 256 reduced by box means to 256 columns and
// max(1, height x 256 / width) rows; narrower ones as they are. RGBA8 rows, with its width.
struct PosterProxy {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width = 0;
};
PosterProxy poster_proxy(std::span<const std::uint8_t> rgba, std::uint32_t width,
                         std::uint32_t height);

// The mean luma step between columns about a 32nd of the width apart, over about 64 rows,
// divided by 255; 0 for a proxy 3 pixels wide or narrower or less than a row high.
float edge_sharpness(const PosterProxy& proxy);

}  // namespace rk::media
