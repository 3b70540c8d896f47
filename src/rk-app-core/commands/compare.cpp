// Pin and compare: one image is pinned (kept resident at full resolution by the prefetch), and
// compare flips between it and the image the user came from. When both have the same size and
// the same rotation, the zoom and pan go along with the flip, so a detail stays in view.

#include "rk-app-core/engine/app_core.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

namespace {

constexpr std::string_view kPinned = "Pinned for compare";
constexpr std::string_view kUnpinned = "Unpinned";

}  // namespace

std::string AppCore::item_path_text(std::uint64_t item) const {
  if (!source) return {};
  if (const auto path = source->item_path(item)) return rk::source::lossy_path_text(*path);
  return std::string(source->item_name(item));
}

void AppCore::toggle_pin() {
  if (!displayed) return;
  const std::uint64_t item = *displayed;
  if (pinned_item == item) {
    pinned_item.reset();
    pinned_path.reset();
    compare_partner.reset();
    show_toast(std::string(kUnpinned), ToastIcon::Unpinned);
    return;
  }
  pinned_item = item;
  pinned_path = item_path_text(item);
  compare_partner.reset();
  show_toast(std::string(kPinned), ToastIcon::Pinned);
  refresh_prefetch();  // keeps the pinned image at full resolution
}

void AppCore::compare_with_pinned() {
  if (!displayed) return;
  const std::uint64_t item = *displayed;
  if (!pinned_item) {
    toggle_pin();
  } else if (*pinned_item == item) {
    if (compare_partner && *compare_partner != item && *compare_partner < item_count()) {
      show_compare_item(*compare_partner);
    }
  } else {
    compare_partner = item;
    show_compare_item(*pinned_item);
  }
}

void AppCore::show_compare_item(std::uint64_t item) {
  // Only from a screen that shows the current item.
  if (displayed != target) return;
  stop_playback();
  carried_view.reset();
  const bool default_view = view.zoom == 1.0f && view.pan_x == 0.0f && view.pan_y == 0.0f;
  if (!default_view && displayed) {
    const auto from = item_infos.find(*displayed);
    const auto to = item_infos.find(item);
    const auto turns = [&](std::uint64_t of) {
      const auto found = item_rotations.find(of);
      return found == item_rotations.end() ? std::uint8_t{0} : found->second;
    };
    if (from != item_infos.end() && to != item_infos.end() &&
        from->second.full_width == to->second.full_width &&
        from->second.full_height == to->second.full_height && turns(*displayed) == turns(item)) {
      carried_view = CarriedView{view.zoom, view.pan_x, view.pan_y};
    }
  }
  // What plays stops here once playback lives in the core.
  if (item < playlist.len) playlist.current = item;
  target = playlist.is_empty() ? std::nullopt : std::optional<std::uint64_t>(playlist.current);
  show_current_if_resident();
  // A target that must be decoded first appears with its own default view.
  carried_view.reset();
  refresh_prefetch();
}

}  // namespace rk::app
