// The prefetch refresh, the viewer's scheduler: collect what the decode pool answered, plan the
// items to keep decoded around the current one, let failed items try again when they come back
// into view, and hand the pool the whole wanted list (the lists themselves are built in
// prefetch_request_lists.cpp). Nothing here decodes, uploads or draws.

#include <algorithm>

#include "rk-app-core/engine/app_core.h"
#include "rk-core/prefetch_plan.h"

namespace rk::app {

void AppCore::receive_decode_results() {
  if (!pool) return;
  auto& results = pool->results();
  while (auto result = results.try_recv()) {
    if (result->is_current(epoch, content_gen)) pending_results.push_back(std::move(*result));
  }
}

void AppCore::refresh_prefetch() {
  // Collect.
  receive_decode_results();

  // Poster selections first: they may hand on pictures as ordinary results.
  std::vector<DecodeResult> produced;
  for (auto it = pending_results.begin(); it != pending_results.end();) {
    if (it->kind != DecodeKind::Poster) {
      ++it;
      continue;
    }
    DecodeResult poster = std::move(*it);
    it = pending_results.erase(it);
    apply_poster_selection(std::move(poster), produced);
  }
  for (auto& result : produced) pending_results.push_back(std::move(result));

  // Plan, with the compare partner kept decoded right after the current item.
  const auto built =
      rk::core::PrefetchPlan::build(playlist, prefetch_ahead, prefetch_behind, scan_in_progress());
  last_plan.assign(built.items().begin(), built.items().end());
  if (pinned_item && (last_plan.empty() || last_plan.front() != *pinned_item)) {
    std::erase(last_plan, *pinned_item);
    last_plan.insert(last_plan.begin() + (last_plan.empty() ? 0 : 1), *pinned_item);
  }

  // A failed item is asked for again when it comes back into the plan, at most twice.
  if (!failed_items.empty()) {
    const std::vector<std::uint64_t> failed(failed_items.begin(), failed_items.end());
    for (const std::uint64_t item : failed) {
      const bool in_plan = std::ranges::find(last_plan, item) != last_plan.end();
      if (!set_request_flag(item, kInPlanMark, in_plan)) continue;
      failed_items.erase(item);
      failure_texts.erase(item);
      if (displayed == item || target == item) {
        presented_epoch.reset();
        displayed_rep = kDisplayedUnknown;
      }
    }
  }
  // The same for a failed thumbnail that comes near the strip again.
  if (!thumbs.failed.empty()) {
    const std::vector<std::uint64_t> failed(thumbs.failed.begin(), thumbs.failed.end());
    for (const std::uint64_t item : failed) {
      if (set_request_flag(item, kNearMark, near_thumb_strip(item))) thumbs.failed.erase(item);
    }
  }

  last_wanted.clear();
  build_prefetch_requests(last_wanted);

  std::erase_if(poster_requests, [](const auto& entry) {
    const auto* requested = std::get_if<PosterRequested>(&entry.second);
    return requested && !requested->preview && !requested->full;
  });
  if (pool) pool->retarget(epoch, content_gen, source, last_wanted);
}

}  // namespace rk::app
