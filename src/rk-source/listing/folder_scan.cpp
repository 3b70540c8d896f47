#include "rk-source/listing/folder_scan.h"

#include "rk-platform/thread.h"
#include "rk-source/listing/folder_walk.h"
#include "rk-source/path_rules.h"
#include "rk-source/unicode_text.h"

namespace rk::source {

std::string scan_folder_label(const std::filesystem::path& folder,
                              const std::filesystem::path& root) {
  if (auto rel = relative_below(folder, root); rel && !rel->empty()) return lossy_path_text(*rel);
  if (auto name = file_name_of(root)) return lossy_utf8(*name);
  return lossy_path_text(root);
}

std::vector<std::filesystem::path> push_pairing_group(PairingGroup& group,
                                                      std::filesystem::path path) {
  auto key = pairing_key(path);
  if (key && group.key && *key == *group.key) {
    group.pending.push_back(std::move(path));
    return {};
  }
  std::vector<std::filesystem::path> released;
  if (!group.pending.empty()) {
    released = hide_live_photo_companions(std::move(group.pending), group.focus);
  }
  group.pending.clear();
  group.pending.push_back(std::move(path));
  group.key = std::move(key);
  return released;
}

void run_scan(ScanJob job) {
  const std::size_t max_depth = job.recursive ? kUnlimitedDepth : 1;
  Instant timer = job.clock();
  std::vector<std::filesystem::path> items;
  std::size_t last_sent = 0;
  bool waiting_for_focus = job.focus.has_value();
  PairingGroup group{{}, job.focus, std::nullopt};
  ScanProgress& progress = *job.progress;
  bool send_failed = false;

  auto accept = [&](std::vector<std::filesystem::path> released, bool test_focus) {
    for (auto& path : released) {
      progress.found.fetch_add(1, std::memory_order_relaxed);
      if (test_focus && waiting_for_focus && same_path(path, *job.focus)) {
        waiting_for_focus = false;
      }
      items.push_back(std::move(path));
    }
  };

  for (const auto& start : job.paths) {
    const bool finished = walk_folder(start, max_depth, [&](const WalkItem& entry) {
      if (progress.cancel.load(std::memory_order_relaxed)) return false;
      if (entry.error) return true;
      if (entry.is_directory) {
        progress.set_label(scan_folder_label(*entry.path, start));
        return true;
      }
      // A FIFO, socket or device is no picture, nor a link to anything but a file (a folder's
      // link is not entered, a dangling one names nothing). A link to a file is an item of its
      // own, under the link's name.
      if (!entry.is_regular) return true;
      if (!is_media_path(*entry.path, job.show_archives)) return true;
      accept(push_pairing_group(group, *entry.path), true);
      if (!waiting_for_focus && items.size() > last_sent) {
        if (job.clock() - timer >= kSnapshotInterval) {
          ScanBatch batch{job.scan_id, make_opened_source(items, job.focus, job.folder, job.root,
                                                          job.recursive)};
          if (!job.sender.send(std::move(batch))) {
            send_failed = true;
            return false;
          }
          // The spacing runs from the end of the send: copying a large list takes a while, and
          // the receiver must get its 150 ms between snapshots.
          timer = job.clock();
          last_sent = items.size();
        }
      }
      return true;
    });
    if (send_failed) return;
    if (!finished) break;  // cancelled: every remaining root too
  }

  if (!group.pending.empty()) {
    accept(hide_live_photo_companions(std::move(group.pending), job.focus), false);
  }
  if (!items.empty() && items.size() > last_sent) {
    job.sender.send(ScanBatch{
        job.scan_id,
        make_opened_source(std::move(items), job.focus, job.folder, job.root, job.recursive)});
  }
  job.sender.send(ScanBatch{job.scan_id, std::nullopt});
}

void start_scan_worker(ScanJob job) {
  auto thread = rk::platform::spawn_thread(
      {.name = "rk-folder-scan"}, [job = std::move(job)]() mutable { run_scan(std::move(job)); });
  thread.detach();
}

}  // namespace rk::source
