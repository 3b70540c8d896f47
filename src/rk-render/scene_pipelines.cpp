/*
 * Builds the layouts first, then the shader modules, then the pipelines, because each pipeline
 * recipe refers to the layouts and modules made before it. The recipes sit in one table, and a
 * loop passes them to a single helper and stores each result in its member of the returned struct.
 * The first layout or pipeline that fails ends the work with its error, so a caller receives
 * either the complete set or no set at all.
 */
#include "rk-render/scene_pipelines.h"

#include "rk-render/shader_sources.h"

namespace rk::render {

using platform::BindingType;
using platform::GpuBindGroupLayout;
using platform::GpuBlendState;
using platform::GpuError;
using platform::GpuShaderModule;
using platform::TextureFormat;

namespace {

// Built on the first call and then shared by reference. The position takes 8 bytes, so the texture
// coordinate starts at offset 8 and ends at the stride of 16; offsets, formats and stride have to
// change together.
const std::vector<platform::GpuVertexBufferLayout>& quad_vertices() {
  static const std::vector<platform::GpuVertexBufferLayout> layout = {
      {kQuadVertexStride,
       {{platform::VertexFormat::Float32x2, 0, 0}, {platform::VertexFormat::Float32x2, 8, 1}}}};
  return layout;
}

// The parts in which the pipelines differ. With quad false no vertex buffer is bound, so the
// vertex entry point has to produce its positions itself. An empty blend means that no blend state
// is passed on.
struct PipelineRecipe {
  const char* label;
  platform::GpuPipelineLayout layout;
  GpuShaderModule vertex_module;
  const char* vertex_entry;
  bool quad;
  GpuShaderModule fragment_module;
  const char* fragment_entry;
  TextureFormat format;
  std::optional<GpuBlendState> blend;
};

std::expected<platform::GpuRenderPipeline, GpuError> build(platform::GpuDevice& device,
                                                           const PipelineRecipe& recipe) {
  return device.create_render_pipeline(
      {.label = recipe.label,
       .layout = recipe.layout,
       .vertex_module = recipe.vertex_module,
       .vertex_entry_point = recipe.vertex_entry,
       .vertex_buffers =
           recipe.quad ? quad_vertices() : std::vector<platform::GpuVertexBufferLayout>{},
       .fragment_module = recipe.fragment_module,
       .fragment_entry_point = recipe.fragment_entry,
       .target = {recipe.format, recipe.blend}});
}

}  // namespace

std::expected<ScenePipelines, GpuError> create_scene_pipelines(platform::GpuDevice& device,
                                                               TextureFormat surface_format) {
  ScenePipelines p;
  // All three layouts are requested before any is checked; if several fail, the error of the
  // earliest one is returned.
  auto image = device.create_bind_group_layout(
      {.label = "img-bgl",
       .entries = {
           {0, BindingType::Texture}, {1, BindingType::Sampler}, {2, BindingType::UniformBuffer}}});
  auto tonemap = device.create_bind_group_layout(
      {.label = "tonemap-bgl",
       .entries = {
           {0, BindingType::Texture}, {1, BindingType::Sampler}, {2, BindingType::UniformBuffer}}});
  // Bindings 0 to 2 have the same types as in the image layout, and the second texture is added
  // after them at 3.
  auto planar = device.create_bind_group_layout({.label = "planar-bgl",
                                                 .entries = {{0, BindingType::Texture},
                                                             {1, BindingType::Sampler},
                                                             {2, BindingType::UniformBuffer},
                                                             {3, BindingType::Texture}}});
  if (!image) return std::unexpected(image.error());
  if (!tonemap) return std::unexpected(tonemap.error());
  if (!planar) return std::unexpected(planar.error());
  p.image_layout = *image;
  p.tonemap_layout = *tonemap;
  p.planar_layout = *planar;

  // One module can serve several pipelines: scene and overlay each feed two, and the entry point
  // names select the code that runs.
  const GpuShaderModule scene =
      device.create_shader_module({.label = "rk-scene", .glsl = scene_shader_glsl()});
  const GpuShaderModule present =
      device.create_shader_module({.label = "rk-present", .glsl = present_shader_glsl()});
  const GpuShaderModule overlay =
      device.create_shader_module({.label = "rk-overlay", .glsl = overlay_shader_glsl()});
  const GpuShaderModule ui =
      device.create_shader_module({.label = "rk-ui-composite", .glsl = ui_composite_shader_glsl()});
  // Shared by four pipelines: scene, overlay, subtitle and UI composite. A change to the image
  // layout therefore affects all of them, and their shaders must agree with it.
  const platform::GpuPipelineLayout scene_layout{"rk-scene-layout", {p.image_layout}};
  const platform::GpuPipelineLayout tonemap_layout{"rk-tonemap-layout", {p.tonemap_layout}};
  const platform::GpuPipelineLayout planar_layout{"rk-scene-planar-layout", {p.planar_layout}};
  // Straight alpha multiplies the source colour by its alpha while blending; premultiplied expects
  // that to be done already. Swapping them darkens or brightens translucent edges.
  const auto straight = GpuBlendState::alpha_blending();
  const auto premultiplied = GpuBlendState::premultiplied_alpha_blending();

  // Each row pairs a member of p with its recipe. Overlay and subtitle use the same shaders and
  // differ only in label and blending. The present row picks its fragment entry by surface format,
  // because Rgba8UnormSrgb applies the sRGB curve on writing and a second curve in the shader
  // would wash the picture out.
  const std::pair<platform::GpuRenderPipeline*, PipelineRecipe> recipes[] = {
      {&p.scene,
       {"rk-scene-pipeline", scene_layout, scene, "vs_main", true, scene, "fs_scene",
        TextureFormat::Rgba16Float, straight}},
      {&p.scene_planar,
       {"rk-scene-planar-pipeline", planar_layout, scene, "vs_main", true, scene, "fs_scene_planar",
        TextureFormat::Rgba16Float, straight}},
      {&p.present,
       {"rk-present-pipeline", tonemap_layout, present, "vs_fullscreen", false, present,
        surface_format == TextureFormat::Rgba8UnormSrgb ? "fs_present_srgb_surface" : "fs_present",
        surface_format, std::nullopt}},
      {&p.overlay,
       {"rk-overlay-pipeline", scene_layout, overlay, "vs_main", true, overlay, "fs_overlay",
        TextureFormat::Rgba16Float, straight}},
      {&p.subtitle,
       {"rk-subtitle-pipeline", scene_layout, overlay, "vs_main", true, overlay, "fs_overlay",
        TextureFormat::Rgba16Float, premultiplied}},
      {&p.ui_composite,
       {"rk-ui-composite-pipeline", scene_layout, ui, "vs_ui_composite", false, ui,
        "fs_ui_composite", TextureFormat::Rgba16Float, premultiplied}},
  };
  // The targets point into the local p, so they must all be filled before it is returned.
  for (const auto& [target, recipe] : recipes) {
    auto pipeline = build(device, recipe);
    if (!pipeline) return std::unexpected(pipeline.error());
    *target = std::move(*pipeline);
  }
  return p;
}

}  // namespace rk::render
