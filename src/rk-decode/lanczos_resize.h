#pragma once
// The Lanczos3 resampler behind fit_within, thumbnails and decoder downscales. A separable
// convolution with the filter widened by the reduction factor; 8-bit samples are filtered with
// 16-bit fixed-point weights (AVX2 where the processor has it, the same arithmetic in portable
// code otherwise), float samples in float. Alpha is multiplied in before filtering and divided
// out afterwards. Pure functions: callable from any thread.

#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "rk-decode/pixel_buffer.h"

namespace rk::decode {

// What the caller knows about the alpha channel of an RGBA8 source.
enum class AlphaHint {
  Unknown,  // looked at: a fully opaque source skips the alpha multiply and divide
  Opaque,   // every alpha is 255 (decoders of formats without alpha)
};

// Resamples RGBA8 pixels (width x height, rows without padding) to exactly out_width x
// out_height. Refuses a buffer that does not hold width x height x 4 bytes or an empty size.
// A raised cancel flag, read between bands of source rows, stops it with the error "cancelled".
std::expected<PixelBuffer, std::string> resize_rgba8(std::span<const std::uint8_t> pixels,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t out_width,
                                                     std::uint32_t out_height,
                                                     AlphaHint alpha = AlphaHint::Unknown,
                                                     const std::atomic<bool>* cancel = nullptr);

// The same for RGBA with 32-bit float channels (4 floats a pixel); alpha multiplied in as well.
std::expected<std::vector<float>, std::string> resize_rgba32f(
    std::span<const float> pixels, std::uint32_t width, std::uint32_t height,
    std::uint32_t out_width, std::uint32_t out_height, const std::atomic<bool>* cancel = nullptr);

namespace detail {
enum class ResizeKernels { Best, Portable };
// resize_rgba8 with a chosen kernel set; tests compare the AVX2 and the portable results.
std::expected<PixelBuffer, std::string> resize_rgba8_with(
    ResizeKernels kernels, std::span<const std::uint8_t> pixels, std::uint32_t width,
    std::uint32_t height, std::uint32_t out_width, std::uint32_t out_height, AlphaHint alpha,
    const std::atomic<bool>* cancel = nullptr);
}  // namespace detail

}  // namespace rk::decode
