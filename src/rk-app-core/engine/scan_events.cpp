// The answers of the folder scan and of the archive open as the event entry applies them. A
// scan streams snapshots of everything it found so far: the first one starts the viewing, later
// ones of the same listing extend it, and batches of another root or arriving while an archive
// is browsed never replace what is shown.

#include <fmt/format.h>

#include <utility>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/engine_flags.h"
#include "rk-app-core/engine/start_item.h"
#include "rk-source/debug_text.h"
#include "rk-source/path_list_source.h"
#include "rk-source/unicode_text.h"

namespace rk::app {

namespace {

enum class Verdict { Bootstrap, Extend, Reject };

const char* verdict_word(Verdict verdict) {
  switch (verdict) {
    case Verdict::Bootstrap:
      return "BOOTSTRAP";
    case Verdict::Extend:
      return "EXTEND";
    case Verdict::Reject:
      break;
  }
  return "REJECT";
}

std::string path_debug(const std::optional<std::filesystem::path>& path) {
  if (!path) return "None";
  return fmt::format("Some({})", rk::source::quoted_debug(rk::source::lossy_path_text(*path)));
}

// Where poll hands the scan's messages: the event entry.
class ScanEvents final : public rk::source::ScanSink {
 public:
  explicit ScanEvents(AppCore& core) : core_(core) {}
  bool apply_scan_batch(rk::source::OpenedSource source) override {
    return core_.scan_batch(std::move(source));
  }
  void scan_finished(const std::string&) override { core_.scan_finished(); }

 private:
  AppCore& core_;
};

}  // namespace

void AppCore::poll_scan() {
  ScanEvents sink(*this);
  if (const auto empty = listing_job.poll(sink)) toast_empty_folder(*empty);
}

bool AppCore::scan_batch(rk::source::OpenedSource snapshot) {
  if (!snapshot.source) return false;
  auto& excluded = listing_job.removed_paths();
  if (!excluded.empty()) {
    // Files deleted during this scan never come back with a later snapshot.
    std::vector<std::filesystem::path> kept;
    const std::uint64_t len = snapshot.source->len();
    kept.reserve(len);
    for (std::uint64_t i = 0; i < len; ++i) {
      auto path = snapshot.source->item_path(i);
      if (path && !excluded.contains(*path)) kept.push_back(std::move(*path));
    }
    const std::uint64_t count = kept.size();
    snapshot.source = rk::source::path_list_source(std::move(kept));
    snapshot.start_index =
        std::min<std::uint64_t>(snapshot.start_index, std::max<std::uint64_t>(count, 1) - 1);
  }
  if (snapshot.source->is_empty()) return false;

  Verdict verdict = Verdict::Reject;
  const auto& batch_root = snapshot.listed_folder;
  if (!scan_bootstrapped()) {
    verdict = Verdict::Bootstrap;
  } else if (archive_scope) {
    verdict = Verdict::Reject;
  } else if (!cur_scan_root && !batch_root) {
    verdict = Verdict::Extend;
  } else if (cur_scan_root && batch_root && *cur_scan_root == *batch_root) {
    verdict = Verdict::Extend;
  }
  if (door_diag()) {
    diag() << fmt::format(
        "[door-diag] scan_batch -> {} batch_len={} batch_scan_root={} | scan_bootstrapped={} "
        "archive_scope={} cur_scan_root={} cur_src_len={}\n",
        verdict_word(verdict), snapshot.source->len(), path_debug(batch_root), scan_bootstrapped(),
        archive_scope.has_value(), path_debug(cur_scan_root), item_count());
  }
  switch (verdict) {
    case Verdict::Bootstrap: {
      // The launch's start choices are the launch listing's alone, and so is the decode of its
      // first picture on this thread: a listing opened later starts where it says and leaves its
      // first picture to the pool, while the picture before it stays up.
      const bool launch = std::exchange(launch_listing, false);
      if (launch) mark_launch_stage(metrics, launch_stage::kListed);
      std::uint64_t start = snapshot.start_index;
      if (launch) start = resolve_start_index(overrides, *snapshot.source).value_or(start);
      // Its Fit is not asked of the pool meanwhile: the picture decoded here lands in the ring.
      decoding_current_here = launch && render_host;
      rebuild_playlist(std::move(snapshot.source), std::move(snapshot.folder),
                       std::move(snapshot.listed_folder), snapshot.recursive, start);
      if (launch && render_host) load_current_sync();
      return true;
    }
    case Verdict::Extend:
      extend_playlist(std::move(snapshot.source));
      return false;
    case Verdict::Reject:
      break;
  }
  return false;
}

void AppCore::scan_finished() {
  listing_job.clear_scanning();
  if (!scan_bootstrapped() && item_count() == 0 && !startup_scan_pending) {
    // The open screen is drawn for a folder without anything to show.
    queue_refresh_overlay(shell_requests);
  }
  refresh_prefetch();
}

std::optional<rk::source::ScanSlot::Cancelled> AppCore::cancel_scan() {
  const auto cancelled = listing_job.cancel();
  if (!cancelled) return std::nullopt;
  // As when a scan ends: the open screen waits while a start-up open is still to come.
  if (!cancelled->bootstrapped && item_count() == 0 && !startup_scan_pending) {
    queue_refresh_overlay(shell_requests);
  }
  refresh_prefetch();
  return cancelled;
}

void AppCore::archive_opened(rk::source::OpenedSource opened) {
  password_archive.reset();
  rk::source::SourceHandle archive = opened.source;
  rebuild_playlist(std::move(opened.source), std::move(opened.folder),
                   std::move(opened.listed_folder), opened.recursive, opened.start_index);
  if (render_host) load_current_sync();
  if (archive && source == archive) archive_scope = ArchiveScope{std::string(), std::move(archive)};
}

}  // namespace rk::app
