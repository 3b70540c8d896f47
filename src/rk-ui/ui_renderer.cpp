/*
 * Turns a frame's ImGui draw data into one render pass on a target view. The pipeline, layouts,
 * samplers and constant uniforms are built once; each frame then drops released textures, writes
 * the geometry of all its draw lists into two shared buffers, and readies textures and paint
 * callbacks before the pass opens and replays the commands in order. Device textures are cached by
 * the id that draw commands carry, uploaded at first use and kept until the registry reports the
 * id released. A device error is returned to the caller and ends the frame's work at that point.
 */
#include "ui_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "rk-ui/ui_shaders.h"

namespace rk::ui {

using platform::BindingType;
using platform::BufferUsage;
using platform::GpuBindGroup;
using platform::GpuBuffer;
using platform::GpuError;
using platform::GpuRenderPass;
using platform::GpuTexture;
using platform::TextureFormat;
using platform::TextureUsage;

namespace {

// The size from which grow starts doubling, so small interfaces settle on one allocation.
constexpr std::uint64_t kMinimumBufferBytes = 64 * 1024;

struct DeviceTexture {
  GpuTexture texture;  // empty for a view registered from elsewhere
  GpuBindGroup group;
};

// A pixel rectangle within the target, or none when it is empty.
struct PixelRect {
  std::uint32_t x = 0, y = 0, w = 0, h = 0;
};

// ImGui's clip holds the minimum corner in x, y and the maximum corner in z, w, in points. Each
// edge is rounded by itself, so neighbouring clips share an edge. At 1.5 pixels per point and
// origin 0, a clip from 2 to 17 runs from pixel 3 to 26 (25.5 rounds up), 23 pixels wide.
std::optional<PixelRect> scissor_of(const ImVec4& clip, const ImVec2& origin, float ppp,
                                    std::uint32_t width, std::uint32_t height) {
  const auto px = [&](float v, float o, std::uint32_t limit) {
    // Clamped while still a float: a clip may reach outside the target, and a negative value has
    // no defined conversion to an unsigned integer.
    return std::clamp(std::round((v - o) * ppp), 0.0f, float(limit));
  };
  const float x0 = px(clip.x, origin.x, width), y0 = px(clip.y, origin.y, height);
  const float x1 = px(clip.z, origin.x, width), y1 = px(clip.w, origin.y, height);
  // Inverted clips are caught here too; the unsigned width and height below would otherwise be
  // made from a negative difference.
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return PixelRect{std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0),
                   std::uint32_t(y1 - y0)};
}

}  // namespace

struct UiRenderer::State {
  // Not owned: the device must outlive the renderer, which uses it in every frame.
  platform::GpuDevice* device = nullptr;
  TextureFormat format = TextureFormat::Rgba8UnormSrgb;
  platform::GpuBindGroupLayout screen_layout, texture_layout;
  platform::GpuRenderPipeline pipeline;
  GpuBuffer screen_uniform;
  GpuBindGroup screen_group;
  platform::GpuSampler linear, nearest;
  GpuBuffer picture_kind, coverage_kind;
  GpuBuffer vertices, indices;
  // Keyed by registry id. Entries are added by texture() and erased only at the start of render.
  std::unordered_map<std::uint64_t, DeviceTexture> textures;
  CallbackResources resources;

  // Ensures room for the given bytes. A buffer too small is replaced, not extended, and its
  // contents are not carried over, so call this before writing the frame's geometry. 100,000 bytes
  // get a buffer of 131,072. On failure the old buffer stays in place.
  std::expected<void, GpuError> grow(GpuBuffer& buffer, std::uint64_t bytes, BufferUsage usage,
                                     const char* label) {
    if (buffer && buffer.size() >= bytes) return {};
    std::uint64_t size = kMinimumBufferBytes;
    while (size < bytes) size *= 2;
    auto made = device->create_buffer(
        {.label = label, .size = size, .usage = usage | BufferUsage::CopyDst});
    if (!made) return std::unexpected(made.error());
    buffer = std::move(*made);
    return {};
  }

  // The slots 0, 1 and 2 must match texture_layout as made in create. Filter and kind are chosen
  // here, once per texture, so one pipeline serves pictures and coverage masks alike and a draw
  // only switches the group.
  std::expected<GpuBindGroup, GpuError> group_for(const platform::GpuTextureView& view,
                                                  const TextureOptions& options) {
    return device->create_bind_group(
        {.label = "rk-ui-texture-bg",
         .layout = texture_layout,
         .entries = {
             {0, view},
             {1, options.linear_filter ? linear : nearest},
             {2, platform::GpuBufferBinding{options.coverage ? coverage_kind : picture_kind}}}});
  }

