#pragma once
// The GUI renderer: draws a frame's draw lists with the GPU layer into a texture view (the main
// window's UI texture, a dialog's surface frame, an off-screen rendering). One pipeline for the
// toolkit's triangles: premultiplied sRGB vertex colours decoded to linear light, textures
// multiplied in, premultiplied blending, the sRGB target encoding what it stores; a scissor per
// draw command; paint callbacks prepared before the pass and painted in their place.
//
//   auto renderer = UiRenderer::create(device);
//   renderer->render(ui.end_frame(), ui.textures(), target_view, {.clear = true});
//
// Registered textures are uploaded on first use and released when the registry lets them go.
// Main thread only, on the device's context; the device must outlive the renderer.

#include <cstdint>
#include <expected>
#include <memory>
#include <unordered_map>

#include "rk-platform/gpu_device.h"
#include "rk-ui/paint_callback.h"
#include "rk-ui/texture_registry.h"
#include "rk-ui/ui_context.h"

namespace rk::ui {

struct RenderTarget {
  platform::GpuTextureView view;  // one level of a render attachment, in the renderer's format
  bool clear = true;              // clear to transparent first, else draw over what is there
};

class UiRenderer {
 public:
  // Pipelines for targets of `format`; by default 8-bit RGBA with sRGB encoding, the format of
  // the main window's UI texture and of the off-screen renderings.
  static std::expected<UiRenderer, platform::GpuError> create(
      platform::GpuDevice& device,
      platform::TextureFormat format = platform::TextureFormat::Rgba8UnormSrgb);

  UiRenderer(UiRenderer&&) noexcept;
  UiRenderer& operator=(UiRenderer&&) noexcept;
  ~UiRenderer();

  std::expected<void, platform::GpuError> render(const FrameOutput& frame,
                                                 TextureRegistry& textures,
                                                 const RenderTarget& target);

  // Textures on the device now.
  std::size_t texture_count() const;

 private:
  struct State;
  explicit UiRenderer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::ui
