// Which displayed or planned previews wait for their sharp image, and the box a Fit of an item
// is made for.

#include <algorithm>

#include "rk-app-core/engine/app_core.h"
#include "rk-core/ring_sizing.h"

namespace rk::app {

namespace {

// Picks the order in which resident previews get their sharp decode. The displayed item goes first
// unless navigation is held and the watchdog has not fired; planned items follow, limited by a
// memory window. Both paths read the ring, preview_resident and upgrade_done without changing
// them.
constexpr std::uint8_t kNavigationKinds = 4;  // next, prev, random, random_prev
constexpr std::size_t kMaxSharpenCandidates = 24;

}  // namespace

// Two different kinds held together give nullopt, the same as none held; values of
// kNavigationKinds or more are skipped.
std::optional<std::uint8_t> AppCore::held_nav_kind() const {
  std::optional<std::uint8_t> seen;
  auto take = [&](std::uint8_t kind) {
    if (kind >= kNavigationKinds) return true;
    if (seen && *seen != kind) return false;
    seen = kind;
    return true;
  };
  for (const auto& [key, action] : held_keys) {
    if (!take(static_cast<std::uint8_t>(action))) return std::nullopt;
  }
  if (!take(ui_held_action)) return std::nullopt;
  return seen;
}

// Has no raw check, unlike sharpen_candidates, so a raw item can be queued while it is displayed.
std::optional<std::uint64_t> AppCore::displayed_awaiting_upgrade() const {
  if (!displayed) return std::nullopt;
  const std::uint64_t item = *displayed;
  if (!ring.lookup(item, wanted_rep()) || !preview_resident.contains(item) ||
      upgrade_done.contains(item)) {
    return std::nullopt;
  }
  return item;
}

std::vector<std::uint64_t> AppCore::sharpen_candidates() const {
  std::vector<std::uint64_t> kept;
  if (last_plan.empty() || ring.slot_count() == 0) return kept;
  std::uint64_t screen =
      fit_viewport ? std::uint64_t{fit_viewport->width} * fit_viewport->height * 4 : 4;
  if (!fit_wanted() && displayed_info) {
    screen = std::max<std::uint64_t>(
        screen, std::uint64_t{displayed_info->full_width} * displayed_info->full_height * 4);
  }
  screen = std::max<std::uint64_t>(screen, 1);
  // At least 1 even when one screen exceeds the whole budget, so the first planned item is still
  // considered.
  const std::size_t window =
      std::min<std::uint64_t>({std::max<std::uint64_t>(rk::core::kRingByteBudget / screen, 1),
                               last_plan.size(), ring.slot_count(), kMaxSharpenCandidates});

  const bool nav = held_nav();
  std::optional<std::uint64_t> queued_apart;
  // Must match the condition in sharpen_queue, or the displayed item would be queued twice or
  // passed over.
  if (!nav || sharpen_watchdog.armed_and_fired()) queued_apart = displayed_awaiting_upgrade();
  const FitMode rep = wanted_rep();
  for (std::size_t i = 0; i < window; ++i) {
    const std::uint64_t item = last_plan[i];
    if (queued_apart == item) continue;
    if (ring.lookup(item, rep) && preview_resident.contains(item) && !upgrade_done.contains(item) &&
        !is_raw_item(item)) {
      kept.push_back(item);
    }
  }
  if (!nav && playlist.last_step != rk::core::StepDirection::Random && !playlist.is_empty()) {
    const std::uint64_t current = playlist.current;
    const std::uint64_t len = playlist.len;
    const bool wrap = playlist.wrap;
    // With wrap, the shorter way round counts: len 10, current 1, item 9 gives min(8, 2) = 2. Ties
    // keep their plan order.
    auto distance = [&](std::uint64_t item) {
      const std::uint64_t d = item > current ? item - current : current - item;
      return wrap ? std::min(d, len - d) : d;
    };
    std::ranges::stable_sort(kept, {}, distance);
  }
  return kept;
}

std::vector<std::uint64_t> AppCore::sharpen_queue() const {
  std::vector<std::uint64_t> queue;
  if (!held_nav() || sharpen_watchdog.armed_and_fired()) {
    if (const auto item = displayed_awaiting_upgrade()) queue.push_back(*item);
  }
  const auto candidates = sharpen_candidates();
  queue.insert(queue.end(), candidates.begin(), candidates.end());
  return queue;
}

// The toolbar comes off the height before an odd turn count swaps the sides: 1920x1080 with an
// inset of 80 gives 1920x1000, or 1000x1920 after one turn.
Viewport AppCore::fit_box(std::uint64_t item, std::uint32_t width, std::uint32_t height) const {
  const std::uint32_t band = height > toolbar_inset ? height - toolbar_inset : 1;
  const auto turns = item_rotations.find(item);
  if (turns != item_rotations.end() && turns->second % 2 == 1) return {band, width};
  return {width, band};
}

}  // namespace rk::app