  // The texture of a registered id on the device, uploaded on first use; null when the id is no
  // longer registered.
  std::expected<const DeviceTexture*, GpuError> texture(TextureRegistry& registry,
                                                        std::uint64_t id) {
    if (auto it = textures.find(id); it != textures.end()) return &it->second;
    RegisteredTexture* entry = registry.find(id);
    // An unknown id is a success holding null, not an error: the frame goes on and the draw loop
    // skips the commands that use it.
    if (!entry) return nullptr;
    auto uploaded = upload(*entry);
    if (!uploaded) return std::unexpected(uploaded.error());
    // After this the cached device texture is what holds the image. Uploading the same entry again
    // would find no pixels and produce zeros.
    entry->pixels = {};
    // Elements of an unordered_map keep their address when it rehashes, so the pointer stays good
    // until the id is erased.
    return &textures.emplace(id, std::move(*uploaded)).first->second;
  }

  // Copies the pixels through a mapped staging buffer and submits that copy by itself, ahead of
  // the frame's own commands, so the texture is filled by the time the pass samples it.
  std::expected<DeviceTexture, GpuError> upload(const RegisteredTexture& entry) {
    // A texture cannot have a zero side, so an empty entry becomes a single texel.
    const std::uint32_t w = std::max(entry.width, 1u), h = std::max(entry.height, 1u);
    auto texture =
        device->create_texture({.label = entry.name,
                                .width = w,
                                .height = h,
                                .format = TextureFormat::Rgba8Unorm,
                                .usage = TextureUsage::CopyDst | TextureUsage::TextureBinding});
    if (!texture) return std::unexpected(texture.error());
    const std::uint32_t row = w * 4;
    // Buffer-to-texture copies need each row to start at a multiple of the alignment, so the row
    // is rounded up. If the alignment is 256, an image 23 pixels wide has rows of 92 bytes placed
    // 256 apart.
    const std::uint32_t pitch = (row + platform::kGpuCopyRowAlignment - 1) /
                                platform::kGpuCopyRowAlignment * platform::kGpuCopyRowAlignment;
    auto staging = device->create_buffer({.label = "rk-ui-texture-staging",
                                          .size = std::uint64_t(pitch) * h,
                                          .usage = BufferUsage::MapWrite | BufferUsage::CopySrc,
                                          .mapped_at_creation = true});
    if (!staging) return std::unexpected(staging.error());
    std::byte* out = staging->mapped_range().data();
    // Checked once for the whole image, because the row copies below would read past the end of a
    // shorter one.
    const bool sized = entry.pixels.size() == std::size_t(row) * h;
    for (std::uint32_t y = 0; y < h; ++y) {
      if (sized) {
        std::memcpy(out + std::size_t(y) * pitch, entry.pixels.data() + std::size_t(y) * row, row);
      } else {
        std::memset(out + std::size_t(y) * pitch, 0, row);  // a wrong-sized image shows nothing
      }
    }
    // The buffer must be unmapped before a submitted command may read it.
    staging->unmap();
    auto encoder = device->create_command_encoder("rk-ui-texture-upload");
    encoder.copy_buffer_to_texture({*staging, 0, pitch, h}, {*texture}, w, h);
    auto commands = encoder.finish();
    if (!commands) return std::unexpected(commands.error());
    if (auto submitted = device->queue().submit(std::move(*commands)); !submitted) {
      return std::unexpected(submitted.error());
    }
    // The texels are stored as plain bytes; the view's format decides whether sampling decodes
    // them from sRGB to linear.
    auto view = texture->create_view(
        {.label = entry.name,
         .format = entry.options.srgb ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm});
    if (!view) return std::unexpected(view.error());
    auto group = group_for(*view, entry.options);
    if (!group) return std::unexpected(group.error());
    return DeviceTexture{std::move(*texture), std::move(*group)};
  }

