// The playback actions: play / pause and the frame steps of the displayed item, and stopping
// everything that plays when the user leaves it. A video goes to its playback slot; a nested
// archive listed as an item opens instead of playing.

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/open_plan.h"

namespace rk::app {

namespace {

constexpr std::chrono::milliseconds kFrameStepRepeat{70};

}  // namespace

void AppCore::play_pause_action() {
  if (!displayed) return;
  const std::uint64_t item = *displayed;
  if (is_video_item(item)) {
    toggle_video_playback(item);
  } else if (is_archive_item(item)) {
    if (const auto path = source->item_path(item)) {
      open_launch_target(plan_open_request(launch::Archive{*path}));
    }
  }
}

void AppCore::frame_step_action(std::int32_t step) { step_video_frame(step); }

void AppCore::frame_step_key_down(KeyCode key, Action action) {
  held_keys.insert_or_assign(key, action);
  frame_step_held_since = frame_step_last_at = frame_time;
  frame_step_action(action == Action::FrameNext ? 1 : -1);
}

bool AppCore::repeat_held_frame_step() {
  int direction = 0;
  for (const auto& [key, action] : held_keys) {
    if (action == Action::FrameNext) ++direction;
    if (action == Action::FramePrev) --direction;
  }
  if (direction == 0) {
    frame_step_held_since.reset();
    frame_step_last_at.reset();
    return false;
  }
  const std::int32_t step = direction > 0 ? 1 : -1;
  const bool due = (!frame_step_held_since || frame_time >= *frame_step_held_since + hold_delay) &&
                   (!frame_step_last_at || frame_time >= *frame_step_last_at + kFrameStepRepeat);
  if (due && video && video->item == displayed) {
    step_video_frame(step);
    frame_step_last_at = frame_time;
  }
  return true;
}

void AppCore::stop_playback() { close_video_session(); }

}  // namespace rk::app
