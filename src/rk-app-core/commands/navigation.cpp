// The navigation step, the key press that starts it, and the jump to a thumbnail's item. A step is
// taken only while the screen shows the current item, so a held key never runs ahead of what the
// user has seen; the held repeat itself is the frame tick's.
//
// What stands here is the step of the four navigation actions over the Playlist. Stopping
// playback and the pending removal of a deleted item join it with those subsystems; the
// thumbnail strip follows the step while it is on screen.

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

namespace {

constexpr std::uint8_t kNext = 0;
constexpr std::uint8_t kPrev = 1;
constexpr std::uint8_t kRandom = 2;
constexpr std::uint8_t kRandomPrev = 3;

void step_playlist(rk::core::Playlist& list, std::uint8_t step) {
  using rk::core::StepDirection;
  const std::uint64_t n = list.len;
  if (n == 0) return;
  switch (step) {
    case kNext:
      list.current = list.wrap ? (list.current + 1) % n : std::min(list.current + 1, n - 1);
      list.last_step = StepDirection::Forward;
      break;
    case kPrev:
      if (list.current > 0) {
        --list.current;
      } else if (list.wrap) {
        list.current = n - 1;
      }
      list.last_step = StepDirection::Backward;
      break;
    case kRandom:
      list.step_random();
      break;
    case kRandomPrev:
      if (!list.shuffle_started) {
        list.shuffle_started = true;
        list.shuffle_pos = 0;
      } else if (list.shuffle_pos > 0) {
        --list.shuffle_pos;
      } else if (list.wrap) {
        list.shuffle_pos = n - 1;
      }
      list.current = list.order.order.at(list.shuffle_pos);
      list.last_step = StepDirection::Random;
      break;
    default:
      break;
  }
}

}  // namespace

void AppCore::press_nav_key(KeyCode key, Action action) {
  held_keys.insert_or_assign(key, action);
  nav_pressed_at = frame_time;
  if (metrics.enabled) metrics.steps.key(frame_time);
  const auto step = static_cast<std::uint8_t>(action);
  if (step > kRandomPrev) return;
  if (!target || displayed == target) {
    navigate(step);
  } else {
    pending_nav_pressed_at = frame_time;
    blocked_at = frame_time;  // the loading pie brightens: the press waits for the image
  }
}

void AppCore::navigate(std::uint8_t step) {
  // The screen must be up to date: the displayed item is the current one (or neither exists).
  if (displayed != target) return;
  parent_opened.reset();  // open_parent_folder climbs from the new item again
  play_order = step;
  stop_playback();
  step_playlist(playlist, step);
  target = playlist.is_empty() ? std::nullopt : std::optional<std::uint64_t>(playlist.current);
  if (metrics.enabled && target) metrics.steps.begin(*target, std::chrono::steady_clock::now());
  show_current_if_resident();
  refresh_prefetch();
  if (left_panel_on && left_panel_tab == kLeftPanelThumbnails && !panels_hidden) {
    if (!playlist.is_empty()) thumbs.follow(playlist.current);
    queue_refresh_overlay(shell_requests);
  }
}

void AppCore::go_to_item(std::uint64_t item) {
  if (item >= item_count()) return;
  if (displayed != item) {
    stop_playback();
    if (item < playlist.len) playlist.current = item;
    target = playlist.is_empty() ? std::nullopt : std::optional<std::uint64_t>(playlist.current);
    if (!show_current_if_resident()) {
      // The thumbnail stands in, scaled up, until the real decode replaces it like a preview.
      if (const auto found = thumbs.cache.entries.find(item); found != thumbs.cache.entries.end()) {
        const ThumbEntry& thumb = found->second;
        rk::decode::DecodedImage image;
        image.pixels.assign(thumb.pixels.begin(), thumb.pixels.end());
        image.width = image.full_width = thumb.width;
        image.height = image.full_height = thumb.height;
        image.is_preview = true;
        const FitMode rep = fit_wanted() ? FitMode::Fit : FitMode::Original;
        pending_results.push_back(result_made_here(
            item, rep,
            rep == FitMode::Fit ? DecodeTarget::box(fit_viewport->width, fit_viewport->height)
                                : DecodeTarget::full(),
            std::move(image), false));
        drain_decode_results();
      }
    }
    refresh_prefetch();
  }
  thumbs.follow(item);
  queue_refresh_overlay(shell_requests);
}

}  // namespace rk::app
