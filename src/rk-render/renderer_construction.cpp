/*
 * Builds the renderer in stages: a device, then a surface configuration chosen from what the
 * surface offers and the output reports, then Renderer::create with both. A failing stage returns
 * at once with its own text, and the surface, owned by this call, is destroyed with it. The
 * capabilities and backend name are read before the surface and device are moved away.
 */
#include "rk-render/renderer_construction.h"

#include <fmt/format.h>

#include <algorithm>

#include "rk-render/surface_setup.h"

namespace rk::render {

std::expected<std::unique_ptr<Renderer>, RendererCreateError> create_renderer(
    std::unique_ptr<platform::GpuSurface> surface, std::uint32_t inner_width,
    std::uint32_t inner_height, const decode::DecodedImage& startup) {
  // The 16-bit normalised formats are asked for first; without them P010 frames are converted
  // on the CPU.
  auto device = platform::GpuDevice::create({.label = "rk-render", .features = {true}});
  // If this attempt fails too, its error replaces the first one in the text below.
  if (!device) device = platform::GpuDevice::create({.label = "rk-render", .features = {false}});
  if (!device) {
    return std::unexpected(
        RendererCreateError{fmt::format("request device: {}", device.error().text)});
  }

  const platform::GpuSurfaceCapabilities caps = surface->capabilities();
  const HdrOutputInfo hdr = query_hdr_output();
  const auto format = choose_surface_format(caps.formats, hdr.hdr);
  // An empty alpha mode list must stop here, because front() below needs an element.
  if (!format || caps.present_modes.empty() || caps.alpha_modes.empty()) {
    return std::unexpected(RendererCreateError{
        "no compatible GPU adapter: the window's surface offers no format, present mode or alpha "
        "mode"});
  }
  // An inner size of 0 x 600 becomes 1 x 600.
  const RendererSetup setup{
      .surface = {.format = format->format,
                  .width = std::max(inner_width, 1u),
                  .height = std::max(inner_height, 1u),
                  .present_mode = choose_present_mode(caps.present_modes, device->backend_name()),
                  .alpha_mode = caps.alpha_modes.front(),
                  .desired_maximum_frame_latency = 2},
      .hdr_surface = format->hdr_surface,
      .hdr_detected = hdr.hdr,
      .sdr_white_nits = hdr.sdr_white_nits,
      .edr_headroom = hdr.edr_headroom};
  auto renderer = Renderer::create(std::move(*device), setup, startup, std::move(surface));
  if (!renderer) {
    return std::unexpected(
        RendererCreateError{fmt::format("create renderer: {}", renderer.error().text)});
  }
  // The error types differ, so the pointer is moved out into a new expected.
  return std::move(*renderer);
}

}  // namespace rk::render
