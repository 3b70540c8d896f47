#pragma once
// The CPU side of the GPU derivation of Fit images: the fitted size, the source mip level the
// resample starts from, and the Lanczos weight table of one axis. Plain computations, callable
// from any thread.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace rk::render {

struct ResampleKernel {
  std::vector<std::int32_t> starts;  // per output pixel: the source index of its first tap
  std::vector<float> weights;        // output pixels x taps, grouped by output pixel
  std::uint32_t dst_len = 0;
  std::uint32_t taps = 0;
};

// The most weights a table may hold: 256 MiB of f32, the largest buffer the GPU takes.
inline constexpr std::uint64_t kMaxResampleKernelEntries = 1ull << 26;

// The windowed-sinc weights of a `lobes`-lobe Lanczos filter resampling `source` samples to
// `destination` samples, widened by the reduction when downscaling, each pixel's weights summing
// to 1. An empty axis is refused ("resample axis must be non-empty"), so are 0 lobes and a table
// beyond kMaxResampleKernelEntries.
std::expected<ResampleKernel, std::string> build_resample_kernel(std::uint32_t source,
                                                                 std::uint32_t destination,
                                                                 std::uint32_t lobes);

// The size of a width x height picture fitted into the viewport, never enlarged, unchanged when
// it shrinks by less than 0.1 %.
std::pair<std::uint32_t, std::uint32_t> fit_size(std::uint32_t width, std::uint32_t height,
                                                 std::uint32_t viewport_width,
                                                 std::uint32_t viewport_height);

// The smallest mip level still at least the target size on both axes, moved by `bias` and held
// within the texture's levels.
std::uint32_t pick_source_mip(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                              std::uint32_t target_width, std::uint32_t target_height,
                              std::int32_t bias);

}  // namespace rk::render
