#pragma once
// What the GPU screenshots share: a headless GPU (a surfaceless EGL context with a device on
// it, no window and no display server) and one GUI frame rendered into an RGBA8 sRGB texture of
// a given size and read back.
//
//   auto gpu = create_headless_gpu();                 // once per shot
//   auto pixels = render_gui_offscreen(gpu->device, renderer, gui, out, 2400, 1400, "panels-shot");
//
// Main thread; the context stays current on it while the shot runs.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "rk-platform/egl_context.h"
#include "rk-platform/gpu_device.h"
#include "rk-ui/ui_context.h"
#include "rk-ui/ui_renderer.h"

namespace rk::app {

struct HeadlessGpu {
  rk::platform::EglContext context;  // declared first: it outlives the device
  rk::platform::GpuDevice device;
};

// One frame run of the GUI: the body drawn in a pass, and drawn again (up to kGuiPassLimit passes)
// while the pass asks to be redrawn at once, as a window does when it is laid out for the first
// time. The last pass's output.
inline constexpr int kGuiPassLimit = 2;
rk::ui::FrameOutput run_gui_frame(rk::ui::UiContext& gui, const rk::ui::FrameInput& input,
                                  const std::function<void()>& body);

// "no GPU adapter found ({})" with the EGL failure, or the device's refusal.
std::expected<HeadlessGpu, std::string> create_headless_gpu();

// The frame drawn into a cleared texture labelled `label` and read back: width x height x 4
// bytes, rows from the top, premultiplied colour in sRGB with linear alpha.
std::expected<std::vector<std::uint8_t>, std::string> render_gui_offscreen(
    rk::platform::GpuDevice& device, rk::ui::UiRenderer& renderer, rk::ui::UiContext& gui,
    const rk::ui::FrameOutput& frame, std::uint32_t width, std::uint32_t height,
    const std::string& label);

}  // namespace rk::app
