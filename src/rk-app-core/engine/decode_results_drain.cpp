// Applying what the decode pool answered: stale results are dropped unread, poster selections
// and thumbnails are handed on, every image result is admitted or refused, and the admitted ones
// are applied current item first, at most two new uploads a call (result_landing.cpp); then the
// uploads in parts go on (slot_uploads.cpp).

#include <fmt/format.h>

#include <algorithm>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"

namespace rk::app {

void AppCore::drain_decode_results() {
  DrainCall call;
  call.wants_original = !fit_wanted();

  std::vector<DecodeResult> results = std::exchange(pending_results, {});
  if (pool) {
    while (auto result = pool->results().try_recv()) results.push_back(std::move(*result));
  }
  // Stale results go before anything looks at their pixels.
  std::erase_if(results,
                [&](const DecodeResult& result) { return !result.is_current(epoch, content_gen); });

  std::vector<DecodeResult> images;
  images.reserve(results.size());
  std::vector<DecodeResult> thumbnails;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Poster selections may append pictures to the list being drained.
    DecodeResult result = std::move(results[i]);
    switch (result.kind) {
      case DecodeKind::Poster:
        apply_poster_selection(std::move(result), results);
        break;
      case DecodeKind::Thumbnail:
        thumbnails.push_back(std::move(result));
        break;
      case DecodeKind::Image:
        images.push_back(std::move(result));
        break;
    }
  }
  for (DecodeResult& thumbnail : thumbnails) {
    const std::uint64_t item = thumbnail.item;
    if (auto image = std::move(thumbnail).take_image()) {
      clear_decode_failure(item);
      submit_thumb_source(item, std::move(*image));
    } else {
      record_decode_failure(item);
      thumbs.failed.insert(item);
    }
  }

  std::erase_if(images,
                [&](const DecodeResult& result) { return !log_upgrade_verdict(call, result); });
  if (call.name_card) present_name_card(*call.name_card);

  // The current item first, then by place in the plan, unplanned last; ties keep their order.
  std::vector<std::pair<std::size_t, std::size_t>> order;  // (rank, index)
  order.reserve(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::uint64_t item = images[i].item;
    const auto found = std::ranges::find(last_plan, item);
    const std::size_t rank =
        item == target ? 0 : static_cast<std::size_t>(found - last_plan.begin()) + 1;
    order.emplace_back(rank, i);
  }
  std::ranges::stable_sort(order, {}, &std::pair<std::size_t, std::size_t>::first);
  for (const auto& [rank, i] : order) apply_decode_result(call, std::move(images[i]));
  advance_slot_uploads();

  // What arrived meanwhile (a refused present refreshes the prefetch, which receives) is
  // dropped; its budget goes back to the pool.
  pending_results = std::move(call.deferred);
}

bool AppCore::log_upgrade_verdict(DrainCall& call, const DecodeResult& result) {
  if (!result.is_current(epoch, content_gen)) return false;
  const std::uint64_t item = result.item;
  const FitMode rep = result.rep;
  if (sharp_diag() && result.epoch != epoch) {
    diag() << fmt::format("[sharp-diag] cross-epoch {} admitted item={} (content-valid survivor)\n",
                          rk::core::fit_mode_name(rep), item);
  }
  const bool resident = ring.lookup(item, rep).has_value();

  if (result.image) {
    if (rep == FitMode::Original || !resident) return !resident;
    const bool in_set = preview_resident.contains(item);
    const bool is_preview = result.image->is_preview;
    const bool duplicate = in_set && is_preview && result.job_preview;
    if (in_set && is_preview && !result.job_preview) upgrade_done.insert(item);
    if (sharp_diag() && (displayed == item || duplicate)) {
      const char* verdict =
          duplicate    ? "DROPPED (duplicate preview outcome — not an upgrade verdict)"
          : !in_set    ? "DROPPED (item not preview_resident when the full landed)"
          : is_preview ? "upgrade_done (a FULL request came back a preview — stays as-is)"
                       : "UPGRADE (sharpen applied)";
      diag() << fmt::format(
          "[sharp-diag] full landed item={} is_preview={} is_prev={} job_preview={} rk={} -> {}\n",
          item, is_preview, in_set, result.job_preview, rk::core::fit_mode_name(rep), verdict);
    }
    return in_set && !is_preview;
  }

  const auto& error = result.image.error();
  const FitMode display_rep = call.wants_original ? FitMode::Original : FitMode::Fit;
  if (!resident) {
    if (rep != display_rep) return false;  // a representation kept for later: nothing to show
    diag() << fmt::format("decode failed for item {}: {}\n", item, error.text());
    record_decode_failure(item);
    failed_items.insert(item);
    failure_texts[item] = decode_error_text(error);
    if (target == item) call.name_card = item;
    return false;
  }
  if (rep == FitMode::Fit && !result.job_preview && preview_resident.contains(item)) {
    // The full decode meant to replace a displayed preview failed.
    if (sharp_diag() && displayed == item) {
      diag() << fmt::format(
          "[sharp-diag] full landed item={} ERROR ({}) -> upgrade_done (watchdog retry if budget "
          "remains)\n",
          item, error.text());
    }
    upgrade_done.insert(item);
    SharpenWatchdog& watchdog = sharpen_watchdog;
    if (watchdog.since && watchdog.item == item && watchdog.fired && watchdog.attempts <= 2) {
      watchdog.fired = false;
      watchdog.since = frame_time;
    }
  }
  return false;
}

}  // namespace rk::app
