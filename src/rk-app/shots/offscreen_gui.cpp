/*
 * Runs a GUI frame without a window and turns it into bytes in memory. A caller first gets a
 * context and a device, then lays out the frame, and finally has its output drawn into a temporary
 * texture and copied back. The same UiContext must serve layout and drawing, because the renderer
 * takes its textures from it. Failures come back as text, and the first one ends the work.
 */
#include "rk-app/shots/offscreen_gui.h"

#include <fmt/format.h>

#include "rk-platform/gpu_readback.h"

namespace rk::app {

rk::ui::FrameOutput run_gui_frame(rk::ui::UiContext& gui, const rk::ui::FrameInput& input,
                                  const std::function<void()>& body) {
  rk::ui::FrameOutput out;
  for (int pass = 0; pass < kGuiPassLimit; ++pass) {
    gui.begin_frame(input);
    body();
    out = gui.end_frame();
    // A second pass follows only when repaint_after is present and zero; a later time or none ends
    // the loop. The body can therefore run twice for one input and must tolerate that.
    if (!out.repaint_after || *out.repaint_after > 0) break;
  }
  return out;
}

std::expected<HeadlessGpu, std::string> create_headless_gpu() {
  auto context = rk::platform::EglContext::create();
  if (!context) return std::unexpected(fmt::format("no GPU adapter found ({})", context.error()));
  auto device = rk::platform::GpuDevice::create({.features = {}});  // no optional features
  if (!device) return std::unexpected(device.error().text);
  return HeadlessGpu{std::move(*context), std::move(*device)};
}

std::expected<std::vector<std::uint8_t>, std::string> render_gui_offscreen(
    rk::platform::GpuDevice& device, rk::ui::UiRenderer& renderer, rk::ui::UiContext& gui,
    const rk::ui::FrameOutput& frame, std::uint32_t width, std::uint32_t height,
    const std::string& label) {
  using rk::platform::TextureUsage;
  // The texture needs both usages: the renderer draws into it, then read_texture_level copies out
  // of it.
  auto target =
      device.create_texture({.label = label,
                             .width = width,
                             .height = height,
                             .format = rk::platform::TextureFormat::Rgba8UnormSrgb,
                             .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc});
  if (!target) return std::unexpected(target.error().text);
  auto view = target->create_view();
  if (!view) return std::unexpected(view.error().text);
  if (auto drawn = renderer.render(frame, gui.textures(), {.view = *view, .clear = true}); !drawn) {
    return std::unexpected(drawn.error().text);
  }
  auto pixels = rk::platform::read_texture_level(device, *target);
  if (!pixels) return std::unexpected(pixels.error().text);
  return std::move(*pixels);
}

}  // namespace rk::app
