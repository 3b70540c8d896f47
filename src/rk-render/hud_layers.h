#pragma once
// The HUD layers: CPU-drawn bitmaps composited one bitmap pixel per surface pixel over the
// picture, each anchored to a window edge (or, for subtitles, at a position), and the UI overlay
// layer over all of them. Here are the layer kinds in drawing order, their anchors and the
// placement rules; the Renderer's setters (hud_layers.cpp) upload and place them.

#include <array>
#include <cstdint>
#include <optional>

#include "rk-platform/gpu_device.h"
#include "rk-render/view_placement.h"

namespace rk::render {

// The six HUD layers, in the order the frame draws them.
enum class HudLayerKind : std::uint8_t { Subtitle, Overlay, InfoLine, Tree, Toast, Pie };
inline constexpr std::size_t kHudLayerKinds = 6;

// Where a layer sits, as its setter gave it: margins in pixels from the window edges the kind
// names, or the subtitle's top-left position.
struct HudAnchor {
  float first = 0;   // overlay: right margin; info line, toast, pie, tree: margin; subtitle: x
  float second = 0;  // overlay: bottom margin; subtitle: y
  std::uint8_t align = 0;  // info line: 0 left, 1 centred, any other value right
};

struct HudRect {
  float x = 0, y = 0, width = 0, height = 0;
  bool operator==(const HudRect&) const = default;
};

// The layer's rectangle on a surface_width x surface_height surface, origin top-left, y down,
// the bitmap's own size; the toolbar band is not taken into account. Centred positions are not
// rounded.
HudRect hud_layer_rect(HudLayerKind kind, const HudAnchor& anchor, std::uint32_t bitmap_width,
                       std::uint32_t bitmap_height, std::uint32_t surface_width,
                       std::uint32_t surface_height);

// The rectangle's quad in the surface's clip space, texture coordinates (0, 0) to (1, 1).
QuadVertices hud_quad_vertices(const HudRect& rect, std::uint32_t surface_width,
                               std::uint32_t surface_height);

// The label of a layer's quad buffer ("subtitle-vbuf", "overlay-vbuf", ...), its pass label
// ("subtitle", "overlay", "info-line", "tree", "toast", "pie") and its setter's name.
const char* hud_quad_label(HudLayerKind kind);
const char* hud_pass_label(HudLayerKind kind);
const char* hud_setter_name(HudLayerKind kind);

struct HudLayer {
  platform::GpuTexture texture{};       // the bitmap, RGBA8 sRGB-encoded
  platform::GpuBindGroup bind_group{};  // "img-bgl"
  platform::GpuBuffer quad{};           // 64 bytes, rewritten in place when the surface resizes
  QuadVertices vertices{};              // what `quad` holds
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  HudAnchor anchor;
};

// The UI overlay texture as the composite pass binds it.
struct UiLayer {
  platform::GpuTexture texture;
  platform::GpuBindGroup bind_group;  // "ui-bg": the texture's view, a sampler, "ui-color-uniform"
  float output_scale = 1;             // what the uniform was made for
};

using HudLayers = std::array<std::optional<HudLayer>, kHudLayerKinds>;

}  // namespace rk::render
