#pragma once
// The core's single slot for a background folder job: a full folder tree build or a next /
// previous folder search. Starting either replaces whatever job is in the slot: its cancel flag
// is set and its receiver dropped, so its answer is lost.
//
// Threads: the slot lives on the main thread; the job's worker holds only a sender and the flag.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "rk-platform/channel.h"
#include "rk-source/folder_tree/child_containers.h"
#include "rk-source/folder_tree/folder_tree_rows.h"

namespace rk::source {

// A full tree build's answer.
struct TreeRowsMessage {
  std::string key;  // the position key the build was started for
  FolderTreeRows rows;
};

// A folder search's answer.
struct StepResult {
  std::filesystem::path start;            // to recognise stale answers
  std::optional<ChildContainer> outcome;  // none: nothing found
};

using FolderJobMessage = std::variant<TreeRowsMessage, StepResult>;
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct FolderJob {
  rk::platform::Receiver<FolderJobMessage> receiver;
  std::optional<std::string> key;  // present for a tree build, absent for a search
  CancelFlag cancel;
};

class FolderJobSlot {
 public:
  // Stores job, cancelling and dropping the one before it.
  void replace(FolderJob job);
  // Cancels and drops the job in the slot.
  void clear();
  // Takes an answer without waiting. An answer, or a channel found closed, empties the slot.
  std::optional<FolderJobMessage> poll();
  // As poll, but waits for the answer until the deadline (tests meet the worker here).
  std::optional<FolderJobMessage> wait_until(std::chrono::steady_clock::time_point deadline);

  bool has_job() const { return job_.has_value(); }
  // Whether the slot holds a tree build for exactly this key.
  bool holds_tree_build(const std::string& key) const {
    return job_ && job_->key && *job_->key == key;
  }

 private:
  std::optional<FolderJob> job_;
};

}  // namespace rk::source
