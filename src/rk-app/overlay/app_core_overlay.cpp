#include "rk-app/overlay/app_core_overlay.h"

#include <filesystem>

namespace rk::app {

void AppCoreOverlay::close_inspector() {
  core_.inspector_page = kInspectorClosed;
  core_.queue_overlay_refresh();
}

// Shows or hides the left panel on its Folders tab, as the folder_tree action does.
void AppCoreOverlay::toggle_folder_tree() { core_.toggle_folder_tree(); }

void AppCoreOverlay::select_inspector_tab(std::uint8_t tab) {
  core_.inspector_page = tab;
  core_.help_on = false;
  core_.panels_hidden = false;
  core_.queue_overlay_refresh();
}

void AppCoreOverlay::toggle_thumbnails() { core_.run_action(Action::Thumbnails); }

void AppCoreOverlay::go_to_item(std::uint64_t item) { core_.go_to_item(item); }

void AppCoreOverlay::thumbs_visible_range(const ThumbRange& range) {
  core_.thumbs.window = ThumbWindow{{range.first, range.last}, {range.near_first, range.near_last}};
  trim_thumb_cache(core_, range, core_.thumbs.cache.budget);
  core_.refresh_prefetch();
}

// The strip's scroll state: 2 while a request is pending, 1 once the user scrolled, 0 following.
void AppCoreOverlay::thumbs_scrolled() {
  if (core_.thumbs.scroll_intent != 2) core_.thumbs.scroll_intent = 1;
}

void AppCoreOverlay::thumbs_scroll_done(std::uint64_t sequence) {
  if (core_.thumbs.scroll_intent == 2 && core_.thumbs.scroll_seq == sequence) {
    core_.thumbs.scroll_intent = 0;
  }
}

void AppCoreOverlay::toggle_tree_node(const std::string& path) {
  core_.toggle_tree_folder(std::filesystem::path(path));
}

// The tree tells a listed archive from a folder itself, so the row's open kind adds nothing.
void AppCoreOverlay::open_tree_row(std::string path, std::uint8_t open_kind) {
  static_cast<void>(open_kind);
  core_.open_tree_folder_row(std::filesystem::path(std::move(path)));
}

void AppCoreOverlay::tree_to_parent() { core_.raise_folder_tree_root(); }

// An archive row names its entry in the core's archive folder list.
void AppCoreOverlay::open_strip_entry(std::uint64_t entry) {
  if (core_.archive_folder_list()) core_.open_folder_tree_target(entry);
}

void AppCoreOverlay::seek_video_fraction(float fraction) { core_.seek_video_fraction(fraction); }

// As a held navigation key: the press steps once at once, unless the target of an earlier step
// is still loading (then only the loading indicator pulses); the tick repeats while it is held.
void AppCoreOverlay::held_nav_start(std::uint8_t action) {
  core_.ui_held_action = action;
  core_.nav_pressed_at = core_.frame_time;
  if (action > static_cast<std::uint8_t>(Action::RandomPrev)) return;
  if (core_.target && core_.target != core_.displayed) {
    core_.pending_nav_pressed_at = core_.frame_time;
    core_.blocked_at = core_.frame_time;  // the loading pie brightens, as for a held-back key
  } else {
    core_.navigate(action);
  }
}

void trim_thumb_cache(AppCore& core, const ThumbRange& range, std::uint64_t budget) {
  ThumbCache& cache = core.thumbs.cache;
  if (core.playlist.len == 0 || cache.entries.empty() || cache.used <= budget) return;
  const std::uint64_t focus = core.playlist.current;
  std::vector<ThumbEviction> order;
  order.reserve(cache.entries.size());
  for (const auto& [item, entry] : cache.entries) {
    order.push_back(thumb_eviction(item, focus, range));
  }
  sort_thumb_evictions(order);
  for (const ThumbEviction& candidate : order) {
    if (cache.used <= budget) break;
    cache.evict(candidate.item);
  }
}

}  // namespace rk::app
