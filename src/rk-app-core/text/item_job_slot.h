#pragma once
// The core's slot for the one awaited job of a per-item cache (text reading, descriptions): the
// receiver of the job's one-message channel with the generation and item it was started for and
// whether its reply goes to the clipboard. Dropping the job (a new job, a rebuilt list, a turned
// item) drops the receiver, so the worker's send fails quietly.
//
// Main thread only, like the caches it serves.

#include <cstdint>
#include <optional>

#include "rk-platform/channel.h"

namespace rk::app {

template <class Reply>
class ItemJobSlot {
 public:
  struct Arrived {
    std::uint64_t item = 0;
    bool copy_when_done = false;
    Reply reply;
  };

  bool has_job() const { return job_.has_value(); }
  bool job_for(std::uint64_t item) const { return job_ && job_->item == item; }

  // Awaits the receiver's reply for the item, dropping a job awaited before.
  void await(rk::platform::Receiver<Reply> receiver, std::uint64_t generation, std::uint64_t item) {
    job_ = Job{std::move(receiver), generation, item, false};
  }
  void drop() { job_.reset(); }
  void set_copy_when_done() {
    if (job_) job_->copy_when_done = true;
  }

  // The reply, taken without waiting, when it came from a job of this generation. A reply, or
  // a channel found closed, empties the slot; a stale reply is dropped.
  std::optional<Arrived> take(std::uint64_t generation) {
    if (!job_) return std::nullopt;
    auto reply = job_->receiver.try_recv();
    if (!reply && reply.error() == rk::platform::RecvError::Empty) return std::nullopt;
    Job job = std::move(*job_);
    job_.reset();
    if (!reply || job.generation != generation) return std::nullopt;
    return Arrived{job.item, job.copy_when_done, std::move(*reply)};
  }

 private:
  struct Job {
    rk::platform::Receiver<Reply> receiver;
    std::uint64_t generation = 0;
    std::uint64_t item = 0;
    bool copy_when_done = false;
  };
  std::optional<Job> job_;  // present exactly while a reply is awaited
};

}  // namespace rk::app
