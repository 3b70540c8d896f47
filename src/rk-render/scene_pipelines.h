#pragma once
// The bind group layouts and the six render pipelines every frame is drawn with, built once per
// device. Colour handling is chosen by uniform values (transfer mode thresholds), never by shader
// variants, so changing content never builds a pipeline.

#include <expected>

#include "rk-platform/gpu_device.h"

namespace rk::render {

// A quad vertex: clip-space position (two f32) then texture coordinate (two f32), 16 bytes.
inline constexpr std::uint32_t kQuadVertexStride = 16;

struct ScenePipelines {
  platform::GpuBindGroupLayout image_layout;    // "img-bgl": texture, sampler, ColorXf
  platform::GpuBindGroupLayout tonemap_layout;  // "tonemap-bgl": scene texture, sampler, Present
  platform::GpuBindGroupLayout planar_layout;   // "planar-bgl": luma, sampler, ColorXf, chroma
  platform::GpuRenderPipeline scene;            // "rk-scene-pipeline", straight alpha
  platform::GpuRenderPipeline scene_planar;     // "rk-scene-planar-pipeline", straight alpha
  platform::GpuRenderPipeline present;          // "rk-present-pipeline", into the surface format
  platform::GpuRenderPipeline overlay;          // "rk-overlay-pipeline", straight alpha
  platform::GpuRenderPipeline subtitle;         // "rk-subtitle-pipeline", premultiplied alpha
  platform::GpuRenderPipeline ui_composite;     // "rk-ui-composite-pipeline", premultiplied
};

// Builds the four modules, the three layouts and the six pipelines; the scene, overlay and UI
// passes draw into Rgba16Float, the present pass into `surface_format` (without the sRGB curve
// when that format encodes by itself).
std::expected<ScenePipelines, platform::GpuError> create_scene_pipelines(
    platform::GpuDevice& device, platform::TextureFormat surface_format);

}  // namespace rk::render
