// The playback actions: play / pause and the frame steps of the displayed item, their held
// repeat, and stopping everything that plays when the user leaves it. A video goes to its
// playback slot; a nested archive listed as an item opens instead of playing; an animated image
// or a Live Photo plays through the animation slot. Also what makes an item playable: an
// animation tag in its recorded image info, or a Live Photo's motion clip beside its file.

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/motion_clip.h"
#include "rk-app-core/engine/open_plan.h"

namespace rk::app {

namespace {

// Shortest gap between two repeats of a held step key, so at most about 14 steps a second (1000 /
// 70).
constexpr std::chrono::milliseconds kFrameStepRepeat{70};

}  // namespace

// The answer is looked up once per item and then read from live_photo_companions, so repeated
// calls for the displayed item do not repeat the clip search.
std::optional<std::filesystem::path> AppCore::live_photo_companion(std::uint64_t item) const {
  if (const auto cached = live_photo_companions.find(item);
      cached != live_photo_companions.end()) {
    return cached->second;
  }
  std::optional<std::filesystem::path> clip;
  // A video is never a Live Photo, nor is an archive member or a nested archive.
  if (source && !is_video_item(item) && !is_archive_item(item)) {
    if (const auto path = source->item_path(item)) clip = find_motion_clip(*path);
  }
  // An empty result is stored as well; without it, every question about an ordinary still would
  // run find_motion_clip again.
  live_photo_companions.emplace(item, clip);
  return clip;
}

// The recorded tag is tested first, so the companion search runs only for an item with no recorded
// info or no animation tag.
bool AppCore::is_animated_item(std::uint64_t item) const {
  if (const auto info = item_infos.find(item);
      info != item_infos.end() && info->second.animation != rk::decode::kNoTag) {
    return true;
  }
  return live_photo_companion(item).has_value();
}

bool AppCore::current_item_is_playable() const {
  return displayed && (is_animated_item(*displayed) || is_video_item(*displayed));
}

// playing_item marks the item as already noted, so repeated calls raise playable_gen and render
// once per item, not on each call. An installed animation also ends the call early.
void AppCore::note_playable_on_display(bool suppress) {
  if (suppress || animation || !displayed || playing_item == displayed) return;
  if (!is_animated_item(*displayed) && !is_video_item(*displayed)) return;
  playing_item = displayed;
  ++playable_gen;
  render_frame();
}

// A muted or missing clip sends a stop instead of nothing, so that sound begun earlier does not
// run on under this item. The clip starts at zero, which fits callers only where the animation is
// at its first frame: after a restart or a fresh install.
void AppCore::start_live_photo_audio(std::uint64_t item) {
  const auto clip = live_photo_companion(item);
  if (live_audio_muted() || !clip) {
    shell_requests.push_back(shell::StopLivePhotoAudio{});
  } else {
    shell_requests.push_back(shell::StartLivePhotoAudio{*clip, Duration::zero()});
  }
}

void AppCore::play_pause_action() {
  // An installed animation takes the action whatever the displayed item is: finished starts over,
  // playing pauses, paused resumes.
  if (animation) {
    if (animation->finished) {
      restart_animation(*animation);
      show_animation_frame();
      if (displayed) start_live_photo_audio(*displayed);
    } else if (animation->playing) {
      animation->playing = false;
      render_frame();
      shell_requests.push_back(shell::PauseLivePhotoAudio{});
    } else {
      animation->playing = true;
      show_animation_frame();  // the current frame starts a fresh delay
      shell_requests.push_back(shell::ResumeLivePhotoAudio{});
    }
    return;
  }
  if (!displayed) return;
  const std::uint64_t item = *displayed;
  if (is_video_item(item)) {
    toggle_video_playback(item);
  } else if (is_archive_item(item)) {
    if (const auto path = source->item_path(item)) {
      open_launch_target(plan_open_request(launch::Archive{*path}));
    }
  } else if (prepared_animation && prepared_animation->item == item) {
    // The prepared animation is moved out and its slot emptied before install_animation runs, so
    // the parts handed over are no longer held in prepared_animation.
    PreparedAnimation prepared = std::move(*prepared_animation);
    prepared_animation.reset();
    playing_item = item;
    install_animation(std::move(prepared.anim), true, 0, prepared.live_photo,
                      std::move(prepared.window));
    start_live_photo_audio(item);
  } else if (live_photo_stream) {
    // Work already under way is switched to playing at once instead of being started a second
    // time. The stream is asked before the worker, the same order as in frame_step_action.
    live_photo_stream->origin.mode = StartMode::PlayNow;
    playing_item = item;
    begin_live_photo_playback();
  } else if (animation_worker) {
    animation_worker->origin.mode = StartMode::PlayNow;
    playing_item = item;
  } else if (is_animated_item(item)) {
    spawn_animation_worker(item, StartMode::PlayNow, 0);
  }
}

void AppCore::frame_step_action(std::int32_t step) {
  // A true result means the video took the step, so the Live Photo sound and the animation below
  // are left alone.
  if (step_video_frame(step)) return;
  shell_requests.push_back(shell::StopLivePhotoAudio{});
  if (animation) {
    step_animation(*animation, step);
    show_animation_frame();
    return;
  }
  if (!displayed) return;
  const std::uint64_t item = *displayed;
  // The stream wins when both it and a worker exist; both carry a WorkerOrigin, so one branch
  // below can redirect either.
  WorkerOrigin* running = live_photo_stream ? &live_photo_stream->origin
                          : animation_worker ? &animation_worker->origin
                                             : nullptr;
  if (prepared_animation && prepared_animation->item == item) {
    PreparedAnimation prepared = std::move(*prepared_animation);
    prepared_animation.reset();
    playing_item = item;
    // Unlike play_pause_action, which passes true and 0, this installs the animation without
    // playing and moved by the step.
    install_animation(std::move(prepared.anim), false, step, prepared.live_photo,
                      std::move(prepared.window));
  } else if (running) {
    // The step replaces the stored one and is not added to it: two presses of next while the work
    // runs leave 1.
    running->mode = StartMode::StepBy;
    running->step = step;
    playing_item = item;
  } else if (is_animated_item(item)) {
    spawn_animation_worker(item, StartMode::StepBy, step);
  }
}

// The press itself steps once, and both times start at the current frame, so the first repeat
// waits for hold_delay as well as the repeat gap.
void AppCore::frame_step_key_down(KeyCode key, Action action) {
  held_keys.insert_or_assign(key, action);
  frame_step_held_since = frame_step_last_at = frame_time;
  frame_step_action(action == Action::FrameNext ? 1 : -1);
}

// Each held key counts one way, so next and previous held together cancel out and reset the times,
// just as when no step key is held. True means that a direction is held, not that a step was made.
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
  // A missing time counts as passed. After opposite keys cancelled out, releasing one therefore
  // makes the other due at once, and then every 70 ms at the soonest.
  const bool due = (!frame_step_held_since || frame_time >= *frame_step_held_since + hold_delay) &&
                   (!frame_step_last_at || frame_time >= *frame_step_last_at + kFrameStepRepeat);
  if (video && video->item == displayed) {
    if (due) {
      step_video_frame(step);
      frame_step_last_at = frame_time;
    }
  } else if (animation && due) {
    step_animation(*animation, step);
    show_animation_frame();
    frame_step_last_at = frame_time;
  }
  return true;
}

// Clears the repeat times but does not touch held_keys or playing_item itself. The stop request is
// queued even when no sound was started.
void AppCore::stop_playback() {
  animation.reset();
  animation_shown_at.reset();
  cancel_animation_workers();
  close_video_session();
  prepared_animation.reset();
  frame_step_held_since.reset();
  frame_step_last_at.reset();
  live_photo_end_at.reset();
  animation_failed_item.reset();
  shell_requests.push_back(shell::StopLivePhotoAudio{});
}

}  // namespace rk::app
