#pragma once
// The scene target: the half-float texture of the surface's size that every frame composes the
// picture and the layers into, in linear light, and the bind group the present pass reads it
// through, one texel per pixel.

#include <cstdint>
#include <expected>

#include "rk-platform/gpu_device.h"

namespace rk::render {

struct SceneTarget {
  platform::GpuTexture texture;       // "scene-intermediate", Rgba16Float, one level
  platform::GpuTextureView view;      // what the scene and layer passes draw into
  platform::GpuBindGroup bind_group;  // "tonemap-bg": the view, a sampler, the present uniform
};

// A scene target of width x height, each side raised to at least 1.
std::expected<SceneTarget, platform::GpuError> create_scene_target(
    platform::GpuDevice& device, const platform::GpuBindGroupLayout& tonemap_layout,
    const platform::GpuBuffer& present_uniform, std::uint32_t width, std::uint32_t height);

}  // namespace rk::render
