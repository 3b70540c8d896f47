/*
 * Holds at most one job and hands out its answer once, with every way of emptying the slot going
 * through clear, which raises the cancel flag before the receiver is dropped.
 */
#include "rk-source/folder_tree/folder_job.h"

namespace rk::source {

void FolderJobSlot::replace(FolderJob job) {
  clear();
  job_ = std::move(job);
}

void FolderJobSlot::clear() {
  if (job_ && job_->cancel) job_->cancel->store(true);
  job_.reset();
}

std::optional<FolderJobMessage> FolderJobSlot::poll() {
  if (!job_) return std::nullopt;
  auto message = job_->receiver.try_recv();
  if (message) {
    clear();
    return std::move(*message);
  }
  // Other errors, such as no answer yet, leave the job in place for a later call.
  if (message.error() == rk::platform::RecvError::Disconnected) clear();
  return std::nullopt;
}

std::optional<FolderJobMessage> FolderJobSlot::wait_until(
    std::chrono::steady_clock::time_point deadline) {
  if (!job_) return std::nullopt;
  auto message = job_->receiver.recv_until(deadline);
  if (message) {
    clear();
    return std::move(*message);
  }
  if (message.error() == rk::platform::RecvError::Disconnected) clear();
  return std::nullopt;
}

}  // namespace rk::source
