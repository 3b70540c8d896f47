#pragma once
// Mip chains built on the GPU: each level from the one above by a 2 x 2 box filter, averaged
// premultiplied (so transparent texels lend no colour) and in linear light (8-bit textures are
// decoded from sRGB and encoded back). One small pass a level, all in one command buffer; the
// CPU touches level 0 only.

#include <cstdint>
#include <expected>

#include "rk-platform/gpu_device.h"

namespace rk::render {

struct MipGenPipelines {
  platform::GpuBindGroupLayout layout;  // "mipgen-bgl": the source level
  platform::GpuRenderPipeline srgb;     // fs_srgb into Rgba8Unorm
  platform::GpuRenderPipeline linear;   // fs_linear into Rgba16Float
};

std::expected<MipGenPipelines, platform::GpuError> create_mipgen_pipeline(
    platform::GpuDevice& device);

// Records the passes that build levels 1 .. count - 1 of `texture` (Rgba8Unorm or Rgba16Float,
// with the render-attachment usage) from its level 0.
std::expected<void, platform::GpuError> encode_mip_chain(platform::GpuDevice& device,
                                                         platform::GpuCommandEncoder& encoder,
                                                         const MipGenPipelines& pipelines,
                                                         const platform::GpuTexture& texture);

// Records the pass that builds rows [first_row, first_row + rows) of level `level` (1 or more)
// from the level above, which must be complete; the level's other rows are left as they are, so
// that bands drawn one after another build the same level as one pass over it.
std::expected<void, platform::GpuError> encode_mip_band(platform::GpuDevice& device,
                                                        platform::GpuCommandEncoder& encoder,
                                                        const MipGenPipelines& pipelines,
                                                        const platform::GpuTexture& texture,
                                                        std::uint32_t level,
                                                        std::uint32_t first_row,
                                                        std::uint32_t rows);

}  // namespace rk::render
