/*
 * Runs one folder scan at a time and hands its results to a sink on the polling thread. start
 * prepares the worker's job and passes the receiving end to begin, which replaces any earlier
 * scan; poll then drains the channel until the end marker, a closed channel or a newer job.
 * Messages count only while the generation and scan id stored by begin still match.
 */
#include "rk-source/listing/scan_slot.h"

#include <utility>

#include "rk-source/listing/folder_media.h"

namespace rk::source {

std::optional<BusyKind> BusyJob::restart(Instant now, BusyKind new_kind) {
  std::optional<BusyKind> previous;
  if (started) previous = kind;
  // The new generation makes is_current false for whoever holds the old one, which is how a
  // replaced scan finds out in poll.
  ++generation;
  started = now;
  kind = new_kind;
  return previous;
}

std::optional<BusyKind> ScanSlot::start(const OpenPlan& plan, bool show_archives,
                                        Instant frame_time) {
  if (plan.mode != OpenMode::Folder) return std::nullopt;
  auto [sender, receiver] = rk::platform::Channel<ScanBatch>::unbounded();
  auto progress = std::make_shared<ScanProgress>();
  const std::uint64_t scan_id = next_scan_id();
  ScanJob job;
  job.sender = std::move(sender);
  job.paths = plan.paths;
  if (!plan.paths.empty()) {
    job.folder = plan.paths.front();
    job.root = plan.paths.front();
  }
  job.focus = plan.focus;
  // The handle is shared: the worker gets this copy and begin keeps the other, so cancelling and
  // status reach the running job.
  job.progress = progress;
  job.scan_id = scan_id;
  job.recursive = plan.recursive;
  job.show_archives = show_archives;
  start_scan_worker(std::move(job));
  return begin(scan_id, std::move(receiver), std::move(progress), scan_label(plan.paths),
               frame_time);
}

std::optional<BusyKind> ScanSlot::begin(std::uint64_t scan_id,
                                        rk::platform::Receiver<ScanBatch> receiver,
                                        ScanProgressHandle progress, std::string label,
                                        Instant frame_time) {
  removed_paths_.clear();
  // Must come before state_ is built, which stores the new generation: with 1 running, the record
  // moves to 2 and the new scan keeps 2.
  const auto previous = busy_.restart(frame_time, BusyKind::Scan);
  // The scan it replaces stops at its next entry; its later batches go nowhere.
  if (state_) {
    state_->progress->cancel.store(true);
    drop_state();
  }
  scanning_ = true;
  bootstrapped_ = false;
  state_ = ScanState{std::move(receiver), std::move(label), std::move(progress), busy_.generation,
                     scan_id, std::nullopt};
  if (previous == BusyKind::ArchiveOpen) return BusyKind::ArchiveOpen;
  return std::nullopt;
}

void ScanSlot::drop_state() { state_.reset(); }

std::optional<std::string> ScanSlot::poll(ScanSink& sink) {
  while (state_) {
    // The exchange empties peeked, so a peeked message is handled once and ahead of everything
    // still in the channel.
    auto message = state_->peeked ? std::expected<ScanBatch, rk::platform::RecvError>(
                                        std::move(*std::exchange(state_->peeked, std::nullopt)))
                                  : state_->receiver.try_recv();
    if (!busy_.is_current(state_->generation)) {
      // Another job replaced the scan, or it was closed already.
      drop_state();
      // busy_.started stays untouched here, since the record may already belong to the newer job.
      scanning_ = false;
      return std::nullopt;
    }
    if (!message) {
      if (message.error() == rk::platform::RecvError::Empty) return std::nullopt;
      // The worker ended without its end marker.
      drop_state();
      busy_.started.reset();
      scanning_ = false;
      return std::nullopt;
    }
    if (message->scan_id != state_->scan_id) continue;  // a stale scan's message
    if (message->source) {
      // While the sink answers false the loop goes on to the next message; the first true ends
      // this poll and limits later ones to one batch.
      if (sink.apply_scan_batch(std::move(*message->source))) bootstrapped_ = true;
      if (bootstrapped_) return std::nullopt;
      continue;
    }
    // Taken out first because drop_state destroys the label, which the sink and the caller still
    // need.
    std::string label = std::move(state_->label);
    drop_state();
    busy_.started.reset();
    sink.scan_finished(label);
    scanning_ = false;
    if (!bootstrapped_) return label;
    return std::nullopt;
  }
  return std::nullopt;
}

const OpenedSource* ScanSlot::peek_first_batch(Instant deadline) {
  if (!state_ || bootstrapped_ || !busy_.is_current(state_->generation)) return nullptr;
  while (!state_->peeked) {
    auto message = state_->receiver.recv_until(deadline);
    if (!message) return nullptr;  // not in time, or the worker is gone: poll sees that itself
    // Stale messages are discarded and the wait goes on against the same deadline. An end marker
    // is kept too, so poll can still close the scan.
    if (message->scan_id == state_->scan_id) state_->peeked = std::move(*message);
  }
  // The pointer refers into state_, so it must not be used after the next poll, begin or cancel.
  return state_->peeked->source ? &*state_->peeked->source : nullptr;
}

std::optional<ScanStatus> ScanSlot::status(Instant frame_time) const {
  if (!state_) return std::nullopt;
  ScanStatus status;
  status.root_label = state_->label;
  status.folder_label = state_->progress->label();
  if (status.folder_label == status.root_label) status.folder_label.clear();
  status.found = state_->progress->found.load(std::memory_order_relaxed);
  status.visible = busy_.started && frame_time - *busy_.started >= kScanCardDelay;
  return status;
}

std::optional<ScanSlot::Cancelled> ScanSlot::cancel() {
  if (!state_) return std::nullopt;
  Cancelled cancelled{bootstrapped_};
  // Set before drop_state, which gives up this side's handle to the progress.
  state_->progress->cancel.store(true);
  drop_state();
  busy_.started.reset();
  scanning_ = false;
  return cancelled;
}

}  // namespace rk::source
