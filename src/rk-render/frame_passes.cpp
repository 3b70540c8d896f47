/*
 * Records the passes that open and close a frame's drawing, with room between them for layers
 * drawn onto the same scene target. Both passes clear their target on load, so nothing from an
 * earlier frame shows through. Each pass is ended before its function returns, because the encoder
 * can have only one pass open at a time. The clear colour has to be linear already, since a
 * half-float target stores it without any conversion.
 */
#include "rk-render/frame_passes.h"

#include <cmath>

namespace rk::render {

platform::GpuColour letterbox_colour(const std::array<std::uint8_t, 3>& background) {
  // Byte 200 becomes about 0.578. Bytes up to 10 fall on the straight part of the curve, as 10 /
  // 255 is 0.0392.
  const auto linear = [](std::uint8_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return {linear(background[0]), linear(background[1]), linear(background[2]), 1.0};
}

void encode_scene_pass(platform::GpuCommandEncoder& encoder, const platform::GpuTextureView& target,
                       const platform::GpuRenderPipeline& pipeline,
                       const platform::GpuBindGroup& group, const platform::GpuBuffer& vertices,
                       const platform::GpuBuffer& indices, platform::GpuColour clear) {
  auto pass = encoder.begin_render_pass(
      {.label = "scene",
       .colour = {.view = target, .load_op = platform::LoadOp::Clear, .clear_value = clear}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.set_vertex_buffer(0, vertices);
  pass.set_index_buffer(indices, platform::IndexFormat::Uint16);
  pass.draw_indexed(6);
  pass.end();
}

void encode_present_pass(platform::GpuCommandEncoder& encoder,
                         const platform::GpuTextureView& surface_view,
                         const platform::GpuRenderPipeline& present,
                         const platform::GpuBindGroup& tonemap_group) {
  auto pass = encoder.begin_render_pass(
      {.label = "tonemap",
       .colour = {
           .view = surface_view, .load_op = platform::LoadOp::Clear, .clear_value = {0, 0, 0, 1}}});
  pass.set_pipeline(present);
  pass.set_bind_group(0, tonemap_group);
  // No vertex buffer is bound, so the vertex shader has to derive the three corners from the
  // vertex index.
  pass.draw(3);
  pass.end();
}

}  // namespace rk::render
