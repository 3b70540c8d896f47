#pragma once
// The two fixed passes of a frame: the scene pass, which clears the half-float scene target to
// the letterbox colour and draws the picture quad, and the present pass, which maps the scene
// target onto the surface.

#include <array>
#include <cstdint>

#include "rk-platform/gpu_device.h"

namespace rk::render {

// The letterbox colour in linear light: each sRGB byte decoded in double precision, alpha 1.
platform::GpuColour letterbox_colour(const std::array<std::uint8_t, 3>& background);

// Pass "scene" into `target`: clear to `clear`, then the quad of `vertices` with `pipeline` and
// `group`, indexed by the six u16 indices of `indices`.
void encode_scene_pass(platform::GpuCommandEncoder& encoder, const platform::GpuTextureView& target,
                       const platform::GpuRenderPipeline& pipeline,
                       const platform::GpuBindGroup& group, const platform::GpuBuffer& vertices,
                       const platform::GpuBuffer& indices, platform::GpuColour clear);

// Pass "tonemap" into the surface view: clear to opaque black, then one full-surface triangle of
// the present pipeline reading the scene target through `tonemap_group`.
void encode_present_pass(platform::GpuCommandEncoder& encoder,
                         const platform::GpuTextureView& surface_view,
                         const platform::GpuRenderPipeline& present,
                         const platform::GpuBindGroup& tonemap_group);

}  // namespace rk::render
