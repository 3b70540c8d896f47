// Which representation of an item the view wants, which items get the other one, and whether a
// stashed Fit can stand in for a decode.

#include <algorithm>

#include "rk-app-core/engine/app_core.h"
#include "rk-decode/decode_entry.h"

namespace rk::app {

namespace {

// The zoom up to which the Fit picture still serves (the single-precision 1.001).
constexpr float kFitZoomLimit = 1.001f;
// Larger images are never decoded a second time at full size.
constexpr std::uint64_t kFullDecodePixelLimit = 200'000'000;

}  // namespace

bool AppCore::fit_wanted() const {
  return fit_viewport.has_value() && view.scale_mode == ViewScaleMode::Fit;
}

FitMode AppCore::wanted_fit_mode(std::uint64_t item) const {
  if (view.scale_mode != ViewScaleMode::Fit) return FitMode::Original;
  if (view.zoom <= kFitZoomLimit) return FitMode::Fit;
  const auto original = ring.lookup(item, FitMode::Original);
  if (!original) return FitMode::Fit;
  if (ring.lookup(item, FitMode::Fit) == original) return FitMode::Fit;
  const auto info = item_infos.find(item);
  if (info == item_infos.end() || !fit_viewport) return FitMode::Original;
  if (info->second.full_width > fit_viewport->width ||
      info->second.full_height > fit_viewport->height) {
    return FitMode::Original;
  }
  return FitMode::Fit;  // the Fit picture already is the full resolution
}

std::vector<std::uint64_t> AppCore::full_res_neighbourhood(std::uint8_t radius) const {
  std::vector<std::uint64_t> items;
  if (playlist.is_empty()) return items;
  const std::uint64_t n = item_count();
  const std::uint64_t p = playlist.current;
  auto add = [&](std::uint64_t item) {
    if (std::ranges::find(items, item) == items.end()) items.push_back(item);
  };
  if (p < n) items.push_back(p);
  if (pinned_item && *pinned_item < n && (items.empty() || items.front() != *pinned_item)) {
    add(*pinned_item);
  }
  for (std::uint64_t d = 1; d <= radius; ++d) {
    if (p + d < n) add(p + d);
    if (p >= d) add(p - d);
  }
  return items;
}

bool AppCore::full_decode_worthwhile(std::uint64_t item) const {
  if (is_video_item(item) || is_archive_item(item) || is_raw_item(item)) return false;
  const std::string_view name = item_name(item);
  const auto slash = name.find_last_of('/');
  const auto ext =
      rk::decode::name_extension(slash == std::string_view::npos ? name : name.substr(slash + 1));
  // A vector picture is drawn at the size it is shown: it has no larger form to decode.
  if (ext == "svg" || ext == "svgz") return false;
  const auto info = item_infos.find(item);
  return info == item_infos.end() ||
         std::uint64_t{info->second.full_width} * info->second.full_height <= kFullDecodePixelLimit;
}

bool AppCore::fit_stash_covers(std::uint64_t item) const {
  if (!fit_wanted()) return false;
  const auto turns = item_rotations.find(item);
  const bool odd = turns != item_rotations.end() && turns->second % 2 == 1;
  return std::ranges::any_of(fit_stash, [&](const std::optional<FitStash>& entry) {
    return entry && entry->item == item && entry->content_gen == content_gen &&
           entry->width == fit_viewport->width && entry->height == fit_viewport->height &&
           entry->toolbar_inset == toolbar_inset && entry->odd_rotation == odd;
  });
}

}  // namespace rk::app
