#pragma once
// The application core's side of the folder scan: the single running scan, the BusyJob record
// it shares with the archive open, draining the scan's channel, the scan card's status and
// cancelling.
//
// Threads: main thread only. The worker is reached only through the ScanProgress and the channel.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "rk-platform/channel.h"
#include "rk-source/clock.h"
#include "rk-source/listing/folder_scan.h"
#include "rk-source/opened_source.h"

namespace rk::source {

// The scan card appears only after this long, so quick scans never flash a card.
inline constexpr std::chrono::milliseconds kScanCardDelay{250};

enum class BusyKind : std::uint8_t { Scan = 0, ArchiveOpen = 1 };

// Which listing job (folder scan or archive open) was started last, and when.
struct BusyJob {
  std::optional<Instant> started;  // cleared when the job ends
  std::uint64_t generation = 0;    // +1 for every job started
  BusyKind kind = BusyKind::Scan;

  // Restarts the record for a new job; answers the kind of the job it held, none when no job
  // was running.
  std::optional<BusyKind> restart(Instant now, BusyKind new_kind);
  bool is_current(std::uint64_t job_generation) const {
    return started.has_value() && generation == job_generation;
  }
};

struct ScanStatus {
  std::string root_label;
  std::string folder_label;  // empty when it equals root_label
  std::uint64_t found = 0;
  bool visible = false;  // 250 ms have passed since the scan started
};

// Where poll hands what arrives: the core's event entry.
class ScanSink {
 public:
  virtual ~ScanSink() = default;
  // A snapshot of the current scan. Answers true when viewing has started with it (the first
  // batch applied); from then on at most one batch is applied per poll.
  virtual bool apply_scan_batch(OpenedSource source) = 0;
  // The current scan ended normally.
  virtual void scan_finished(const std::string& label) = 0;
};

class ScanSlot {
 public:
  // start_scan: a plan that is not a folder plan is ignored (answers none). Otherwise starts the
  // worker, restarts the BusyJob record and cancels the scan it replaces. Answers ArchiveOpen
  // when the record held a running archive open, which the caller must then cancel.
  std::optional<BusyKind> start(const OpenPlan& plan, bool show_archives, Instant frame_time);

  // begin_scan_state, for a worker the caller started itself (tests, or a scripted worker).
  std::optional<BusyKind> begin(std::uint64_t scan_id, rk::platform::Receiver<ScanBatch> receiver,
                                ScanProgressHandle progress, std::string label, Instant frame_time);

  // poll_scan, once per event-loop iteration: hands the current scan's batches to the sink,
  // drops stale ones, and closes the scan at its end marker or a closed channel. Answers the
  // scan's label when it ended without any batch applied (for the empty-folder toast).
  std::optional<std::string> poll(ScanSink& sink);

  // The current scan's first batch, waited for until the deadline, without applying it: it stays
  // the next thing poll hands to the sink. None when no scan runs, a batch was applied already, or
  // the first message was not a batch (the scan ended empty) or did not come in time. For work
  // that may start from the listing before the viewing does (the launch's first decode).
  const OpenedSource* peek_first_batch(Instant deadline);

  std::optional<ScanStatus> status(Instant frame_time) const;

  struct Cancelled {
    bool bootstrapped = false;  // a batch had been applied before the cancel
  };
  // cancel_scan: none when no scan was running. The caller then draws the open screen when the
  // scan never bootstrapped and its source is empty, and refreshes the prefetch.
  std::optional<Cancelled> cancel();

  // The next scan identifier start() will use, +1.
  std::uint64_t next_scan_id() { return ++scan_counter_; }

  BusyJob& busy() { return busy_; }
  const BusyJob& busy() const { return busy_; }
  bool scanning() const { return scanning_; }
  // Cleared when the core has handled the end of the scan.
  void clear_scanning() { scanning_ = false; }
  bool bootstrapped() const { return bootstrapped_; }
  bool has_scan() const { return state_.has_value(); }
  // Items deleted while a listing streams; the core filters them out of incoming batches.
  std::set<std::filesystem::path>& removed_paths() { return removed_paths_; }

 private:
  struct ScanState {
    rk::platform::Receiver<ScanBatch> receiver;
    std::string label;
    ScanProgressHandle progress;
    std::uint64_t generation = 0;
    std::uint64_t scan_id = 0;
    std::optional<ScanBatch> peeked;  // taken by peek_first_batch, handed on by the next poll
  };

  void drop_state();

  BusyJob busy_;
  std::optional<ScanState> state_;
  std::uint64_t scan_counter_ = 0;
  bool scanning_ = false;
  bool bootstrapped_ = false;
  std::set<std::filesystem::path> removed_paths_;
};

}  // namespace rk::source
