#include "rk-render/texture_upload.h"

#include <fmt/format.h>

#include <bit>

#include "rk-render/texture_shrink.h"

namespace rk::render {

using platform::GpuError;
using platform::GpuErrorKind;
using platform::TextureFormat;
using platform::TextureUsage;

std::uint32_t full_mip_level_count(std::uint32_t width, std::uint32_t height) {
  return std::uint32_t(std::bit_width(std::max({width, height, 1u})));
}

TransferMode still_transfer_mode(const decode::ColourTransform& colour, bool is_f16) {
  if (is_f16) return TransferMode::Linear;
  return colour.needs_conversion ? TransferMode::ParametricCurve : TransferMode::Srgb;
}

platform::GpuSamplerDescriptor picture_sampler_descriptor() {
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
  const std::uint32_t pixel_bytes = is_f16 ? 8 : 4;
  if (width == 0 || height == 0 || pixels.size() / pixel_bytes / width < height) {
    return std::unexpected(GpuError{GpuErrorKind::Validation,
                                    fmt::format("a picture of {} x {} cannot come from {} bytes",
                                                width, height, pixels.size())});
  }
  const TransferMode mode = still_transfer_mode(colour, is_f16);
  const ShrunkPixels fitted = shrink_to_texture_limit(
      pixels, width, height, device.limits().max_texture_dimension_2d, pixel_bytes);

  const std::uint32_t levels = mips && mode != TransferMode::ParametricCurve
                                   ? full_mip_level_count(fitted.width, fitted.height)
                                   : 1;
  TextureUsage usage = TextureUsage::CopyDst | TextureUsage::CopySrc | TextureUsage::TextureBinding;
  if (levels >= 2) usage = usage | TextureUsage::RenderAttachment;
  const TextureFormat format = is_f16 ? TextureFormat::Rgba16Float : TextureFormat::Rgba8Unorm;
  const bool reuse = reusable && reusable->width() == fitted.width &&
                     reusable->height() == fitted.height && reusable->mip_level_count() == levels &&
                     reusable->format() == format && reusable->usage() == usage;
  auto texture = reuse ? std::expected<platform::GpuTexture, GpuError>(*reusable)
                       : device.create_texture({.label = "image",
                                                .width = fitted.width,
                                                .height = fitted.height,
                                                .mip_level_count = levels,
                                                .format = format,
                                                .usage = usage});
  if (!texture) return std::unexpected(texture.error());
  if (auto uploaded = ring.upload(device, *texture, fitted.pixels, fitted.width, fitted.height);
      !uploaded) {
    return std::unexpected(uploaded.error());
  }

  if (levels >= 2) {
    auto encoder = device.create_command_encoder("mipgen");
    if (auto encoded = encode_mip_chain(device, encoder, *mips, *texture); !encoded) {
      return std::unexpected(encoded.error());
    }
    auto commands = encoder.finish();
    if (!commands) return std::unexpected(commands.error());
    if (auto submitted = device.queue().submit(std::move(*commands)); !submitted) {
      return std::unexpected(submitted.error());
    }
  }

  auto view = texture->create_view();
  if (!view) return std::unexpected(view.error());
  auto group = create_colour_bind_group(device, image_layout, *view, colour, mode, output_scale);
  if (!group) return std::unexpected(group.error());
  return UploadedTexture{*texture, *group, mode, fitted.shrunk()};
}

}  // namespace rk::render
