// Showing and fading the toast. The pill itself is drawn by the HUD; without a HUD renderer the
// toast is kept as asked for and nothing reaches the screen (a frame is still drawn).

#include "rk-app-core/commands/toast.h"

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

namespace {

// Fully visible for 0.95 s, then a linear fade over 0.38 s.
constexpr std::chrono::milliseconds kToastLifetime{1'330};

}  // namespace

void AppCore::show_toast(std::string text, ToastIcon icon) {
  if (!text.empty() || icon != ToastIcon::None) {
    toast = ToastRequest{std::move(text), icon, frame_time};
  }
  render_frame();
}

bool AppCore::fade_toast() {
  if (!toast) return false;
  const Duration elapsed = frame_time > toast->at ? frame_time - toast->at : Duration::zero();
  if (elapsed >= kToastLifetime) {
    toast.reset();
    if (render_host) render_host->set_toast_layer(nullptr, 0);
    render_frame();
    return false;
  }
  return true;
}

}  // namespace rk::app
