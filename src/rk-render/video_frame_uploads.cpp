// Planar video frames on display: uploaded as they are into the reusable planar textures and
// converted in the planar scene shader, or converted on the CPU and shown as a still.
#include <fmt/format.h>

#include "rk-platform/env.h"
#include "rk-render/planar_to_scene.h"
#include "rk-render/renderer.h"
#include "rk-render/texture_upload.h"

namespace rk::render {

using platform::BufferUsage;
using platform::GpuError;
using platform::TextureFormat;
using platform::TextureUsage;

// Brings one frame's two planes and its colour transform into `textures`, either by refilling the
// set already there or by building a whole new one. The first GPU call that fails ends the
// function and its error is returned. A new set is assembled in a local and handed over only at
// the end, so a failed rebuild leaves the caller's previous set and its bind group in place.
std::expected<void, GpuError> upload_planar_frame(
    platform::GpuDevice& device, const platform::GpuBindGroupLayout& planar_layout,
    UploadRing& ring, std::optional<PlanarTextures>& textures, std::span<const std::uint8_t> luma,
    std::span<const std::uint8_t> chroma, std::uint32_t width, std::uint32_t height, bool p010,
    const ColorXf& xf) {
  const TextureFormat luma_format = p010 ? TextureFormat::R16Unorm : TextureFormat::R8Unorm;
  // Chroma has half the luma's columns and rows, each texel holding a pair of samples: a 64 x 32
  // frame has 32 x 16 chroma texels. The division loses nothing because upload_video_frame has
  // refused odd sizes.
  const std::uint32_t cw = width / 2, ch = height / 2;
  // The luma format also stands for the chroma format, since both follow from `p010`; a change of
  // sample size at the same dimensions therefore rebuilds the set.
  if (textures && textures->width == width && textures->height == height &&
      textures->luma_format == luma_format) {
    // Each plane is an upload of its own with its own staging size. For a 64 x 32 NV12 frame these
    // are 32 x 256 = 8,192 and 16 x 256 = 4,096 bytes, so equal frames settle on two pooled
    // buffers once earlier copies have completed.
    if (auto uploaded = ring.upload(device, textures->luma, luma, width, height); !uploaded) {
      return uploaded;
    }
    if (auto uploaded = ring.upload(device, textures->chroma, chroma, cw, ch); !uploaded) {
      return uploaded;
    }
    // The transform may change between frames of equal size, so it is written every time. The bind
    // group refers to this same buffer and needs no rebuilding.
    return device.queue().write_buffer(textures->colour_uniform, 0, xf.bytes());
  }

  PlanarTextures made{.luma_format = luma_format, .width = width, .height = height};
  constexpr TextureUsage kUsage = TextureUsage::CopyDst | TextureUsage::TextureBinding;
  auto y = device.create_texture({.label = "video-y-reuse",
                                  .width = width,
                                  .height = height,
                                  .format = luma_format,
                                  .usage = kUsage});
  if (!y) return std::unexpected(y.error());
  made.luma = std::move(*y);
  auto uv =
      device.create_texture({.label = "video-uv-reuse",
                             .width = cw,
                             .height = ch,
                             .format = p010 ? TextureFormat::Rg16Unorm : TextureFormat::Rg8Unorm,
                             .usage = kUsage});
  if (!uv) return std::unexpected(uv.error());
  made.chroma = std::move(*uv);
  if (auto uploaded = ring.upload(device, made.luma, luma, width, height); !uploaded) {
    return uploaded;
  }
  if (auto uploaded = ring.upload(device, made.chroma, chroma, cw, ch); !uploaded) return uploaded;
  auto luma_view = made.luma.create_view();
  if (!luma_view) return std::unexpected(luma_view.error());
  auto chroma_view = made.chroma.create_view();
  if (!chroma_view) return std::unexpected(chroma_view.error());
  auto sampler = device.create_sampler(picture_sampler_descriptor());
  if (!sampler) return std::unexpected(sampler.error());
  // CopyDst is what allows later frames to overwrite the transform in place.
  auto uniform = device.create_buffer_init({.label = "color-uniform-planar",
                                            .size = sizeof xf,
                                            .usage = BufferUsage::Uniform | BufferUsage::CopyDst},
                                           xf.bytes());
  if (!uniform) return std::unexpected(uniform.error());
  made.colour_uniform = std::move(*uniform);
  auto group =
      device.create_bind_group({.label = "planar-bg-reuse",
                                .layout = planar_layout,
                                .entries = {{0, *luma_view},
                                            {1, *sampler},
                                            {2, platform::GpuBufferBinding{made.colour_uniform}},
                                            {3, *chroma_view}}});
  if (!group) return std::unexpected(group.error());
  made.bind_group = std::move(*group);
  textures = std::move(made);  // the previous ones are released
  return {};
}

// Nothing is returned to the caller: a refused or failed frame is reported on stderr, and the
// display members set at the end keep their values.
void Renderer::upload_video_frame(std::span<const std::uint8_t> luma,
                                  std::span<const std::uint8_t> chroma, std::uint32_t width,
                                  std::uint32_t height, const PlanarFrameInfo& info) {
  // Read on every frame, so that the switch can be flipped while a video plays.
  const bool cpu =
      platform::env_value("RK_VIDEO_CPU_CONVERT") == "1" || (info.p010 && !supports_p010_);
  // This route ends in upload_image, so the frame is shown as a still. The planar textures outlive
  // a still, and the next frame of the same size and format on the GPU route refills them.
  if (cpu) {
    auto converted = planar_to_scene(luma, chroma, width, height, info.p010, info.range,
                                     info.matrix, info.transfer, info.colour, info.peak);
    if (!converted) {
      fmt::print(stderr, "[rk-render] upload_video_frame refused: {}\n", converted.error());
      return;
    }
    upload_image(converted->pixels, width, height, info.colour, converted->is_f16, converted->peak);
    return;
  }

  // Checked before any texture is made, so a refused first frame leaves `planar_` empty. Planes
  // longer than needed are accepted.
  if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0 ||
      luma.size() < planar_luma_bytes(width, height, info.p010) ||
      chroma.size() < planar_chroma_bytes(width, height, info.p010)) {
    fmt::print(stderr,
               "[rk-render] upload_video_frame refused: planes of {} and {} bytes for a {} x {} "
               "{} frame\n",
               luma.size(), chroma.size(), width, height, info.p010 ? "P010" : "NV12");
    return;
  }
  // Codes 2 and 3 are PQ and HLG. Their frames are not scaled here; their peak goes to the present
  // record instead, while other frames pass 1 there whatever `info.peak` says.
  const bool hdr_transfer = info.transfer == 2 || info.transfer == 3;
  const float scale = hdr_transfer ? 1.0f : output_scale(false);
  const ColorXf xf = planar_color_xf(info.colour, info.range, info.matrix, info.p010,
                                     planar_transfer_mode(info.transfer, info.colour), scale);
  if (auto uploaded = upload_planar_frame(device_, scene_pipelines_.planar_layout, upload_ring_,
                                          planar_, luma, chroma, width, height, info.p010, xf);
      !uploaded) {
    fmt::print(stderr, "[rk-render] upload_video_frame failed: {}\n", uploaded.error().text);
    return;
  }
  // Set on every frame, not just after a rebuild, because a still shown in between has put its own
  // bind group here.
  single_bind_group_ = planar_->bind_group;
  blank_ = false;
  planar_active_ = true;
  held_.reset();
  display_source_.reset();
  write_present(
      render::present_record(hdr_transfer ? info.peak : 1.0f, edr_headroom_, hdr_surface_));
  image_size_ = {width, height};
  write_image_quad();
}

void Renderer::upload_video_frame_sdr(std::span<const std::uint8_t> luma,
                                      std::span<const std::uint8_t> chroma, std::uint32_t width,
                                      std::uint32_t height, std::uint8_t range, std::uint8_t matrix,
                                      const decode::ColourTransform& colour) {
  // The transfer code can only be 0 or 1, so these frames never take the PQ and HLG branch, and
  // being 8-bit they do not depend on `supports_p010_`.
  upload_video_frame(luma, chroma, width, height,
                     {.peak = 1.0f,
                      .colour = colour,
                      .transfer = std::uint8_t(colour.needs_conversion ? 1 : 0),
                      .range = range,
                      .matrix = matrix,
                      .p010 = false});
}

}  // namespace rk::render
