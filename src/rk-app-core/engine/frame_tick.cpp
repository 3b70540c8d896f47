// The per-frame update. What stands here is the display pipeline's part of it: draw a dropped
// frame again, apply the decode results, show a failed current item's name card, refresh the
// prefetch when the previews awaiting their sharp image change, and tell the shell when to
// tick again. Held navigation, the slideshow, the watchdog and GPU sharpen, the HUD layers,
// the worker polls and the timers join it with the frame tick itself.

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

void AppCore::tick() {
  if (redraw_requested) render_frame();
  drain_decode_results();
  if (target && !is_shown(*target) && failed_items.contains(*target)) present_name_card(*target);
  if (!held_nav() || sharpen_watchdog.armed_and_fired()) {
    auto upgrades = sharpen_queue();
    if (upgrades != last_upgrade_list) {
      last_upgrade_list = std::move(upgrades);
      refresh_prefetch();
    }
  }
  std::optional<Instant> wake;
  if (engine_busy()) wake = frame_time + refresh_period;
  shell_requests.push_back(shell::SetWakeDeadline{wake});
}

}  // namespace rk::app
