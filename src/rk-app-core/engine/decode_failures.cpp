// Decode failures: an item whose wanted representation failed is marked (name card, error
// text, request marks) until a representation that can show it lands.

#include <cstdlib>

#include "rk-app-core/engine/app_core.h"

namespace rk::app {

namespace {

constexpr std::uint64_t kNearDistance = 64;

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

}  // namespace

bool AppCore::thumb_strip_on_screen() const {
  return thumbs.open && left_panel_on && left_panel_tab == kLeftPanelThumbnails && !panels_hidden;
}

bool AppCore::near_thumb_strip(std::uint64_t item) const {
  if (!thumb_strip_on_screen() || playlist.is_empty()) return false;
  const std::uint64_t position = playlist.current;
  const bool in_range = thumbs.window ? thumbs.window->near.contains(item) : item == position;
  return in_range || distance(item, position) <= kNearDistance;
}

void AppCore::record_decode_failure(std::uint64_t item) {
  mark_request(item, std::ranges::find(last_plan, item) != last_plan.end(), near_thumb_strip(item));
}

void AppCore::clear_decode_failure(std::uint64_t item) {
  forget_request_marks(item);
  failed_items.erase(item);
  failure_texts.erase(item);
  thumbs.failed.erase(item);
}

}  // namespace rk::app
