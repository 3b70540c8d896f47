/*
 * Rates a frame by shrinking it to a proxy at most 256 columns wide, then measuring brightness,
 * contrast and edge steps on that. score_poster_frame drives the other functions and stops early
 * for an empty or dark frame, before sharpness is computed. The proxy keeps the cost of the edge
 * measure small and its step comparable between video sizes. No state is kept between calls.
 */
#include "rk-media/poster_score.h"

#include <algorithm>
#include <cmath>

namespace rk::media {

namespace {

// The weights add up to 256, so the shift brings white back to exactly 255.
std::uint32_t luma(const std::uint8_t* p) { return (77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8; }

}  // namespace

PosterProxy poster_proxy(std::span<const std::uint8_t> rgba, std::uint32_t width,
                         std::uint32_t height) {
  // Also takes widths of 0, which keeps the divisions by w below valid.
  if (width <= 256 || height < 1) return {{rgba.begin(), rgba.end()}, width};
  const std::uint64_t w = width;
  const std::uint64_t h = height;
  const std::uint64_t rows = std::max<std::uint64_t>(1, h * 256 / w);
  PosterProxy proxy{std::vector<std::uint8_t>(rows * 256 * 4), 256};
  for (std::uint64_t i = 0; i < rows; ++i) {
    const std::uint64_t y0 = h * i / rows;
    const std::uint64_t y1 = std::min(h, std::max(y0 + 1, h * (i + 1) / rows));
    for (std::uint64_t j = 0; j < 256; ++j) {
      // Each box ends where the next begins, so no source column is counted twice. At a width of
      // 320, column 3 averages source columns 3 and 4, and column 4 takes column 5 alone.
      const std::uint64_t x0 = w * j / 256;
      const std::uint64_t x1 = std::min(w, std::max(x0 + 1, w * (j + 1) / 256));
      std::uint64_t sum[4] = {0, 0, 0, 0};
      for (std::uint64_t y = y0; y < y1; ++y) {
        const std::uint8_t* row = rgba.data() + (y * w + x0) * 4;
        for (std::uint64_t x = x0; x < x1; ++x, row += 4) {
          for (int c = 0; c < 4; ++c) sum[c] += row[c];
        }
      }
      const std::uint64_t count = (y1 - y0) * (x1 - x0);
      std::uint8_t* out = proxy.rgba.data() + (i * 256 + j) * 4;
      for (int c = 0; c < 4; ++c) out[c] = static_cast<std::uint8_t>(sum[c] / count);
    }
  }
  return proxy;
}

float edge_sharpness(const PosterProxy& proxy) {
  const std::uint64_t w = proxy.width;
  const std::uint64_t pixels = proxy.rgba.size() / 4;
  if (w <= 3 || pixels < w) return 0;
  const std::uint64_t rows = pixels / w;
  const std::uint64_t step_x = std::max<std::uint64_t>(1, w / 32);
  const std::uint64_t step_y = std::max<std::uint64_t>(1, rows / 64);
  double sum = 0;
  std::uint64_t count = 0;
  for (std::uint64_t y = 0; y < rows; y += step_y) {
    const std::uint8_t* row = proxy.rgba.data() + y * w * 4;
    // The bound keeps the right-hand sample in the same row: 256 columns with a step of 8 give 31
    // pairs, the last at 240 and 248.
    for (std::uint64_t c = 0; c + step_x < w; c += step_x) {
      const int left = static_cast<int>(luma(row + c * 4));
      const int right = static_cast<int>(luma(row + (c + step_x) * 4));
      sum += std::abs(right - left);
      ++count;
    }
  }
  if (count == 0) return 0;
  return static_cast<float>(sum / static_cast<double>(count) / 255.0);
}

PosterScore score_poster_frame(std::span<const std::uint8_t> rgba, std::uint32_t width,
                               std::uint32_t height) {
  const PosterProxy proxy = poster_proxy(rgba, width, height);
  const std::size_t pixels = proxy.rgba.size() / 4;
  if (pixels == 0) return {false, 0};
  double sum = 0;
  double sum_squares = 0;
  std::uint64_t samples = 0;
  for (std::size_t p = 0; p < pixels; p += 8) {
    const double x = luma(proxy.rgba.data() + p * 4) / 255.0;
    sum += x;
    sum_squares += x * x;
    ++samples;
  }
  const double mean = sum / static_cast<double>(samples);
  // A dark frame scores below 0.001, while one that passes this test scores at least 0.003 from
  // its mean alone, so dark frames rank last.
  if (mean < 0.1) return {false, static_cast<float>(mean * 0.01)};
  const float sharpness = edge_sharpness(proxy);
  // Rounding can push the variance of a flat picture slightly below 0, which would make the square
  // root NaN.
  const double variance = sum_squares / static_cast<double>(samples) - mean * mean;
  const double score = 0.03 * mean + 0.1 * std::sqrt(std::max(variance, 0.0)) + sharpness;
  return {sharpness >= 0.03f, static_cast<float>(score)};
}

}  // namespace rk::media
