/*
 * Runs one early decode on its own thread and hands the result over through a one-slot channel.
 * AppCore picks the item, from the playlist or the listing's first batch, and calls start. peek
 * may fetch the answer early and park it in peeked_; take then returns the parked answer or waits
 * on the channel. path_ records that a start happened and outlives the answer, while answer_ marks
 * that a result can still be claimed.
 */
#include "rk-app-core/engine/launch_decode.h"

#include <utility>

#include "rk-app-core/engine/app_core.h"
#include "rk-app-core/engine/item_decode.h"
#include "rk-app-core/engine/start_item.h"

namespace rk::app {

LaunchDecode::~LaunchDecode() {
  // The flag must be set before the members are destroyed, since joining the thread would
  // otherwise wait for the full decode.
  if (cancel_) cancel_->store(true);
}

// path_ stays set, so started() remains true and no second decode can begin.
void LaunchDecode::forget() {
  answer_.reset();
  peeked_.reset();
  if (cancel_) cancel_->store(true);
}

void LaunchDecode::start(rk::source::SourceHandle source, std::uint64_t item,
                         std::optional<rk::decode::ImageSize> box) {
  if (path_ || !source) return;
  auto path = source->item_path(item);
  if (!path) return;
  // Set only once a path is known, so a start that returned early may be tried again.
  path_ = std::move(path);
  box_ = box;
  auto [sender, receiver] = rk::platform::Channel<LaunchDecodeAnswer>::bounded(1);
  answer_.emplace(std::move(receiver));
  cancel_ = std::make_shared<std::atomic<bool>>(false);
  // The thread owns its source handle, a share of the flag and the sender; it captures no pointer
  // to this object.
  thread_.emplace(rk::platform::spawn_thread(
      {.name = "rk-launch-decode"}, [source = std::move(source), item, box, cancel = cancel_,
                                     sender = std::move(sender)]() mutable {
        const auto began = std::chrono::steady_clock::now();
        auto image = load_item_image(*source, item, box, true, *cancel);
        const auto finished = std::chrono::steady_clock::now();
        // The result is ignored because the receiver may already be gone after forget or a
        // mismatched take.
        static_cast<void>(sender.try_send(LaunchDecodeAnswer{
            std::move(image), std::chrono::duration_cast<std::chrono::nanoseconds>(finished - began),
            finished}));
      }));
}

const LaunchDecodeAnswer* LaunchDecode::peek(std::chrono::steady_clock::time_point deadline) {
  if (!answer_) return nullptr;
  if (!peeked_) {
    auto answer = answer_->recv_until(deadline);
    if (!answer) return nullptr;
    peeked_ = std::move(*answer);
  }
  // The pointer refers to peeked_, so it holds only until forget, take or destruction.
  return &*peeked_;
}

std::optional<LaunchDecodeAnswer> LaunchDecode::take(const std::filesystem::path& path,
                                                     std::optional<rk::decode::ImageSize> box) {
  if (!answer_) return std::nullopt;
  // Both results are moved out before the comparison, so even a mismatch leaves nothing for a
  // later call. path_ can be dereferenced because start sets it before answer_.
  auto receiver = std::move(*answer_);
  auto peeked = std::exchange(peeked_, std::nullopt);
  answer_.reset();
  if (path != *path_ || box != box_) {
    cancel_->store(true);
    return std::nullopt;
  }
  if (peeked) return peeked;
  auto answer = receiver.recv();
  if (!answer) return std::nullopt;  // the thread ended without an answer: decode as before
  return std::move(*answer);
}

void AppCore::start_launch_decode(std::optional<rk::decode::ImageSize> box,
                                  std::chrono::milliseconds listing_wait) {
  if (launch_decode.started()) return;
  if (!playlist.is_empty()) {
    launch_decode.start(source, playlist.current, box);
    return;
  }
  // A folder launch: its listing's first batch, which the bootstrap then starts at the same item.
  // A shuffled start is drawn afresh by the bootstrap, so no item can be known before it.
  if (!launch_listing || (overrides.shuffle && !overrides.start_at)) return;
  const auto* first = listing_job.peek_first_batch(std::chrono::steady_clock::now() + listing_wait);
  if (!first || !first->source || first->source->is_empty()) return;
  const std::uint64_t start =
      resolve_start_index(overrides, *first->source).value_or(first->start_index);
  // The empty check above keeps len() - 1 from wrapping; with 3 items, a start of 7 becomes 2.
  launch_decode.start(first->source, std::min(start, first->source->len() - 1), box);
}

}  // namespace rk::app
