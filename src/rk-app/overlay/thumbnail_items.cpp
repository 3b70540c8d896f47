/*
 * Answers the thumbnail cells' questions by lookups in the application core's maps and caches,
 * changing nothing; an item without an entry gets a plain default such as no thumbnail, no turn or
 * no badge.
 */
#include "rk-app/overlay/thumbnail_items.h"

#include "rk-source/archive_kind.h"

namespace rk::app {

bool AppCoreThumbItems::is_archive_file(std::uint64_t item) const {
  if (!core_.source) return false;
  const auto path = core_.source->item_path(item);
  return path && rk::source::archive_kind_for_path(*path).has_value();
}

std::optional<ThumbPixels> AppCoreThumbItems::thumbnail(std::uint64_t item) const {
  const auto& entries = core_.thumbs.cache.entries;
  const auto it = entries.find(item);
  if (it == entries.end()) return std::nullopt;
  const ThumbEntry& entry = it->second;
  // A buffer too short for its stated size counts as no thumbnail. The cast comes first so that
  // the product is not computed in 32 bits.
  if (entry.pixels.size() < std::size_t(entry.width) * entry.height * 4) return std::nullopt;
  // The pixels are a view into the cache entry, valid only while that entry stays unchanged.
  return ThumbPixels{entry.pixels, entry.width, entry.height, entry.seq};
}

std::uint8_t AppCoreThumbItems::quarter_turns(std::uint64_t item) const {
  const auto it = core_.item_rotations.find(item);
  return it == core_.item_rotations.end() ? 0 : it->second;
}

bool AppCoreThumbItems::failed(std::uint64_t item) const {
  return core_.failed_items.contains(item) || core_.thumbs.failed.contains(item);
}

ThumbBadge AppCoreThumbItems::cached_badge(std::uint64_t item) const {
  // A companion entry may exist but hold no clip; the animation test then still runs.
  if (const auto clip = core_.live_photo_companions.find(item);
      clip != core_.live_photo_companions.end() && clip->second) {
    return ThumbBadge::LivePhoto;
  }
  if (const auto info = core_.item_infos.find(item);
      info != core_.item_infos.end() && info->second.animation != rk::decode::kNoTag) {
    return ThumbBadge::Film;
  }
  return ThumbBadge::None;
}

bool thumbnails_shown(const AppCore& core) {
  return core.left_panel_on && core.left_panel_tab == kLeftPanelThumbnails && !core.panels_hidden;
}

}  // namespace rk::app
