// A new client-area size or DPI scale. What stands here is the size bookkeeping the display
// pipeline needs: the window size, the Fit viewport and the renderer's surface. The fit-stash
// capture, the Original shown while no Fit exists, the paused video and the settled ring
// rebuild join it with the resize handling itself.

#include <cmath>
#include <limits>

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

void AppCore::handle_resize(std::uint32_t width, std::uint32_t height, float scale) {
  if (width == 0 || height == 0) return;  // minimised
  if (std::abs(scale - scale_factor) > std::numeric_limits<float>::epsilon()) {
    scale_factor = scale;
    reset_view_state();
  }
  window_size = {width, height};
  if (fit_viewport == Viewport{width, height}) return;
  fit_viewport = Viewport{width, height};
  if (render_host) render_host->resize(width, height);
}

}  // namespace rk::app
