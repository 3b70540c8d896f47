#pragma once
// The folder scan worker: walks the start paths, keeps what the viewer can show, and streams
// snapshots of everything found so far (150 ms apart at least, counted from the end of the
// send before; none before the focused file is found), then a final one and an end marker.
//
// Threads: run_scan runs on its own worker thread (start_scan_worker). It shares with the
// requester only the ScanProgress and the channel; it never blocks on the channel. Cancel is
// the progress flag plus dropping the receiver: the worker tests the flag before every entry
// and ends at its first failed send.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rk-platform/channel.h"
#include "rk-source/clock.h"
#include "rk-source/media_names.h"
#include "rk-source/opened_source.h"

namespace rk::source {

inline constexpr std::chrono::milliseconds kSnapshotInterval{150};

// Shared by the worker and the requester.
class ScanProgress {
 public:
  // The folder the walk is in (scan_folder_label); empty at the start. Guarded by mutex_.
  std::string label() const {
    std::lock_guard lock(mutex_);
    return label_;
  }
  void set_label(std::string label) {
    std::lock_guard lock(mutex_);
    label_ = std::move(label);
  }

  std::atomic<std::uint64_t> found{0};  // items accepted so far
  std::atomic<bool> cancel{false};      // set by the requester, read before every entry

 private:
  mutable std::mutex mutex_;
  std::string label_;  // guarded by mutex_
};

using ScanProgressHandle = std::shared_ptr<ScanProgress>;

// One message of a scan: a snapshot of all items so far, or (no source) the end marker.
struct ScanBatch {
  std::uint64_t scan_id = 0;
  std::optional<OpenedSource> source;
};

struct ScanJob {
  rk::platform::Sender<ScanBatch> sender;
  std::vector<std::filesystem::path> paths;   // walked in this order
  std::filesystem::path folder = ".";         // the first path, or "."
  std::optional<std::filesystem::path> root;  // the first path; becomes listed_folder
  std::optional<std::filesystem::path> focus;
  ScanProgressHandle progress;
  std::uint64_t scan_id = 0;
  bool recursive = false;
  bool show_archives = false;
  Clock clock = real_clock();  // spaces the snapshots
};

// The worker's body.
void run_scan(ScanJob job);

// Starts run_scan on a detached worker thread "rk-folder-scan".
void start_scan_worker(ScanJob job);

// The progress label of a folder: its path below the root ('/'-separated, lossy text); the
// root's own name for the root; the whole root path when the root has no name.
std::string scan_folder_label(const std::filesystem::path& folder,
                              const std::filesystem::path& root);

// The worker's holding buffer for Live Photo hiding: the files of one pairing key arrive one
// after another in walk order, so a group holds one photo and its companions.
struct PairingGroup {
  std::vector<std::filesystem::path> pending;
  std::optional<std::filesystem::path> focus;
  std::optional<PairingKey> key;
};

// Adds path to the group when it has the group's key; otherwise releases the group (companions
// hidden) and starts a new one with path. Answers the released paths in order.
std::vector<std::filesystem::path> push_pairing_group(PairingGroup& group,
                                                      std::filesystem::path path);

}  // namespace rk::source
