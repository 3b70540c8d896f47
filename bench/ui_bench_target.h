#pragma once
// The overlay's target in the GUI benchmarks: a device on the headless GPU, the kit's renderer
// and an RGBA8 sRGB texture of the window's size, and the render of one GUI frame into it until
// the GPU has finished.

#include <cstdint>
#include <cstdlib>

#include "gpu_bench_context.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/ui_renderer.h"

namespace rk::bench {

struct UiBenchTarget {
  UiBenchTarget(const char* label, std::uint32_t width, std::uint32_t height)
      : device(headless_gpu_device({.label = label})),
        renderer(std::move(*ui::UiRenderer::create(device))),
        target(*device.create_texture({.label = label,
                                       .width = width,
                                       .height = height,
                                       .format = platform::TextureFormat::Rgba8UnormSrgb,
                                       .usage = platform::TextureUsage::RenderAttachment})),
        view(*target.create_view()),
        fence(device) {}

  void render(const ui::FrameOutput& out, ui::UiContext& ui) {
    if (!renderer.render(out, ui.textures(), {.view = view, .clear = true})) std::abort();
    fence.wait();
  }

  platform::GpuDevice device;
  ui::UiRenderer renderer;
  platform::GpuTexture target;
  platform::GpuTextureView view;
  GpuFence fence;
};

}  // namespace rk::bench
