#pragma once
// create_renderer: the Renderer of the main window, built on its surface so that the first frame
// can be drawn before the window is shown. The device "rk-render" is made on the window's GL
// context (current on the calling thread), with the 16-bit normalised texture formats when they
// can be had (P010 planes sampled on the GPU); the surface's format and present mode are
// chosen, the surface configured at the window's inner size (each side at least 1), and the
// start-up image becomes the Single picture.
//
// Event-loop thread only; nothing waits for the GPU.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "rk-decode/decoded_image.h"
#include "rk-platform/gpu_surface.h"
#include "rk-render/renderer.h"

namespace rk::render {

// Why the program cannot run on this GPU: the text begins with "no compatible GPU adapter"
// (the surface offers nothing to draw with), "request device" (no device could be made) or
// "create renderer" (the device refused the renderer's objects), then the cause. The shell shows
// it and stops.
struct RendererCreateError {
  std::string text;
};

std::expected<std::unique_ptr<Renderer>, RendererCreateError> create_renderer(
    std::unique_ptr<platform::GpuSurface> surface, std::uint32_t inner_width,
    std::uint32_t inner_height, const decode::DecodedImage& startup);

}  // namespace rk::render
