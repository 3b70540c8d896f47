/*
 * Turns decoded pixels into a texture with its bind group in one blocking-style call, by driving a
 * PartwiseUpload from start to end with no byte limit. The helpers settle what the picture needs:
 * its level count, its transfer mode, its sampler and the uniform that tells the shaders how to
 * read it. The first GPU error ends the work and is returned to the caller.
 */
#include "rk-render/texture_upload.h"

#include <fmt/format.h>

#include <bit>
#include <limits>

#include "rk-render/partwise_upload.h"

namespace rk::render {

using platform::GpuError;

// The bit width equals floor(log2) + 1: 4000 needs 12 bits, so 12 levels. The 1u gives an empty
// size one level.
std::uint32_t full_mip_level_count(std::uint32_t width, std::uint32_t height) {
  return std::uint32_t(std::bit_width(std::max({width, height, 1u})));
}

// Half floats are tested first, so they stay Linear even when the colour asks for conversion.
TransferMode still_transfer_mode(const decode::ColourTransform& colour, bool is_f16) {
  if (is_f16) return TransferMode::Linear;
  return colour.needs_conversion ? TransferMode::ParametricCurve : TransferMode::Srgb;
}

platform::GpuSamplerDescriptor picture_sampler_descriptor() {
  // Level counts never exceed 32, so the upper clamp cuts off no level.
  return {.label = "picture-sampler",
          .mag_filter = platform::FilterMode::Linear,
          .min_filter = platform::FilterMode::Linear,
          .mipmap_filter = platform::FilterMode::Linear,
          .lod_min_clamp = 0.0f,
          .lod_max_clamp = 32.0f};
}

std::expected<platform::GpuBindGroup, GpuError> create_colour_bind_group(
    platform::GpuDevice& device, const platform::GpuBindGroupLayout& image_layout,
    const platform::GpuTextureView& view, const decode::ColourTransform& colour, TransferMode mode,
    float output_scale) {
  auto sampler = device.create_sampler(picture_sampler_descriptor());
  if (!sampler) return std::unexpected(sampler.error());
  const ColorXf xf = still_color_xf(colour, mode, output_scale);
  auto uniform = device.create_buffer_init(
      {.label = "color-uniform", .size = sizeof xf, .usage = platform::BufferUsage::Uniform},
      xf.bytes());
  if (!uniform) return std::unexpected(uniform.error());
  // Bindings 0, 1 and 2 must agree with image_layout: view, sampler, colour uniform.
  return device.create_bind_group(
      {.label = "img-bg",
       .layout = image_layout,
       .entries = {{0, view}, {1, *sampler}, {2, platform::GpuBufferBinding{*uniform}}}});
}

std::expected<UploadedTexture, GpuError> upload_texture(
    platform::GpuDevice& device, const platform::GpuBindGroupLayout& image_layout, UploadRing& ring,
    std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
    const decode::ColourTransform& colour, bool is_f16, float output_scale,
    const MipGenPipelines* mips, const platform::GpuTexture* reusable) {
  const PictureUpload picture{pixels, width, height, colour, is_f16};
  auto upload = PartwiseUpload::start(device, picture, mips, reusable, false);
  if (!upload) return std::unexpected(upload.error());
  // The same picture goes to both calls, and its span does not own the pixels, so they must stay
  // alive until this returns.
  auto done = upload->step(device, image_layout, ring, output_scale, picture,
                           std::numeric_limits<std::uint64_t>::max());
  if (!done) return std::unexpected(done.error());
  return std::move(**done);  // made here, and without a budget: complete in one step
}

}  // namespace rk::render
