/*
 * Turns a rounded rectangle into a paint callback and carries it to the GPU. Colours are converted
 * when the callback is built, while sizes stay in points until prepare knows the pixel scale.
 * prepare fetches or makes the shared pipeline, uploads this rectangle's record and stores its
 * buffer and bind group in the slot; paint then binds them and draws. prepare must therefore run
 * before paint, and if any of its steps fails the rectangle is left out of the frame.
 */
#include "sdf_rect.h"

#include <span>

#include "rk-ui/ui_shaders.h"

namespace rk::ui {

namespace {

std::expected<SdfRectResources, platform::GpuError> make_resources(platform::GpuDevice& device,
                                                                   platform::TextureFormat format) {
  SdfRectResources r;
  r.module = device.create_shader_module({.label = "rk-sdf-rect", .glsl = kSdfRectShader});
  auto layout = device.create_bind_group_layout(
      {.label = "rk-sdf-rect-bgl", .entries = {{0, platform::BindingType::UniformBuffer}}});
  if (!layout) return std::unexpected(layout.error());
  r.layout = *layout;
  // The pipeline takes no vertex buffers, so the "vs" entry point has to produce its vertices
  // without vertex input.
  r.pipeline_layout = {"rk-sdf-rect-pl", {r.layout}};
  // Premultiplied "over": colour = src + dst x (1 - src alpha). Alpha = src x (1 - dst alpha) +
  // dst, which is the same sum as src + dst x (1 - src alpha).
  auto pipeline = device.create_render_pipeline(
      {.label = "rk-sdf-rect-pipeline",
       .layout = r.pipeline_layout,
       .vertex_module = r.module,
       .vertex_entry_point = "vs",
       .vertex_buffers = {},
       .fragment_module = r.module,
       .fragment_entry_point = "fs",
       .target = {format, platform::GpuBlendState::premultiplied_alpha_blending()}});
  if (!pipeline) return std::unexpected(pipeline.error());
  r.pipeline = *pipeline;
  return r;
}

}  // namespace

// Nothing is multiplied by alpha here, so the result is premultiplied only if the bytes of `c`
// already are. Alpha skips the sRGB curve: 128 becomes about 0.502.
std::array<float, 4> linear_premultiplied(Colour c) {
  return {srgb_byte_to_linear(c.r), srgb_byte_to_linear(c.g), srgb_byte_to_linear(c.b),
          float(c.a) / 255.0f};
}

SdfRectCallback::SdfRectCallback(ImRect rect, float radius, float border_width, Colour fill,
                                 Colour border)
    : rect_(rect),
      radius_(radius),
      border_width_(border_width),
      fill_(linear_premultiplied(fill)),
      border_(linear_premultiplied(border)) {}

SdfRectUniform SdfRectCallback::uniform(float ppp) const {
  // At 1.5 pixels per point a rectangle from x = 10 to 110 gets rect_min 15 and width 150, and a
  // radius of 8 becomes 12. pad0 fills bytes 24 to 31, so that fill starts at 32, on the 16-byte
  // boundary std140 requires.
  return {.rect_min = {rect_.Min.x * ppp, rect_.Min.y * ppp},
          .rect_size = {(rect_.Max.x - rect_.Min.x) * ppp, (rect_.Max.y - rect_.Min.y) * ppp},
          .radius = radius_ * ppp,
          .border_w = border_width_ * ppp,
          .pad0 = {0, 0},
          .fill = fill_,
          .border = border_};
}

void SdfRectCallback::prepare(const PaintInfo& info, CallbackResources& resources) {
  SdfRectResources* shared = resources.get<SdfRectResources>();
  if (!shared) {
    auto made = make_resources(info.device, info.target_format);
    if (!made) return;  // nothing is drawn without the pipeline
    // Later rectangles find this entry and skip creation, so the pipeline keeps the target format
    // of the first successful call.
    shared = &resources.insert(std::move(*made));
  }
  const SdfRectUniform record = uniform(info.pixels_per_point);
  auto buffer = info.device.create_buffer(
      {.label = "rk-sdf-rect-uniform",
       .size = sizeof record,
       .usage = platform::BufferUsage::Uniform | platform::BufferUsage::CopyDst});
  if (!buffer) return;
  if (!info.queue.write_buffer(*buffer, 0, std::as_bytes(std::span(&record, 1)))) return;
  auto group =
      info.device.create_bind_group({.label = "rk-sdf-rect-bg",
                                     .layout = shared->layout,
                                     .entries = {{0, platform::GpuBufferBinding{*buffer}}}});
  if (!group) return;
  // Only a complete pair, its record already queued for writing, reaches the slot. Once filled,
  // the slot is not replaced, so the first call's pixel scale stays in effect.
  std::lock_guard lock(slot_mutex_);
  if (!gpu_slot_) gpu_slot_ = Slot{std::move(*buffer), std::move(*group)};
}

void SdfRectCallback::paint(platform::GpuRenderPass& pass, CallbackResources& resources) {
  SdfRectResources* shared = resources.get<SdfRectResources>();
  std::lock_guard lock(slot_mutex_);
  if (!shared || !gpu_slot_) return;
  pass.set_pipeline(shared->pipeline);
  pass.set_bind_group(0, gpu_slot_->group);
  pass.draw(3);
}

PaintShape paint_sdf_rect(const ImRect& rect, float radius, Colour fill, float border_width,
                          Colour border) {
  ImRect grown = rect;
  grown.Expand(2.0f);
  // The callback gets the original rectangle: one from 10 to 110 has bounds of 8 to 112, but its
  // edges stay at 10 and 110.
  return {grown, std::make_shared<SdfRectCallback>(rect, radius, border_width, fill, border)};
}

}  // namespace rk::ui
