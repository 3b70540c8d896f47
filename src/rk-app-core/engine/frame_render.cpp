// The single entry through which the engine gets a frame drawn.

#include <fmt/format.h>

#include <chrono>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"

namespace rk::app {

void AppCore::render_frame() {
  const auto started = std::chrono::steady_clock::now();
  bool presented = false;
  bool fatal = false;
  if (render_host) {
    if (const auto drawn = render_host->render()) {
      presented = *drawn;
    } else {
      fatal = true;
      diag() << fmt::format("fatal render error: {}\n",
                            rk::render::render_error_name(drawn.error()));
    }
    render_host->poll_device();
  }
  // A dropped frame is drawn again by the next tick.
  redraw_requested = render_host && !presented && !fatal;
  if (trace_diag()) {
    diag() << fmt::format("RK draw presented={} viewport={}x{}\n", presented, window_size.width,
                          window_size.height);
  }
  if (fatal) shell_requests.push_back(shell::ExitLoop{});
  if (render_host) {
    record_stage(metrics, stage::kRender,
                 std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - started));
  }
}

}  // namespace rk::app
