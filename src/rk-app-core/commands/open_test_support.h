#pragma once
// Test-only: a core over real files for the open and folder commands. Listings run for real on
// the test's thread (the scan worker's body, then the core's poll), or as the shell starts them
// (start_scan, on the listing's own worker, polled until they end); folder searches run on
// their worker and are met with a blocking wait.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-app-core/engine/test_folder.h"
#include "rk-app-core/engine/test_jpegs.h"
#include "rk-source/listing/folder_media.h"
#include "rk-source/listing/folder_scan.h"

namespace rk::app::testing {

namespace fs = std::filesystem;

// A small JPEG at each path (folders made as needed).
inline void make_jpegs(const std::vector<fs::path>& files) {
  for (const fs::path& file : files) {
    fs::create_directories(file.parent_path());
    write_bytes(file, plain_jpeg(32, 24));
  }
}

// The launch's command-line overrides: the defaults with `set` applied.
template <typename Set>
rk::cli::ViewerOverrides launch_with(Set set) {
  rk::cli::ViewerOverrides launch;
  set(launch);
  return launch;
}

template <typename T>
std::vector<const T*> requests_of(const ShellRequestQueue& queue) {
  std::vector<const T*> out;
  for (const ShellRequest& request : queue) {
    if (const auto* r = std::get_if<T>(&request)) out.push_back(r);
  }
  return out;
}

class OpenRig : public CoreRig {
 public:
  explicit OpenRig(rk::source::OpenedSource start = rk::source::empty_start_source(),
                   std::unique_ptr<DecodePool> pool = nullptr)
      : CoreRig(std::move(start), std::move(pool)) {
    core.settings_saving = false;
    core.hud_fonts = pinned_hud_fonts();  // toasts are drawn
    open_window(800, 600);
  }

  // Makes `item` the displayed current item, as a finished navigation step leaves it.
  void at(std::uint64_t item) {
    core.playlist.current = item;
    core.target = core.displayed = item;
  }

  // Runs the StartScan request the core queued last as the shell would, the listing itself on
  // this thread; the core's poll then takes its batches until it ends.
  void run_listing() {
    const auto scans = requests_of<shell::StartScan>(core.shell_requests);
    ASSERT_FALSE(scans.empty()) << "no listing was asked for";
    const rk::source::OpenPlan plan = scans.back()->plan;
    core.shell_requests.clear();
    auto [sender, receiver] = rk::platform::Channel<rk::source::ScanBatch>::unbounded();
    rk::source::ScanJob job;
    job.sender = std::move(sender);
    job.paths = plan.paths;
    job.folder = plan.paths.front();
    job.root = plan.paths.front();
    job.focus = plan.focus;
    job.progress = std::make_shared<rk::source::ScanProgress>();
    job.scan_id = core.listing_job.next_scan_id();
    job.recursive = plan.recursive;
    job.show_archives = core.settings.show_archives;
    const std::uint64_t id = job.scan_id;
    auto progress = job.progress;
    rk::source::run_scan(std::move(job));
    // As the core's start_scan: a running archive open gives way.
    if (core.listing_job.begin(id, std::move(receiver), std::move(progress),
                               rk::source::scan_label(plan.paths),
                               core.frame_time) == rk::source::BusyKind::ArchiveOpen) {
      core.cancel_archive_open();
    }
    for (int i = 0; i < 1000 && core.scan_in_progress(); ++i) core.poll_scan();
    ASSERT_FALSE(core.scan_in_progress());
  }

  // Carries out the StartScan request the core queued last as the shell's executor does, through
  // start_scan, then polls the listing as the loop does until it has ended.
  void run_requested_listing() {
    const auto scans = requests_of<shell::StartScan>(core.shell_requests);
    ASSERT_FALSE(scans.empty()) << "no listing was asked for";
    const shell::StartScan request = *scans.back();
    core.shell_requests.clear();
    core.start_scan(request);
    finish_listing();
  }

  // The loop's scan poll, once a pass, until the running listing has ended.
  void finish_listing() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (core.scan_in_progress()) {
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the listing never ended";
      core.poll_scan();
      if (core.scan_in_progress()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Meets the folder search's worker and applies its answer as the tick does.
  void finish_folder_search() {
    auto answer =
        core.folder_job.wait_until(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(answer.has_value()) << "the folder search did not answer";
    const auto* step = std::get_if<rk::source::StepResult>(&*answer);
    ASSERT_NE(step, nullptr);
    core.apply_folder_step(*step);
  }

  // Waits for the archive-open worker's reply and hands it back to the job's channel, so that
  // the core's own poll applies it.
  ArchiveOpenOutcome await_archive_open() {
    if (!core.archive_job) return archive_outcome::Pending{};
    auto reply = core.archive_job->replies.recv_until(std::chrono::steady_clock::now() +
                                                      std::chrono::seconds(60));
    EXPECT_TRUE(reply.has_value()) << "the archive-open worker did not answer";
    if (!reply) return archive_outcome::Pending{};
    auto [sender, receiver] = rk::platform::Channel<ArchiveOpenReply>::unbounded();
    sender.send(std::move(*reply));
    core.archive_job->replies = std::move(receiver);
    return core.poll_archive_open();
  }

  std::string toast() const { return core.toast ? core.toast->text : std::string(); }

  std::optional<fs::path> current_path() const {
    return core.source->item_path(core.playlist.current);
  }
};

}  // namespace rk::app::testing
