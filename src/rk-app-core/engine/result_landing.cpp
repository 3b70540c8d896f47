// One admitted decode result landing in the ring: fresh (reserve a slot, upload, mark resident,
// show it when it is the current item) or as the upgrade of a resident preview (upload over the
// same slot). The upload of a large picture goes on across ticks (slot_uploads.cpp), and what
// follows it waits for its last part. The ring and the renderer's texture ring must agree on
// every slot; when they do not, a "[ring-desync]" line says so and the picture on screen stays
// as it was.

#include <fmt/format.h>

#include <chrono>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"
#include "rk-app-core/engine/ring_charge.h"

namespace rk::app {

namespace {

constexpr std::size_t kUploadsPerDrain = 2;
// A picture this much smaller than the viewport on both sides, yet below its real size, is not
// the sharp Fit yet.
constexpr std::uint32_t kUndersizedMargin = 4;

}  // namespace

void AppCore::apply_decode_result(DrainCall& call, DecodeResult result) {
  if (!result.image) return;
  mark_launch_stage(metrics, launch_stage::kFirstDecode);
  const std::uint64_t item = result.item;
  const FitMode rep = result.rep;
  if (rep == wanted_rep()) {
    if (result.finished) mark_step_stage(metrics, item, step_stage::kDecoded, *result.finished);
    mark_step_stage(metrics, item, step_stage::kReceived);
  }
  const bool hit = preview_resident.contains(item) && ring.lookup(item, rep).has_value();

  // A picture of the same key still going in is landed first; this one is judged after it.
  if (call.uploads >= kUploadsPerDrain || slot_upload_running(item, rep)) {
    const bool planned = std::ranges::find(last_plan, item) != last_plan.end();
    if (!planned || (!hit && ring.lookup(item, rep))) return;
    call.deferred.push_back(std::move(result));
    return;
  }

  const rk::decode::DecodedImage& image = *result.image;
  auto info = item_infos.find(item);
  if (info == item_infos.end()) {
    item_infos.emplace(item, item_info(*source, item, current_folder.value_or("."), image));
  } else if (is_video_item(item) && !image.is_preview) {
    // The facts of a video's placeholder are not the video's: its poster frame brings them.
    info->second = item_info(*source, item, current_folder.value_or("."), image);
    if (displayed == item && displayed_info && *displayed_info != info->second) {
      displayed_info = info->second;
      info_line_item.reset();
      overlay_item.reset();
    }
  } else if (image.fallback_note) {
    if (!info->second.fallback_note) info->second.fallback_note = image.fallback_note;
    if (displayed == item && displayed_info && !displayed_info->fallback_note) {
      displayed_info->fallback_note = image.fallback_note;
    }
  }

  const std::uint64_t charge = ring_charge(image, rep);
  const bool undersized = fit_wanted() && image.width + kUndersizedMargin < fit_viewport->width &&
                          image.height + kUndersizedMargin < fit_viewport->height &&
                          (image.width < image.full_width || image.height < image.full_height);
  if (hit) {
    land_upgrade(call, std::move(result), charge, undersized);
  } else {
    land_fresh(call, std::move(result), charge, undersized);
  }
}

void AppCore::land_upgrade(DrainCall& call, DecodeResult result, std::uint64_t charge,
                           bool undersized) {
  const std::uint64_t item = result.item;
  const FitMode rep = result.rep;
  const std::size_t slot = *ring.lookup(item, rep);
  ring.make_room(item, rep, charge, last_plan);
  const std::uint64_t previous_bytes = ring.bytes_of(item, rep).value_or(0);
  // Booked now, so that nothing else takes the room while the picture goes in.
  ring.set_bytes(item, rep, charge);
  const rk::render::SlotIdentity identity{item, content_gen, rep};
  begin_slot_upload(call, SlotUploadJob{.result = std::move(result),
                                        .identity = identity,
                                        .slot = slot,
                                        .charge = charge,
                                        .undersized = undersized,
                                        .upgrade = true,
                                        .previous_bytes = previous_bytes});
}

void AppCore::finish_upgrade(SlotUploadJob& job) {
  const std::uint64_t item = job.identity.item;
  const rk::decode::DecodedImage& image = *job.result.image;
  if (image.is_preview || job.undersized) {
    if (sharp_diag() && job.undersized) {
      diag() << fmt::format(
          "[sharp-diag] upgrade got UNDERSIZED full item={} dims={}x{} — kept sharpen-eligible\n",
          item, image.width, image.height);
    }
  } else {
    preview_resident.erase(item);
    if (original_shown_for == item) original_shown_for.reset();
    note_cached_for_perf(item);
  }
  if (const auto started = sharpen_started.find(item); started != sharpen_started.end()) {
    if (displayed == item) {
      record_stage(
          metrics, stage::kSharpen,
          std::chrono::duration_cast<std::chrono::nanoseconds>(frame_time - started->second));
    }
    sharpen_started.erase(started);
  }
  if (displayed == item && displayed_rep != kDisplayedOriginal) {
    if (render_host) render_host->present_slot(job.slot, job.identity);
    render_frame();
  }
}

void AppCore::land_fresh(DrainCall& call, DecodeResult result, std::uint64_t charge,
                         bool undersized) {
  const std::uint64_t item = result.item;
  const FitMode rep = result.rep;
  const FitMode display_rep = call.wants_original ? FitMode::Original : FitMode::Fit;

  const auto reserved = ring.reserve(item, content_gen, rep, epoch, charge, last_plan);
  if (!reserved) {
    if (rep != display_rep && sharp_diag()) {
      diag() << fmt::format(
          "[sharp-diag] ring refused parked {} item={} ({} B) — denied until rebuild/nav\n",
          rk::core::fit_mode_name(rep), item, charge);
    }
    feed_thumb_strip(std::move(result));
    return;
  }
  begin_slot_upload(call, SlotUploadJob{.result = std::move(result),
                                        .identity = {item, content_gen, rep},
                                        .slot = reserved->slot,
                                        .charge = charge,
                                        .undersized = undersized,
                                        .reservation = *reserved});
}

void AppCore::finish_fresh(SlotUploadJob& job) {
  const std::uint64_t item = job.identity.item;
  const FitMode rep = job.identity.rep;
  const std::size_t slot = job.slot;
  const rk::decode::DecodedImage& image = *job.result.image;
  if (!ring.mark_resident(item, slot, job.reservation.gen, rep, job.reservation.fit_token)) {
    diag() << fmt::format("[ring-desync] mark_resident refused a just-reserved slot {} item {}\n",
                          slot, item);
    return;
  }
  // A failure stands while only a picture that cannot replace it lands: a Fit picture kept while
  // the view wants the Original, whatever order the two answers came in. An Original can stand
  // in for a failed Fit.
  if (rep == wanted_rep() || rep == FitMode::Original) clear_decode_failure(item);
  if (rep != wanted_rep()) return;  // kept for later, such as an Original while the view is Fit
  if (image.is_preview || job.undersized) {
    preview_resident.insert(item);
  } else {
    preview_resident.erase(item);
    if (original_shown_for == item) original_shown_for.reset();
    note_cached_for_perf(item);
  }
  if (sharp_diag() && displayed == item) {
    diag() << fmt::format(
        "[sharp-diag] reserve upload item={} is_preview={} dims={}x{} -> preview_resident={}\n",
        item, image.is_preview, image.width, image.height, preview_resident.contains(item));
  }
  const bool replaces_single_preview =
      single_preview_shown == item && !image.is_preview && !job.undersized;
  if (target == item && (!is_shown(item) || replaces_single_preview)) {
    if (image.is_preview && original_shown_for == item) {
      mark_displayed(item);  // the Original stays on screen
    } else {
      present_slot(item, slot);
    }
  }
}

}  // namespace rk::app