  // Binds what a paint callback may have replaced. Neither the texture group nor the scissor is
  // included: callers reset bound_texture after calling this during the replay, and each draw sets
  // its own scissor.
  void bind_own_state(GpuRenderPass& pass, float width, float height) {
    pass.set_viewport(0, 0, width, height);
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, screen_group);
    pass.set_vertex_buffer(0, vertices);
    // ImDrawIdx is 16 bits by default, but ImGui can be configured for 32.
    pass.set_index_buffer(indices, sizeof(ImDrawIdx) == 2 ? platform::IndexFormat::Uint16
                                                          : platform::IndexFormat::Uint32);
  }
};

UiRenderer::UiRenderer(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type, as the unique_ptr needs for deleting it. A
// moved-from renderer has no state and may only be assigned to or destroyed.
UiRenderer::UiRenderer(UiRenderer&&) noexcept = default;
UiRenderer& UiRenderer::operator=(UiRenderer&&) noexcept = default;
UiRenderer::~UiRenderer() = default;

std::size_t UiRenderer::texture_count() const { return state_->textures.size(); }

// Builds everything that does not change between frames, returning the first error met. The format
// is fixed into the pipeline, so the views later passed to render must have it.
std::expected<UiRenderer, GpuError> UiRenderer::create(platform::GpuDevice& device,
                                                       TextureFormat format) {
  auto s = std::make_unique<State>();
  s->device = &device;
  s->format = format;
  auto screen_layout = device.create_bind_group_layout(
      {.label = "rk-ui-screen-bgl", .entries = {{0, BindingType::UniformBuffer}}});
  auto texture_layout = device.create_bind_group_layout(
      {.label = "rk-ui-texture-bgl",
       .entries = {
           {0, BindingType::Texture}, {1, BindingType::Sampler}, {2, BindingType::UniformBuffer}}});
  if (!screen_layout) return std::unexpected(screen_layout.error());
  if (!texture_layout) return std::unexpected(texture_layout.error());
  s->screen_layout = *screen_layout;
  s->texture_layout = *texture_layout;
  auto module = device.create_shader_module({.label = "rk-ui", .glsl = kUiShader});
  // Attributes are placed by offsetof, so they follow ImDrawVert's own layout. The blend expects
  // vertex colours already multiplied by their alpha.
  auto pipeline = device.create_render_pipeline(
      {.label = "rk-ui-pipeline",
       .layout = {"rk-ui-pl", {s->screen_layout, s->texture_layout}},
       .vertex_module = module,
       .vertex_entry_point = "vs_ui",
       .vertex_buffers = {{sizeof(ImDrawVert),
                           {{platform::VertexFormat::Float32x2, offsetof(ImDrawVert, pos), 0},
                            {platform::VertexFormat::Float32x2, offsetof(ImDrawVert, uv), 1},
                            {platform::VertexFormat::Unorm8x4, offsetof(ImDrawVert, col), 2}}}},
       .fragment_module = module,
       .fragment_entry_point = "fs_ui",
       .target = {format, platform::GpuBlendState::premultiplied_alpha_blending()}});
  if (!pipeline) return std::unexpected(pipeline.error());
  s->pipeline = *pipeline;
  // Four floats, origin and size of the display in points, rewritten by each frame that has draw
  // lists.
  auto uniform = device.create_buffer(
      {.label = "rk-ui-screen", .size = 16, .usage = BufferUsage::Uniform | BufferUsage::CopyDst});
  if (!uniform) return std::unexpected(uniform.error());
  s->screen_uniform = *uniform;
  auto group = device.create_bind_group({.label = "rk-ui-screen-bg",
                                         .layout = s->screen_layout,
                                         .entries = {{0, platform::GpuBufferBinding{*uniform}}}});
  if (!group) return std::unexpected(group.error());
  s->screen_group = *group;
  auto linear = device.create_sampler({.label = "rk-ui-linear",
                                       .mag_filter = platform::FilterMode::Linear,
                                       .min_filter = platform::FilterMode::Linear});
  auto nearest = device.create_sampler({.label = "rk-ui-nearest"});
  if (!linear) return std::unexpected(linear.error());
  if (!nearest) return std::unexpected(nearest.error());
  s->linear = *linear;
  s->nearest = *nearest;
  // The first number tells the shader which kind of texture it samples: 0 for a picture, 1 for
  // coverage.
  const float picture[4] = {0, 0, 0, 0}, coverage[4] = {1, 0, 0, 0};
  auto picture_kind = device.create_buffer_init(
      {.label = "rk-ui-picture-kind", .size = 16, .usage = BufferUsage::Uniform},
      std::as_bytes(std::span(picture)));
  auto coverage_kind = device.create_buffer_init(
      {.label = "rk-ui-coverage-kind", .size = 16, .usage = BufferUsage::Uniform},
      std::as_bytes(std::span(coverage)));
  if (!picture_kind) return std::unexpected(picture_kind.error());
  if (!coverage_kind) return std::unexpected(coverage_kind.error());
  s->picture_kind = *picture_kind;
  s->coverage_kind = *coverage_kind;
  return UiRenderer(std::move(s));
}

std::expected<void, GpuError> UiRenderer::render(const FrameOutput& frame,
                                                 TextureRegistry& textures,
                                                 const RenderTarget& target) {
  State& s = *state_;
  // Comes before the target check, so released textures leave the device cache even when there is
  // nothing to draw into.
  for (std::uint64_t id : textures.take_released()) s.textures.erase(id);
  if (!target.view) {
    return std::unexpected(GpuError{platform::GpuErrorKind::Validation, "no target to draw into"});
  }
  const ImDrawData* data = frame.draw_data;
  const float ppp = frame.pixels_per_point > 0 ? frame.pixels_per_point : 1.0f;
  const std::uint32_t width = target.view.width(), height = target.view.height();
  // Missing or invalid draw data counts as no lists. The pass below still runs, so a requested
  // clear still happens.
  const int lists = data && data->Valid ? data->CmdListsCount : 0;
  const ImVec2 origin = lists ? data->DisplayPos : ImVec2(0, 0);

  // Geometry of every list into one vertex and one index buffer.
  std::uint64_t vertex_count = 0, index_count = 0;
  for (int n = 0; n < lists; ++n) {
    vertex_count += std::uint64_t(data->CmdLists[n]->VtxBuffer.Size);
    index_count += std::uint64_t(data->CmdLists[n]->IdxBuffer.Size);
  }
  if (lists) {
    if (auto grown = s.grow(s.vertices, vertex_count * sizeof(ImDrawVert), BufferUsage::Vertex,
                            "rk-ui-vertices");
        !grown) {
      return grown;
    }
    // Rounded up to whole 4-byte words: three 16-bit indices take 6 bytes and ask for 8.
    if (auto grown = s.grow(s.indices, (index_count * sizeof(ImDrawIdx) + 3) / 4 * 4,
                            BufferUsage::Index, "rk-ui-indices");
        !grown) {
      return grown;
    }
    // Running totals in elements, not bytes. The draw loop adds up the same sizes in the same list
    // order to find each list's geometry again.
    std::uint64_t v = 0, i = 0;
    for (int n = 0; n < lists; ++n) {
      const ImDrawList& list = *data->CmdLists[n];
      auto vertex_bytes =
          std::as_bytes(std::span(list.VtxBuffer.Data, std::size_t(list.VtxBuffer.Size)));
      auto index_bytes =
          std::as_bytes(std::span(list.IdxBuffer.Data, std::size_t(list.IdxBuffer.Size)));
      if (auto w = s.device->queue().write_buffer(s.vertices, v * sizeof(ImDrawVert), vertex_bytes);
          !w) {
        return w;
      }
      if (auto w = s.device->queue().write_buffer(s.indices, i * sizeof(ImDrawIdx), index_bytes);
          !w) {
        return w;
      }
      v += std::uint64_t(list.VtxBuffer.Size);
      i += std::uint64_t(list.IdxBuffer.Size);
    }
    // A zero display size is lifted to 0.001, so the shader never receives a size of zero.
    const float screen[4] = {origin.x, origin.y, std::max(data->DisplaySize.x, 1e-3f),
                             std::max(data->DisplaySize.y, 1e-3f)};
    if (auto w =
            s.device->queue().write_buffer(s.screen_uniform, 0, std::as_bytes(std::span(screen)));
        !w) {
      return w;
    }
  }

  // Paint callbacks prepare before the pass; textures are made ready too.
  const PaintInfo info{*s.device, s.device->queue(), ppp, s.format};
  for (int n = 0; n < lists; ++n) {
    for (const ImDrawCmd& cmd : data->CmdLists[n]->CmdBuffer) {
      // The marker is recognised by its address and not called; it says that the command's data is
      // a PaintShape.
      if (cmd.UserCallback == paint_shape_marker) {
        static_cast<PaintShape*>(cmd.UserCallbackData)->callback->prepare(info, s.resources);
      } else if (!cmd.UserCallback) {
        // Only failure matters here. A null texture passes and its commands are skipped later.
        if (auto ready = s.texture(textures, std::uint64_t(std::uintptr_t(cmd.GetTexID())));
            !ready) {
          return std::unexpected(ready.error());
        }
      }
    }
  }

  auto encoder = s.device->create_command_encoder("rk-ui");
  auto pass = encoder.begin_render_pass(
      {.label = "rk-ui-pass",
       .colour = {.view = target.view,
                  .load_op = target.clear ? platform::LoadOp::Clear : platform::LoadOp::Load,
                  .clear_value = {0, 0, 0, 0}}});
  if (lists) {
    s.bind_own_state(pass, float(width), float(height));
    std::uint64_t vertex_base = 0, index_base = 0;
    // Zero stands for no texture bound, which relies on no registered texture having that id.
    std::uint64_t bound_texture = 0;
    for (int n = 0; n < lists; ++n) {
      const ImDrawList& list = *data->CmdLists[n];
      for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.UserCallback == paint_shape_marker) {
          const PaintShape& shape = *static_cast<PaintShape*>(cmd.UserCallbackData);
          const auto clip = scissor_of(cmd.ClipRect, origin, ppp, width, height);
          // The callback's viewport is the shape's rectangle cut to the target, left unrounded,
          // while the scissor is the command's clip in whole pixels. A shape from 3 to 17 points
          // at 2 pixels per point gets a viewport from 6 to 34.
          const float x0 = std::max((shape.rect.Min.x - origin.x) * ppp, 0.0f);
          const float y0 = std::max((shape.rect.Min.y - origin.y) * ppp, 0.0f);
          const float x1 = std::min((shape.rect.Max.x - origin.x) * ppp, float(width));
          const float y1 = std::min((shape.rect.Max.y - origin.y) * ppp, float(height));
          if (clip && x1 > x0 && y1 > y0) {
            pass.set_viewport(x0, y0, x1 - x0, y1 - y0);
            pass.set_scissor_rect(clip->x, clip->y, clip->w, clip->h);
            shape.callback->paint(pass, s.resources);
            // The callback may have bound its own pipeline, buffers and groups. Forgetting the
            // bound texture makes the next draw bind group 1 again, even for the same id.
            s.bind_own_state(pass, float(width), float(height));
            bound_texture = 0;
          }
          continue;
        }
        // This is a special value and not a real function, so it must be caught before the general
        // callback call below.
        if (cmd.UserCallback == ImDrawCallback_ResetRenderState) {
          s.bind_own_state(pass, float(width), float(height));
          bound_texture = 0;
          continue;
        }
        if (cmd.UserCallback) {
          cmd.UserCallback(&list, &cmd);
          continue;
        }
        const auto clip = scissor_of(cmd.ClipRect, origin, ppp, width, height);
        const auto id = std::uint64_t(std::uintptr_t(cmd.GetTexID()));
        auto found = s.textures.find(id);
        // Skips commands clipped away entirely, those without indices, and those whose texture was
        // no longer registered.
        if (!clip || cmd.ElemCount == 0 || found == s.textures.end()) continue;
        if (id != bound_texture) {
          pass.set_bind_group(1, found->second.group);
          bound_texture = id;
        }
        pass.set_scissor_rect(clip->x, clip->y, clip->w, clip->h);
        // A command's offsets count from its own list, so the bases shift them into the shared
        // buffers. After a list of 100 vertices and 150 indices, a command with index offset 6 and
        // vertex offset 0 starts at index 156 and adds 100 to each index. Indices stay relative to
        // their list, so 16 bits can suffice however large the whole frame is.
        pass.draw_indexed(cmd.ElemCount, 1, std::uint32_t(index_base + cmd.IdxOffset),
                          std::int32_t(vertex_base + cmd.VtxOffset));
      }
      // Advanced once per list, outside the command loop, so the skipped commands cannot put the
      // bases out of step.
      vertex_base += std::uint64_t(list.VtxBuffer.Size);
      index_base += std::uint64_t(list.IdxBuffer.Size);
    }
  }
  // The pass must be ended before its encoder can be finished.
  pass.end();
  auto commands = encoder.finish();
  if (!commands) return std::unexpected(commands.error());
  return s.device->queue().submit(std::move(*commands));
}

}  // namespace rk::ui
