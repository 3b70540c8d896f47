#pragma once
// Decoded RGBA pixels into a sampled texture ready for the scene or layer shaders: the format,
// the shrink to the device's texture limit, level 0 through the UploadRing, a mip chain on the
// GPU when asked, and the texture's bind group with its own sampler and colour uniform.
//
// Event-loop thread only.

#include <cstdint>
#include <expected>
#include <span>

#include "rk-decode/colour_transform.h"
#include "rk-platform/gpu_device.h"
#include "rk-render/colour_uniforms.h"
#include "rk-render/mip_generation.h"
#include "rk-render/upload_ring.h"

namespace rk::render {

struct UploadedTexture {
  // Rgba8Unorm (sRGB-encoded samples, decoded by the shaders) or Rgba16Float (linear light); its
  // usages include CopySrc, so that offline renderings can read it back.
  platform::GpuTexture texture;
  platform::GpuBindGroup bind_group;  // "img-bg" of the "img-bgl" layout
  TransferMode transfer_mode = TransferMode::Srgb;
  bool shrunk = false;  // the texture is smaller than the requested size (the device limit)
};

// The mip levels of a w x h texture: floor(log2(max(w, h, 1))) + 1.
std::uint32_t full_mip_level_count(std::uint32_t width, std::uint32_t height);

// The transfer mode of a still: Linear for half floats, else ParametricCurve when the colour
// needs conversion, else Srgb.
TransferMode still_transfer_mode(const decode::ColourTransform& colour, bool is_f16);

// The sampler every picture texture has: clamp to edge, linear filtering and mip filtering,
// level-of-detail clamp 0 to 32.
platform::GpuSamplerDescriptor picture_sampler_descriptor();

// `pixels` holds width x height RGBA pixels, 4 bytes each (sRGB-encoded, straight alpha) or 8
// when `is_f16` (linear light); a shorter buffer or an empty size is refused. A picture beyond
// the device's texture limit is shrunk (half floats too). A mip chain is built when `mips` is
// given and the transfer mode is not ParametricCurve (a curve cannot be averaged before it is
// applied). The level-0 copy and the mip passes are submitted in that order.
// `reusable` is a texture whose contents nobody reads any more: the picture goes into it when
// its size, level count, format and usage are the ones the picture needs, instead of into a new
// texture (a software device clears every texture it makes, which costs more than the copy).
std::expected<UploadedTexture, platform::GpuError> upload_texture(
    platform::GpuDevice& device, const platform::GpuBindGroupLayout& image_layout, UploadRing& ring,
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
    const decode::ColourTransform& colour, bool is_f16, float output_scale,
    const MipGenPipelines* mips, const platform::GpuTexture* reusable = nullptr);

// The "img-bg" bind group of a picture: `view`, a picture sampler, and a "color-uniform" buffer
// holding the still ColorXf of `colour`, `mode` and `output_scale`.
std::expected<platform::GpuBindGroup, platform::GpuError> create_colour_bind_group(
    platform::GpuDevice& device, const platform::GpuBindGroupLayout& image_layout,
    const platform::GpuTextureView& view, const decode::ColourTransform& colour, TransferMode mode,
    float output_scale);

}  // namespace rk::render
