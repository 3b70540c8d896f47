/*
 * Works out how a large picture is reduced for display: the size it takes, the mip level to read
 * from and the filter weights of one axis. The three public functions share no state and do not
 * call each other, so each can be changed and tested alone. The weight table handles one axis per
 * call, which means that a two-dimensional resample needs two tables.
 */
#include "rk-render/resample_kernel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rk::render {

namespace {

constexpr float kPi = 3.1415927f;

float lanczos(float x, float lobes) {
  // The formula is 0 / 0 at the centre, where its limit is 1.
  if (x == 0.0f) return 1.0f;
  if (std::fabs(x) >= lobes) return 0.0f;
  const float px = kPi * x;
  return lobes * std::sin(px) * std::sin(px / lobes) / (px * px);
}

}  // namespace

std::expected<ResampleKernel, std::string> build_resample_kernel(std::uint32_t source,
                                                                 std::uint32_t destination,
                                                                 std::uint32_t lobes) {
  if (source == 0 || destination == 0) {
    return std::unexpected(std::string("resample axis must be non-empty"));
  }
  if (lobes == 0) return std::unexpected(std::string("resample kernel needs at least one lobe"));
  const float scale = float(source) / float(destination);
  // Enlarging keeps the filter at its own width; reducing stretches it, so 4 to 2 samples with 3
  // lobes reaches 6 source samples to each side.
  const float filter_scale = std::max(scale, 1.0f);
  // A lobe count from a garbage setting must not ask for a table beyond any GPU buffer.
  const double table = (std::ceil(2.0 * filter_scale * lobes) + 1) * destination;
  // Checked in double before the narrowing to 32-bit taps below, which a huge lobe count would
  // overflow.
  if (table > double(kMaxResampleKernelEntries)) {
    return std::unexpected(std::string("resample kernel too large"));
  }
  const float support = filter_scale * float(lobes);
  // The extra tap covers a window that has source samples on both of its edges.
  const auto taps = std::uint32_t(std::ceil(2.0f * support)) + 1;

  ResampleKernel kernel;
  kernel.dst_len = destination;
  kernel.taps = taps;
  kernel.starts.resize(destination);
  kernel.weights.resize(std::size_t(destination) * taps);
  for (std::uint32_t i = 0; i < destination; ++i) {
    // Pixel centres sit at half positions: for 4 to 2, output 0 is centred on source 0.5 and
    // starts at ceil(0.5 - 6) = -5. Starts may therefore lie outside the source.
    const float centre = (float(i) + 0.5f) * scale - 0.5f;
    const auto start = std::int32_t(std::ceil(centre - support));
    kernel.starts[i] = start;
    float* w = &kernel.weights[std::size_t(i) * taps];
    float sum = 0.0f;
    for (std::uint32_t k = 0; k < taps; ++k) {
      w[k] = lanczos((float(start) + float(k) - centre) / filter_scale, float(lobes));
      sum += w[k];
    }
    if (sum != 0.0f) {
      const float norm = 1.0f / sum;
      for (std::uint32_t k = 0; k < taps; ++k) w[k] *= norm;
    }
  }
  return kernel;
}

std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t viewport_width,
                                                 std::uint32_t viewport_height) {
  const double sx = double(viewport_width) / double(width);
  const double sy = double(viewport_height) / double(height);
  double s = std::min(sx, sy);
  if (std::isnan(s)) s = sx;
  s = std::min(s, 1.0);
  if (s >= 0.999) return {width, height};
  const auto side = [s](std::uint32_t length) {
    const double scaled = std::round(double(length) * s);  // half away from zero
    return std::uint32_t(
        std::clamp(scaled, 1.0, double(std::numeric_limits<std::uint32_t>::max())));
  };
  return {side(width), side(height)};
}

std::uint32_t pick_source_mip(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                              std::uint32_t target_width, std::uint32_t target_height,
                              std::int32_t bias) {
  if (levels == 0) return 0;
  std::uint32_t level = levels - 1;
  for (std::uint32_t i = 1; i < levels; ++i) {
    // Shifting a 32-bit value by 32 or more is undefined, hence the separate case.
    const std::uint32_t w = i >= 32 ? 1 : std::max(width >> i, 1u);
    const std::uint32_t h = i >= 32 ? 1 : std::max(height >> i, 1u);
    if (w < target_width || h < target_height) {
      level = i - 1;
      break;
    }
  }
  // 64 bits keep level plus bias from wrapping before the clamp.
  const std::int64_t biased = std::int64_t(level) + bias;
  return std::uint32_t(std::clamp<std::int64_t>(biased, 0, std::int64_t(levels) - 1));
}

}  // namespace rk::render
