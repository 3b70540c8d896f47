/*
 * Scales RGBA pictures to an exact size with Lanczos3 weights, along two separate paths. The 8-bit
 * path checks the sizes, returns a plain copy when nothing changes, and otherwise feeds bands of
 * source rows to a RowResampler and takes the finished picture from it. The float path does its
 * own work on whole buffers: multiply alpha in, filter across, filter down, divide alpha out. Both
 * report problems as error text and look at the cancel flag at intervals of rows, dropping partial
 * results when it is raised.
 */
#include "rk-decode/lanczos_resize.h"

#include <algorithm>
#include <cstring>

#include "rk-decode/decode_input.h"
#include "rk-decode/lanczos_filter.h"
#include "rk-decode/row_resampler.h"

namespace rk::decode {
namespace {

// Source rows resampled between two looks at the cancel flag: a few milliseconds of work.
constexpr std::uint32_t kResizedRowsPerCancelCheck = 256;
constexpr std::string_view kCancelledText = "cancelled";

// Returns an empty string when the sizes are usable. The length counts samples, not bytes, so the
// same check serves 8-bit and float buffers.
std::string check_sizes(std::size_t length, std::uint32_t width, std::uint32_t height,
                        std::uint32_t out_width, std::uint32_t out_height) {
  if (width == 0 || height == 0 || out_width == 0 || out_height == 0) {
    return "image and target sizes must not be zero";
  }
  // The product is taken in 64 bits, since 70000 x 70000 x 4 would wrap in 32. The length must
  // match exactly: 10 samples for a 2 x 2 picture are refused, as 16 are needed, and so are 17.
  if (static_cast<std::uint64_t>(width) * height * 4 != length) {
    return "Size of buffer is smaller than required";
  }
  return {};
}

// ANDs all alpha bytes together; a single cleared bit in one of them leaves the result below 0xFF.
bool all_opaque(std::span<const std::uint8_t> pixels) {
  std::uint8_t all = 0xFF;
  for (std::size_t i = 3; i < pixels.size(); i += 4) all &= pixels[i];
  return all == 0xFF;
}

}  // namespace

namespace detail {

std::expected<PixelBuffer, std::string> resize_rgba8_with(ResizeKernels kernels,
                                                          std::span<const std::uint8_t> pixels,
                                                          std::uint32_t width, std::uint32_t height,
                                                          std::uint32_t out_width,
                                                          std::uint32_t out_height, AlphaHint alpha,
                                                          const std::atomic<bool>* cancel) {
  if (auto problem = check_sizes(pixels.size(), width, height, out_width, out_height);
      !problem.empty()) {
    return std::unexpected(std::move(problem));
  }
  // An unchanged size returns the source bytes unfiltered, so the colour under transparent pixels
  // survives here, and the cancel flag is not read.
  if (out_width == width && out_height == height) {
    return PixelBuffer(pixels.begin(), pixels.end());
  }
  // The Opaque hint is taken at its word and spares the scan over the whole picture.
  const bool opaque = alpha == AlphaHint::Opaque || all_opaque(pixels);
  RowResampler resampler(width, height, out_width, out_height, !opaque,
                         kernels == ResizeKernels::Portable);
  const std::size_t stride = static_cast<std::size_t>(width) * 4;
  // A height of 600 is pushed as 256, 256 and 88 rows. The flag is read before each band, so one
  // raised beforehand stops the work before the first row.
  for (std::uint32_t y = 0; y < height; y += kResizedRowsPerCancelCheck) {
    if (cancel_requested(cancel)) return std::unexpected(std::string(kCancelledText));
    resampler.push(pixels.data() + y * stride, std::min(kResizedRowsPerCancelCheck, height - y));
  }
  return resampler.take();
}

}  // namespace detail

std::expected<PixelBuffer, std::string> resize_rgba8(std::span<const std::uint8_t> pixels,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t out_width,
                                                     std::uint32_t out_height, AlphaHint alpha,
                                                     const std::atomic<bool>* cancel) {
  return detail::resize_rgba8_with(detail::ResizeKernels::Best, pixels, width, height, out_width,
                                   out_height, alpha, cancel);
}

std::expected<std::vector<float>, std::string> resize_rgba32f(
    std::span<const float> pixels, std::uint32_t width, std::uint32_t height,
    std::uint32_t out_width, std::uint32_t out_height, const std::atomic<bool>* cancel) {
  if (auto problem = check_sizes(pixels.size(), width, height, out_width, out_height);
      !problem.empty()) {
    return std::unexpected(std::move(problem));
  }
  // Premultiplied copy, horizontal pass, vertical pass, divide alpha out.
  std::vector<float> src(pixels.begin(), pixels.end());
  // Weighting colour by alpha keeps transparent pixels from tinting their neighbours in the sums
  // below.
  for (std::size_t i = 0; i < src.size(); i += 4) {
    for (int k = 0; k < 3; ++k) src[i + k] *= src[i + 3];
  }
  const Filter fh = make_lanczos3_filter(width, out_width);
  // The width is already the target's but all source rows are still here; the vertical pass reads
  // them by source row number.
  std::vector<float> mid(static_cast<std::size_t>(out_width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    if (y % kResizedRowsPerCancelCheck == 0 && cancel_requested(cancel)) {
      return std::unexpected(std::string(kCancelledText));
    }
    const float* row = &src[static_cast<std::size_t>(y) * width * 4];
    float* out = &mid[static_cast<std::size_t>(y) * out_width * 4];
    for (std::uint32_t o = 0; o < out_width; ++o) {
      // Each output owns a run of fh.taps weights, of which only the first count[o] are used.
      const double* w = &fh.weights[static_cast<std::size_t>(o) * fh.taps];
      float acc[4] = {0, 0, 0, 0};
      for (std::uint32_t i = 0; i < fh.count[o]; ++i) {
        const float* p = row + static_cast<std::size_t>(fh.start[o] + i) * 4;
        for (int k = 0; k < 4; ++k) acc[k] += p[k] * static_cast<float>(w[i]);
      }
      std::memcpy(out + static_cast<std::size_t>(o) * 4, acc, sizeof acc);
    }
  }
  const Filter fv = make_lanczos3_filter(height, out_height);
  const std::size_t stride = static_cast<std::size_t>(out_width) * 4;
  std::vector<float> out(stride * out_height, 0.0f);
  for (std::uint32_t o = 0; o < out_height; ++o) {
    if (o % kResizedRowsPerCancelCheck == 0 && cancel_requested(cancel)) {
      return std::unexpected(std::string(kCancelledText));
    }
    const double* w = &fv.weights[static_cast<std::size_t>(o) * fv.taps];
    float* dst = &out[o * stride];
    // Adds whole weighted rows into dst, which relies on out starting at zero, and reads mid row
    // by row instead of jumping down columns.
    for (std::uint32_t i = 0; i < fv.count[o]; ++i) {
      const float* row = &mid[(fv.start[o] + i) * stride];
      const float wi = static_cast<float>(w[i]);
      for (std::size_t x = 0; x < stride; ++x) dst[x] += row[x] * wi;
    }
  }
  for (std::size_t i = 0; i < out.size(); i += 4) {
    const float a = out[i + 3];
    // Lanczos weights can be negative, so a filtered alpha may be zero or below; such pixels get
    // black instead of a division. Nothing is clamped, so colours above 1 pass through.
    for (int k = 0; k < 3; ++k) out[i + k] = a > 0.0f ? out[i + k] / a : 0.0f;
  }
  return out;
}

}  // namespace rk::decode
