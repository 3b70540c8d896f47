/*
 * Alternates idle passes with waits until the exit flag is set.
 */
#include "rk-app/shell/event_loop_run.h"

#include "rk-app/shell/app.h"
#include "rk-app/shell/event_dispatch.h"
#include "rk-app/shell/idle_work.h"

namespace rk::app {

void run_event_loop(App& app, platform::EventLoop& loop) {
  while (!app.exit_requested) {
    const std::optional<Instant> wake = about_to_wait(app);
    // The idle work can request the exit too; waiting then would delay it.
    if (app.exit_requested) break;
    loop.wait(wake, [&](platform::LoopEvent& event) { dispatch_loop_event(app, event); });
  }
}

}  // namespace rk::app
