/*
 * Builds the GPU pipelines for a two-pass resample and runs one resample as two draws recorded on
 * a single encoder. The pipelines come first and are then passed to each derive_resample call,
 * which computes one weight table per axis, creates the textures and views, wraps each pass's
 * inputs in a bind group and records both passes. The intermediate texture links them: it has the
 * target's width and the source level's height, so the row pass has to be recorded before the
 * column pass that reads it. A failing step returns its error at once, and the passes are
 * submitted only after every earlier step has succeeded.
 */
#include "rk-render/gpu_resample.h"

#include "rk-render/resample_kernel.h"
#include "rk-render/shader_sources.h"

namespace rk::render {

using platform::BindingType;
using platform::BufferUsage;
using platform::GpuError;
using platform::GpuErrorKind;
using platform::TextureFormat;
using platform::TextureUsage;

// One bind group layout serves all three pipelines, so a group made by pass_group fits whichever
// pipeline a pass uses. The first failure is returned and the caller gets no partly filled
// DerivePipelines.
std::expected<DerivePipelines, GpuError> create_derive_pipelines(platform::GpuDevice& device) {
  // The binding numbers and types here must agree with the entries pass_group fills in.
  auto layout =
      device.create_bind_group_layout({.label = "derive-bgl",
                                       .entries = {{0, BindingType::Texture},
                                                   {1, BindingType::UniformBuffer},
                                                   {2, BindingType::ReadOnlyStorageBuffer},
                                                   {3, BindingType::ReadOnlyStorageBuffer}}});
  if (!layout) return std::unexpected(layout.error());
  const auto module =
      device.create_shader_module({.label = "rk-derive", .glsl = derive_shader_glsl()});
  const platform::GpuPipelineLayout pipeline_layout{"derive-layout", {*layout}};
  // The pipelines share the module, the vertex stage and the layout; they differ only in label,
  // fragment entry point and target format.
  const auto pipeline = [&](const char* label, const char* entry, TextureFormat format) {
    return device.create_render_pipeline({.label = label,
                                          .layout = pipeline_layout,
                                          .vertex_module = module,
                                          .vertex_entry_point = "vs",
                                          .fragment_module = module,
                                          .fragment_entry_point = entry,
                                          .target = {format, std::nullopt}});
  };
  auto horizontal = pipeline("derive-h", "fs_h", TextureFormat::Rgba16Float);
  if (!horizontal) return std::unexpected(horizontal.error());
  // A render pipeline is tied to the format of its target, so the column pass needs one pipeline
  // for the 8-bit result and another for the half-float one.
  auto vertical_srgb = pipeline("derive-v-srgb", "fs_v_srgb", TextureFormat::Rgba8Unorm);
  if (!vertical_srgb) return std::unexpected(vertical_srgb.error());
  auto vertical_linear = pipeline("derive-v-linear", "fs_v_linear", TextureFormat::Rgba16Float);
  if (!vertical_linear) return std::unexpected(vertical_linear.error());
  return DerivePipelines{*layout, *horizontal, *vertical_srgb, *vertical_linear};
}

namespace {

// The bind group of one pass: its input view, parameters and weight table.
std::expected<platform::GpuBindGroup, GpuError> pass_group(
    platform::GpuDevice& device, const DerivePipelines& pipelines, const char* label,
    const platform::GpuTextureView& input, const ResampleKernel& kernel, bool srgb_in) {
  // The two padding words keep their zero defaults; they only bring the uniform to 16 bytes.
  const DeriveParams params{.taps = kernel.taps, .srgb_in = srgb_in ? 1u : 0u};
  auto uniform = device.create_buffer_init(
      {.label = label, .size = sizeof params, .usage = BufferUsage::Uniform},
      std::as_bytes(std::span(&params, 1)));
  if (!uniform) return std::unexpected(uniform.error());
  // The size is given in bytes and counts 4 per element, here and for the weights. A change of
  // element type in ResampleKernel has to be carried over to both, or the size no longer matches
  // the span.
  auto starts = device.create_buffer_init(
      {.label = label, .size = kernel.starts.size() * 4, .usage = BufferUsage::Storage},
      std::as_bytes(std::span(kernel.starts)));
  if (!starts) return std::unexpected(starts.error());
  auto weights = device.create_buffer_init(
      {.label = label, .size = kernel.weights.size() * 4, .usage = BufferUsage::Storage},
      std::as_bytes(std::span(kernel.weights)));
  if (!weights) return std::unexpected(weights.error());
  return device.create_bind_group({.label = "derive-bg",
                                   .layout = pipelines.layout,
                                   .entries = {{0, input},
                                               {1, platform::GpuBufferBinding{*uniform}},
                                               {2, platform::GpuBufferBinding{*starts}},
                                               {3, platform::GpuBufferBinding{*weights}}}});
}

// Records one complete render pass that draws three vertices. No vertex buffer is bound, so the
// vertex stage has to produce the positions itself. The target is cleared on load, so nothing it
// held before shows through.
void encode_pass(platform::GpuCommandEncoder& encoder, const platform::GpuTextureView& target,
                 const platform::GpuRenderPipeline& pipeline, const platform::GpuBindGroup& group) {
  auto pass = encoder.begin_render_pass(
      {.label = "derive-pass",
       .colour = {.view = target, .load_op = platform::LoadOp::Clear, .clear_value = {}}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, group);
  pass.draw(3);
  // Ending the pass here leaves the encoder free for the caller to begin the next one or to
  // finish.
  pass.end();
}

}  // namespace

// For a 4000 x 3000 source at level 1 and a 500 x 375 target, the level is 2000 x 1500, the
// intermediate is 500 x 1500 and the result is 500 x 375. The choice made by srgb_in has to stay
// the same in three places: the source view's format, the result's format and the column pipeline.
std::expected<platform::GpuTexture, GpuError> derive_resample(
    platform::GpuDevice& device, const DerivePipelines& pipelines,
    const platform::GpuTexture& source, std::uint32_t level, bool srgb_in,
    std::uint32_t target_width, std::uint32_t target_height, std::uint32_t lobes) {
  const std::uint32_t sw = platform::mip_level_size(source.width(), level);
  const std::uint32_t sh = platform::mip_level_size(source.height(), level);
  // The kernels are built from the size of the chosen mip level, not of the whole texture, because
  // the view bound below exposes that level alone.
  auto horizontal = build_resample_kernel(sw, target_width, lobes);
  auto vertical = build_resample_kernel(sh, target_height, lobes);
  // When both kernels fail, the horizontal error is the one reported.
  if (!horizontal || !vertical) {
    return std::unexpected(
        GpuError{GpuErrorKind::Validation, horizontal ? vertical.error() : horizontal.error()});
  }

  constexpr TextureUsage kUsage =
      TextureUsage::CopySrc | TextureUsage::TextureBinding | TextureUsage::RenderAttachment;
  // Half-float storage keeps the negative and above-one values that the negative lobes of a
  // Lanczos kernel can produce. An 8-bit normalised format would clamp them between the two
  // passes.
  auto intermediate = device.create_texture({.label = "derive-intermediate",
                                             .width = target_width,
                                             .height = sh,
                                             .format = TextureFormat::Rgba16Float,
                                             .usage = kUsage});
  if (!intermediate) return std::unexpected(intermediate.error());
  auto fit = device.create_texture(
      {.label = "derive-fit",
       .width = target_width,
       .height = target_height,
       .format = srgb_in ? TextureFormat::Rgba8Unorm : TextureFormat::Rgba16Float,
       .usage = kUsage});
  if (!fit) return std::unexpected(fit.error());

  // An sRGB view decodes each source texel once as it is loaded (the same curve the pass would
  // apply), rather than once a tap.
  auto source_view = source.create_view(
      {.label = "derive-src",
       .format = srgb_in ? std::optional(TextureFormat::Rgba8UnormSrgb) : std::nullopt,
       .base_mip_level = level,
       .mip_level_count = 1});
  if (!source_view) return std::unexpected(source_view.error());
  auto intermediate_view = intermediate->create_view();
  if (!intermediate_view) return std::unexpected(intermediate_view.error());
  auto fit_view = fit->create_view();
  if (!fit_view) return std::unexpected(fit_view.error());

  // The flag is false even when srgb_in is true, because the sRGB view has already decoded the
  // texels and a second decode would darken the picture. The column pass also gets false, since it
  // reads the linear values of the intermediate.
  auto h_group = pass_group(device, pipelines, "derive-h-k", *source_view, *horizontal, false);
  if (!h_group) return std::unexpected(h_group.error());
  auto v_group = pass_group(device, pipelines, "derive-v-k", *intermediate_view, *vertical, false);
  if (!v_group) return std::unexpected(v_group.error());

  auto encoder = device.create_command_encoder("derive");
  encode_pass(encoder, *intermediate_view, pipelines.horizontal, *h_group);
  // The pipeline has to match the format given to the result texture above: vertical_srgb for
  // Rgba8Unorm, vertical_linear for Rgba16Float.
  encode_pass(encoder, *fit_view, srgb_in ? pipelines.vertical_srgb : pipelines.vertical_linear,
              *v_group);
  auto commands = encoder.finish();
  if (!commands) return std::unexpected(commands.error());
  if (auto submitted = device.queue().submit(std::move(*commands)); !submitted) {
    return std::unexpected(submitted.error());
  }
  return *fit;
}

}  // namespace rk::render
