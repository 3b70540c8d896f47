#pragma once
// The GPU derivation of a Fit image: a separable Lanczos resample of one mip level of a picture
// texture, premultiplied in linear light, in two render passes (rows into a half-float
// intermediate, then columns into the result) whose weight tables are read from storage
// buffers. The result is a new one-level texture; nothing is read back.
//
// Event-loop thread only.

#include <cstdint>
#include <expected>

#include "rk-platform/gpu_device.h"

namespace rk::render {

// The uniform of a resample pass, 16 bytes.
struct DeriveParams {
  std::uint32_t taps = 0;
  std::uint32_t srgb_in = 0;  // 1: the loaded values are sRGB-encoded and the pass decodes them
  std::uint32_t pad0 = 0;
  std::uint32_t pad1 = 0;
};
static_assert(sizeof(DeriveParams) == 16);

struct DerivePipelines {
  // "derive-bgl": 0 the source texture, 1 DeriveParams, 2 the starts, 3 the weights.
  platform::GpuBindGroupLayout layout;
  platform::GpuRenderPipeline horizontal;       // "derive-h" into Rgba16Float
  platform::GpuRenderPipeline vertical_srgb;    // "derive-v-srgb" into Rgba8Unorm
  platform::GpuRenderPipeline vertical_linear;  // "derive-v-linear" into Rgba16Float
};

std::expected<DerivePipelines, platform::GpuError> create_derive_pipelines(
    platform::GpuDevice& device);

// Resamples level `level` of `source` to target_width x target_height with a `lobes`-lobe
// kernel and submits the passes: a "derive-fit" texture, Rgba8Unorm holding sRGB-encoded values
// when `srgb_in`, else Rgba16Float in linear light.
std::expected<platform::GpuTexture, platform::GpuError> derive_resample(
    platform::GpuDevice& device, const DerivePipelines& pipelines,
    const platform::GpuTexture& source, std::uint32_t level, bool srgb_in,
    std::uint32_t target_width, std::uint32_t target_height, std::uint32_t lobes);

}  // namespace rk::render
