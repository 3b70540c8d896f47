// Decoded pictures going into their ring slots in parts: the renderer bounds the work of each
// step, and the frame tick gives the unfinished uploads a share of its time, the most wanted
// first, so that a picture at the decoding limit, which takes seconds to upload on a software
// rasteriser, never holds the loop. While steps are left when the share runs out the next tick
// comes at once, input handled in between; while the only jobs left wait for their textures'
// storage it comes at the display rate. A picture's landing (resident, shown, sharpened) waits
// for its last step; a job whose picture is no longer wanted in its slot is given up.

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/step_timeline.h"

namespace rk::app {

namespace {

// The tick's share of time for upload steps, and of steps: a frame at 60 Hz leaves room for
// input, the other polls and the frame's own drawing.
constexpr std::chrono::milliseconds kUploadTickShare{6};
constexpr int kUploadStepsPerTick = 16;

}  // namespace

rk::render::UploadProgress AppCore::step_slot_upload(SlotUploadJob& job, bool at_once) {
  using rk::render::UploadProgress;
  if (!render_host) return UploadProgress::Done;  // before the window exists the ring is booked
  const rk::decode::DecodedImage& image = *job.result.image;
  const bool is_f16 = image.pixel_format == rk::decode::PixelFormat::Rgba16F;
  const bool mips = job.identity.rep == FitMode::Original;
  const auto started = std::chrono::steady_clock::now();
  UploadProgress progress;
  if (at_once) {
    progress = render_host->upload_slot(job.slot, image.pixels, image.width, image.height,
                                        image.colour, is_f16, image.peak, mips, job.identity)
                   ? UploadProgress::Done
                   : UploadProgress::Refused;
  } else {
    progress = render_host->upload_slot_step(job.slot, image.pixels, image.width, image.height,
                                             image.colour, is_f16, image.peak, mips, job.identity);
  }
  record_stage(metrics, stage::kUpload,
               std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now() - started));
  job.started = true;
  if (progress == UploadProgress::Done && job.identity.rep == wanted_rep()) {
    mark_step_stage(metrics, job.identity.item, step_stage::kUploaded);
  }
  return progress;
}

void AppCore::begin_slot_upload(DrainCall& call, SlotUploadJob job) {
  using rk::render::UploadProgress;
  const UploadProgress progress = step_slot_upload(job, call.at_once);
  if (progress != UploadProgress::Refused) ++call.uploads;
  if (progress == UploadProgress::Partial || progress == UploadProgress::Waiting) {
    slot_uploads.push_back(std::move(job));
    return;
  }
  end_slot_upload(std::move(job), progress);
}

void AppCore::end_slot_upload(SlotUploadJob job, rk::render::UploadProgress progress) {
  const std::uint64_t item = job.identity.item;
  if (progress == rk::render::UploadProgress::Done) {
    if (job.upgrade) {
      finish_upgrade(job);
    } else {
      finish_fresh(job);
    }
  } else if (job.upgrade) {
    diag() << fmt::format(
        "[ring-desync] upgrade upload refused: slot {} item {} — core/renderer ring capacities "
        "out of sync\n",
        job.slot, item);
    ring.set_bytes(item, job.identity.rep, job.previous_bytes);
  } else {
    diag() << fmt::format(
        "[ring-desync] upload refused: slot {} item {} — core/renderer ring capacities out of "
        "sync\n",
        job.slot, item);
    const rk::core::Reservation& r = job.reservation;
    ring.cancel_reservation(r.item, r.slot, r.gen, r.rep, r.fit_token);
  }
  feed_thumb_strip(std::move(job.result));
}

bool AppCore::slot_upload_running(std::uint64_t item, FitMode rep) const {
  return std::ranges::any_of(slot_uploads, [&](const SlotUploadJob& job) {
    return job.identity.item == item && job.identity.rep == rep;
  });
}

void AppCore::drop_unwanted_slot_uploads() {
  std::vector<SlotUploadJob> kept;
  std::vector<SlotUploadJob> dropped;
  for (SlotUploadJob& job : slot_uploads) {
    const std::uint64_t item = job.identity.item;
    const FitMode rep = job.identity.rep;
    const bool in_slot = job.upgrade ? ring.lookup(item, rep) == job.slot &&
                                           preview_resident.contains(item)
                                     : ring.holds(job.reservation);
    const bool planned =
        target == item || std::ranges::find(last_plan, item) != last_plan.end();
    if (job.result.is_current(epoch, content_gen) && in_slot && planned) {
      kept.push_back(std::move(job));
      continue;
    }
    if (in_slot) {
      // Only leaving the plan gives up a picture whose slot still waits for it.
      if (job.upgrade) {
        ring.set_bytes(item, rep, job.previous_bytes);
      } else {
        const rk::core::Reservation& r = job.reservation;
        ring.cancel_reservation(r.item, r.slot, r.gen, r.rep, r.fit_token);
      }
    }
    dropped.push_back(std::move(job));
  }
  slot_uploads = std::move(kept);
  for (SlotUploadJob& job : dropped) {
    // A slot another job has taken over holds that job's upload now.
    const bool taken_over = std::ranges::any_of(
        slot_uploads, [&](const SlotUploadJob& other) { return other.slot == job.slot; });
    if (job.started && render_host && !taken_over) render_host->drop_slot_upload(job.slot);
    if (job.result.content_gen == content_gen) feed_thumb_strip(std::move(job.result));
  }
}

void AppCore::advance_slot_uploads() {
  using rk::render::UploadProgress;
  drop_unwanted_slot_uploads();
  slot_upload_steps_left = false;
  if (slot_uploads.empty()) return;
  // The current item first, then by place in the plan.
  const auto rank = [&](const SlotUploadJob& job) {
    const std::uint64_t item = job.identity.item;
    if (item == target) return std::size_t{0};
    return static_cast<std::size_t>(std::ranges::find(last_plan, item) - last_plan.begin()) + 1;
  };
  std::ranges::stable_sort(slot_uploads, {}, rank);

  const auto until = std::chrono::steady_clock::now() + kUploadTickShare;
  int steps = 0;
  std::size_t i = 0;
  while (i < slot_uploads.size()) {
    if (steps == kUploadStepsPerTick || std::chrono::steady_clock::now() >= until) {
      slot_upload_steps_left = true;  // the next tick comes at once
      break;
    }
    const UploadProgress progress = step_slot_upload(slot_uploads[i], false);
    ++steps;
    if (progress == UploadProgress::Partial) continue;
    if (progress == UploadProgress::Waiting) {
      ++i;  // its texture is still being made: the next job meanwhile
      continue;
    }
    SlotUploadJob job = std::move(slot_uploads[i]);
    slot_uploads.erase(slot_uploads.begin() + static_cast<std::ptrdiff_t>(i));
    end_slot_upload(std::move(job), progress);
  }
}

void AppCore::requeue_slot_uploads() {
  for (SlotUploadJob& job : slot_uploads) pending_results.push_back(std::move(job.result));
  slot_uploads.clear();
}

}  // namespace rk::app
