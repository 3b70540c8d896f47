// HUD layer placement, the layer setters, the UI overlay texture and the re-placement after a
// resize.
#include "rk-render/hud_layers.h"

#include <fmt/format.h>

#include <algorithm>

#include "rk-render/renderer.h"
#include "rk-render/texture_upload.h"

namespace rk::render {

using platform::BufferUsage;

// The size is always the bitmap's own; the kind only decides the origin. Positions measured from
// the right or bottom edge are not clamped, so a bitmap larger than the room left gets a negative
// coordinate: an overlay 1200 wide with a right margin of 20 on a 1000-wide surface starts at x =
// -220.
HudRect hud_layer_rect(HudLayerKind kind, const HudAnchor& anchor, std::uint32_t bitmap_width,
                       std::uint32_t bitmap_height, std::uint32_t surface_width,
                       std::uint32_t surface_height) {
  const float w = float(surface_width), h = float(surface_height);
  const float bw = float(bitmap_width), bh = float(bitmap_height);
  // Holding the value at 0 keeps the left end of a too-wide bitmap visible and lets the excess
  // fall off the right.
  const float centred = std::max((w - bw) / 2.0f, 0.0f);
  HudRect rect{0, 0, bw, bh};
  switch (kind) {
    case HudLayerKind::Overlay:
      rect.x = w - anchor.first - bw;
      rect.y = h - anchor.second - bh;
      break;
    // The one margin serves both directions: it is the distance from the bottom edge and, unless
    // the line is centred, from the side edge too.
    case HudLayerKind::InfoLine:
      rect.x = anchor.align == 0   ? anchor.first
               : anchor.align == 1 ? centred
                                   : w - anchor.first - bw;
      rect.y = h - anchor.first - bh;
      break;
    case HudLayerKind::Toast:
      rect.x = centred;
      rect.y = h - anchor.first - bh;
      break;
    case HudLayerKind::Pie:
      rect.x = w - anchor.first - bw;
      rect.y = anchor.first;
      break;
    case HudLayerKind::Tree:
      rect.x = anchor.first;
      rect.y = anchor.first;
      break;
    case HudLayerKind::Subtitle:
      rect.x = anchor.first;
      rect.y = anchor.second;
      break;
  }
  return rect;
}

// Pixel y grows downwards and clip-space y upwards, hence the flipped sign in cy. The four
// vertices run top-left, top-right, bottom-right, bottom-left, each as x, y, u, v, which makes 16
// floats. Both surface sizes are divisors and must not be zero.
QuadVertices hud_quad_vertices(const HudRect& rect, std::uint32_t surface_width,
                               std::uint32_t surface_height) {
  const float w = float(surface_width), h = float(surface_height);
  const auto cx = [w](float px) { return 2.0f * px / w - 1.0f; };
  const auto cy = [h](float py) { return 1.0f - 2.0f * py / h; };
  const float l = cx(rect.x), r = cx(rect.x + rect.width);
  const float t = cy(rect.y), b = cy(rect.y + rect.height);
  return {l, t, 0, 0, r, t, 1, 0, r, b, 1, 1, l, b, 0, 1};
}

// The table is indexed by the enum's value, so its order must follow HudLayerKind. A new or moved
// kind needs the same change in the two tables below, since the index is not range-checked.
const char* hud_quad_label(HudLayerKind kind) {
  static constexpr const char* kLabels[] = {"subtitle-vbuf", "overlay-vbuf", "info-line-vbuf",
                                            "tree-vbuf",     "toast-vbuf",   "pie-vbuf"};
  return kLabels[std::size_t(kind)];
}

const char* hud_pass_label(HudLayerKind kind) {
  static constexpr const char* kLabels[] = {"subtitle", "overlay", "info-line",
                                            "tree",     "toast",   "pie"};
  return kLabels[std::size_t(kind)];
}

const char* hud_setter_name(HudLayerKind kind) {
  static constexpr const char* kNames[] = {"set_subtitle_layer",  "set_overlay_layer",
                                           "set_info_line_layer", "set_tree_layer",
                                           "set_toast_layer",     "set_pie_layer"};
  return kNames[std::size_t(kind)];
}

// Replaces, or with a null bitmap removes, the layer of one kind. The new layer is built
// completely in a local and moved into the slot last, so a refused bitmap or a failed upload
// leaves the previous layer on display.
void Renderer::set_hud_layer(HudLayerKind kind, const HudBitmap* bitmap, const HudAnchor& anchor) {
  std::optional<HudLayer>& slot = hud_layers_[std::size_t(kind)];
  if (!bitmap) {
    slot.reset();
    return;
  }
  // The product is taken in 64 bits: a 65536 x 65536 bitmap would wrap to 0 in 32 bits and pass
  // the size check with no pixels at all. A span longer than needed is accepted.
  const std::uint64_t needed = std::uint64_t(bitmap->width) * bitmap->height * 4;
  if (bitmap->width == 0 || bitmap->height == 0 || bitmap->pixels.size() < needed) {
    fmt::print(stderr, "[rk-render] {} refused: {} bytes for a {} x {} bitmap\n",
               hud_setter_name(kind), bitmap->pixels.size(), bitmap->width, bitmap->height);
    return;
  }
  // sRGB-encoded through the identity: the overlay shader decodes it; no mips, drawn 1:1.
  auto uploaded = upload_texture(
      device_, scene_pipelines_.image_layout, upload_ring_, bitmap->pixels, bitmap->width,
      bitmap->height, decode::ColourTransform::identity(), false, output_scale(false), nullptr);
  if (!uploaded) {
    fmt::print(stderr, "[rk-render] {} failed: {}\n", hud_setter_name(kind), uploaded.error().text);
    return;
  }
  HudLayer layer{.texture = uploaded->texture,
                 .bind_group = uploaded->bind_group,
                 .width = bitmap->width,
                 .height = bitmap->height,
                 .anchor = anchor};
  layer.vertices = hud_quad_vertices(hud_layer_rect(kind, anchor, bitmap->width, bitmap->height,
                                                    surface_config_.width, surface_config_.height),
                                     surface_config_.width, surface_config_.height);
  // CopyDst is what allows replace_hud_layers to rewrite this buffer later. The 64 bytes are the
  // quad's 16 floats of 4 bytes.
  auto quad = device_.create_buffer_init({.label = hud_quad_label(kind),
                                          .size = 64,
                                          .usage = BufferUsage::Vertex | BufferUsage::CopyDst},
                                         std::as_bytes(std::span(layer.vertices)));
  if (!quad) {
    fmt::print(stderr, "[rk-render] {} failed: {}\n", hud_setter_name(kind), quad.error().text);
    return;
  }
  layer.quad = std::move(*quad);
  slot = std::move(layer);  // the previous layer of this kind is released
}

// Recomputes each present layer's quad from its stored anchor and bitmap size, so neither the
// bitmap nor the setter's arguments are needed again. It reads surface_config_, which must already
// hold the new size. A failed write is logged and the loop goes on to the next layer.
void Renderer::replace_hud_layers() {
  for (std::size_t i = 0; i < hud_layers_.size(); ++i) {
    std::optional<HudLayer>& layer = hud_layers_[i];
    if (!layer) continue;
    layer->vertices = hud_quad_vertices(
        hud_layer_rect(HudLayerKind(i), layer->anchor, layer->width, layer->height,
                       surface_config_.width, surface_config_.height),
        surface_config_.width, surface_config_.height);
    if (auto written =
            device_.queue().write_buffer(layer->quad, 0, std::as_bytes(std::span(layer->vertices)));
        !written) {
      fmt::print(stderr, "[rk-render] {} placement not written: {}\n",
                 hud_pass_label(HudLayerKind(i)), written.error().text);
    }
  }
}

void Renderer::set_overlay_layer(const HudBitmap* bitmap, std::uint32_t right_margin,
                                 std::uint32_t bottom_margin) {
  set_hud_layer(HudLayerKind::Overlay, bitmap, {float(right_margin), float(bottom_margin)});
}

// The 0 fills the unused second field so that align reaches the third.
void Renderer::set_info_line_layer(const HudBitmap* bitmap, std::uint32_t margin,
                                   std::uint8_t align) {
  set_hud_layer(HudLayerKind::InfoLine, bitmap, {float(margin), 0, align});
}

void Renderer::set_toast_layer(const HudBitmap* bitmap, std::uint32_t bottom_margin) {
  set_hud_layer(HudLayerKind::Toast, bitmap, {float(bottom_margin)});
}

void Renderer::set_pie_layer(const HudBitmap* bitmap, std::uint32_t margin) {
  set_hud_layer(HudLayerKind::Pie, bitmap, {float(margin)});
}

void Renderer::set_tree_layer(const HudBitmap* bitmap, std::uint32_t margin) {
  set_hud_layer(HudLayerKind::Tree, bitmap, {float(margin)});
}

void Renderer::set_subtitle_layer(const HudBitmap* bitmap, float x, float y) {
  set_hud_layer(HudLayerKind::Subtitle, bitmap, {x, y});
}

// Sets the UI layer, or removes it when the texture is null. As with the HUD layers, the member is
// assigned only at the end, so a failure keeps the former layer. A later call with the new texture
// then finds it still differs from the stored one and tries again.
void Renderer::set_ui_texture(const platform::GpuTexture* texture) {
  if (!texture) {
    ui_layer_.reset();
    return;
  }
  // The same texture every pass: what samples it stays until the texture or the scale changes.
  const float scale = output_scale(false);
  // The scale is part of the comparison because it is baked into the uniform: the same texture at
  // a changed scale needs a new uniform and bind group.
  if (ui_layer_ && ui_layer_->texture == *texture && ui_layer_->output_scale == scale) return;
  // The shell's texture is sRGB-encoded RGBA8: its own view decodes it when sampled.
  auto view = texture->create_view({.label = "ui-view"});
  auto sampler = device_.create_sampler(picture_sampler_descriptor());
  const ColorXf xf = still_color_xf(decode::ColourTransform::identity(), TransferMode::Srgb, scale);
  auto uniform = device_.create_buffer_init(
      {.label = "ui-color-uniform", .size = sizeof xf, .usage = BufferUsage::Uniform}, xf.bytes());
  // The three results are checked together, and the message takes the first failure in the order
  // view, sampler, uniform, because error() may only be read from a result that failed.
  if (!view || !sampler || !uniform) {
    fmt::print(stderr, "[rk-render] set_ui_texture failed: {}\n",
               !view      ? view.error().text
               : !sampler ? sampler.error().text
                          : uniform.error().text);
    return;
  }
  // The group uses the same image_layout that set_hud_layer hands to upload_texture, so a change
  // to that layout affects the HUD bitmaps and the UI texture alike.
  auto group = device_.create_bind_group(
      {.label = "ui-bg",
       .layout = scene_pipelines_.image_layout,
       .entries = {{0, *view}, {1, *sampler}, {2, platform::GpuBufferBinding{*uniform}}}});
  if (!group) {
    fmt::print(stderr, "[rk-render] set_ui_texture failed: {}\n", group.error().text);
    return;
  }
  ui_layer_ = UiLayer{*texture, *group, scale};
}

}  // namespace rk::render
