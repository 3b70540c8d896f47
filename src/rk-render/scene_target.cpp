/*
 * Creates the texture, its view, a sampler and the bind group in that order, each from the ones
 * before, and returns the error of the first step that fails, so a caller gets either a complete
 * target or none.
 */
#include "rk-render/scene_target.h"

#include <algorithm>

namespace rk::render {

std::expected<SceneTarget, platform::GpuError> create_scene_target(
    platform::GpuDevice& device, const platform::GpuBindGroupLayout& tonemap_layout,
    const platform::GpuBuffer& present_uniform, std::uint32_t width, std::uint32_t height) {
  SceneTarget target;
  // A texture cannot have a zero side, so 0 x 720 becomes 1 x 720. Both usages are needed: passes
  // draw into the texture, and the present pass samples it.
  auto texture = device.create_texture(
      {.label = "scene-intermediate",
       .width = std::max(width, 1u),
       .height = std::max(height, 1u),
       .format = platform::TextureFormat::Rgba16Float,
       .usage = platform::TextureUsage::TextureBinding | platform::TextureUsage::RenderAttachment});
  if (!texture) return std::unexpected(texture.error());
  target.texture = std::move(*texture);
  auto view = target.texture.create_view({.label = "scene-view"});
  if (!view) return std::unexpected(view.error());
  target.view = std::move(*view);
  // Sampled one texel per pixel: nearest filtering reads each texel exactly.
  auto sampler = device.create_sampler({.label = "scene-sampler"});
  if (!sampler) return std::unexpected(sampler.error());
  auto group = device.create_bind_group(
      {.label = "tonemap-bg",
       .layout = tonemap_layout,
       .entries = {
           {0, target.view}, {1, *sampler}, {2, platform::GpuBufferBinding{present_uniform}}}});
  if (!group) return std::unexpected(group.error());
  target.bind_group = std::move(*group);
  return target;
}

}  // namespace rk::render
