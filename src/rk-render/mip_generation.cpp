/*
 * Fills the smaller levels of a texture by drawing into them, with views of a single level as
 * source and target. The pipelines come from create_mipgen_pipeline and are handed to the encoding
 * functions, which pick one by the texture's format. encode_mip_chain goes through the levels in
 * order and asks encode_mip_band for the full height of each, while a caller that spreads the work
 * asks for bands itself. Passes are only recorded here; finishing and submitting the encoder is
 * left to the caller.
 */
#include "rk-render/mip_generation.h"

#include "rk-render/shader_sources.h"

namespace rk::render {

using platform::GpuError;
using platform::TextureFormat;

std::expected<MipGenPipelines, GpuError> create_mipgen_pipeline(platform::GpuDevice& device) {
  auto layout = device.create_bind_group_layout(
      {.label = "mipgen-bgl", .entries = {{0, platform::BindingType::Texture}}});
  if (!layout) return std::unexpected(layout.error());
  const auto module =
      device.create_shader_module({.label = "rk-mipgen", .glsl = mipgen_shader_glsl()});
  const platform::GpuPipelineLayout pipeline_layout{"mipgen-layout", {*layout}};
  // One module serves both pipelines. They are separate because a render pipeline is tied to the
  // format of its target, and the fragment entry point differs with it.
  const auto pipeline = [&](const char* entry, TextureFormat format) {
    return device.create_render_pipeline({.label = "mipgen-pipeline",
                                          .layout = pipeline_layout,
                                          .vertex_module = module,
                                          .vertex_entry_point = "vs",
                                          .fragment_module = module,
                                          .fragment_entry_point = entry,
                                          .target = {format, std::nullopt}});
  };
  auto srgb = pipeline("fs_srgb", TextureFormat::Rgba8Unorm);
  if (!srgb) return std::unexpected(srgb.error());
  auto linear = pipeline("fs_linear", TextureFormat::Rgba16Float);
  if (!linear) return std::unexpected(linear.error());
  return MipGenPipelines{*layout, *srgb, *linear};
}

std::expected<void, GpuError> encode_mip_band(platform::GpuDevice& device,
                                              platform::GpuCommandEncoder& encoder,
                                              const MipGenPipelines& pipelines,
                                              const platform::GpuTexture& texture,
                                              std::uint32_t level, std::uint32_t first_row,
                                              std::uint32_t rows) {
  // Every format but Rgba16Float takes the srgb pipeline, whose target is Rgba8Unorm, so the
  // texture must have one of these two.
  const auto& pipeline =
      texture.format() == TextureFormat::Rgba16Float ? pipelines.linear : pipelines.srgb;
  // One level a view lets the pass read a level of the texture while it writes another. Level 0
  // has no source, and the subtraction would wrap.
  auto source = texture.create_view(
      {.label = "mipgen-src", .base_mip_level = level - 1, .mip_level_count = 1});
  if (!source) return std::unexpected(source.error());
  auto target =
      texture.create_view({.label = "mipgen-dst", .base_mip_level = level, .mip_level_count = 1});
  if (!target) return std::unexpected(target.error());
  auto group = device.create_bind_group(
      {.label = "mipgen-bg", .layout = pipelines.layout, .entries = {{0, *source}}});
  if (!group) return std::unexpected(group.error());

  // A whole level is cleared and drawn; a band keeps the rows around it.
  const bool whole = first_row == 0 && rows >= target->height();
  // The clear acts on the whole target before the scissor is set, so for a band it would wipe the
  // rows drawn earlier. With a level 100 rows high, rows 0 to 39 are loaded, and all 100 at once
  // are cleared.
  auto pass = encoder.begin_render_pass(
      {.label = "mipgen-pass",
       .colour = {.view = *target,
                  .load_op = whole ? platform::LoadOp::Clear : platform::LoadOp::Load,
                  .clear_value = {}}});
  pass.set_pipeline(pipeline);
  pass.set_bind_group(0, *group);
  // The same triangle is drawn for a band as for a whole level and merely cut to its rows, so each
  // pixel is computed as in a single pass.
  if (!whole) pass.set_scissor_rect(0, first_row, target->width(), rows);
  pass.draw(3);
  pass.end();
  return {};
}

std::expected<void, GpuError> encode_mip_chain(platform::GpuDevice& device,
                                               platform::GpuCommandEncoder& encoder,
                                               const MipGenPipelines& pipelines,
                                               const platform::GpuTexture& texture) {
  // Ascending order matters, as each level is the source of the next. A texture with one level
  // records nothing.
  for (std::uint32_t level = 1; level < texture.mip_level_count(); ++level) {
    const std::uint32_t rows = platform::mip_level_size(texture.height(), level);
    if (auto encoded = encode_mip_band(device, encoder, pipelines, texture, level, 0, rows);
        !encoded) {
      return encoded;
    }
  }
  return {};
}

}  // namespace rk::render
