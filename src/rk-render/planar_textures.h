#pragma once
// The reusable textures of planar video frames: the luma plane, the half-size chroma plane,
// their ColorXf and the "planar-bgl" bind group the planar scene pipeline draws them with.
// Frames of the same size and sample size are uploaded into the same textures, so a playing
// video allocates nothing per frame.
//
// Event-loop thread only.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "rk-platform/gpu_device.h"
#include "rk-render/colour_uniforms.h"
#include "rk-render/upload_ring.h"

namespace rk::render {

struct PlanarTextures {
  platform::GpuTexture luma{};           // "video-y-reuse": R8Unorm, or R16Unorm for P010
  platform::GpuTexture chroma{};         // "video-uv-reuse": half size, Rg8Unorm or Rg16Unorm
  platform::GpuBuffer colour_uniform{};  // "color-uniform-planar", rewritten every frame
  platform::GpuBindGroup bind_group{};   // "planar-bg-reuse"
  platform::TextureFormat luma_format = platform::TextureFormat::R8Unorm;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Puts a frame's planes (width and height even) into `textures`, made anew when they do not
// exist or were made for another size or sample size, and writes `xf` as their colour uniform.
std::expected<void, platform::GpuError> upload_planar_frame(
    platform::GpuDevice& device, const platform::GpuBindGroupLayout& planar_layout,
    UploadRing& ring, std::optional<PlanarTextures>& textures, std::span<const std::uint8_t> luma,
    std::span<const std::uint8_t> chroma, std::uint32_t width, std::uint32_t height, bool p010,
    const ColorXf& xf);

}  // namespace rk::render
