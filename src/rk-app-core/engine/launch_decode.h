#pragma once
// The launch's first picture, decoded on a thread of its own from the moment its item is known,
// while the shell makes the window, its GL context and the renderer. The core takes the answer
// when it shows that file in that box; any other file or box is decoded as before, and a decode
// whose answer nobody will take (forgotten, taken for another file or box, or the viewer gone)
// is cancelled and its answer dropped.
//
// Threads: start and take on the main thread; the decode runs on "rk-launch-decode", which the
// answer's channel and the cancel flag alone connect to it (the answer is offered, never waited
// to be sent, so the thread is joined once it has decoded or stopped).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "rk-decode/decode_error.h"
#include "rk-decode/decode_input.h"
#include "rk-decode/decoded_image.h"
#include "rk-platform/channel.h"
#include "rk-platform/thread.h"
#include "rk-source/item_source.h"

namespace rk::app {

struct LaunchDecodeAnswer {
  std::expected<rk::decode::DecodedImage, rk::decode::DecodeError> image;
  std::chrono::nanoseconds took{0};  // the decode's own time, not the wait for it
  std::chrono::steady_clock::time_point finished;
};

class LaunchDecode {
 public:
  LaunchDecode() = default;
  LaunchDecode(const LaunchDecode&) = delete;
  LaunchDecode& operator=(const LaunchDecode&) = delete;
  // Cancels a decode still running, then joins its thread.
  ~LaunchDecode();

  // Starts decoding the item into the box (none: full size). Once only: a later start does
  // nothing, and neither does an item without a path.
  void start(rk::source::SourceHandle source, std::uint64_t item,
             std::optional<rk::decode::ImageSize> box);

  bool started() const { return path_.has_value(); }
  std::optional<rk::decode::ImageSize> box() const { return box_; }

  // Over without its answer: another picture is shown first. A decode still running stops.
  void forget();

  // The answer, waited for until the deadline, and kept for take: none while it has not come.
  // The window's first frame may show it before the viewing starts with it.
  const LaunchDecodeAnswer* peek(std::chrono::steady_clock::time_point deadline);

  // The answer when the decode started was of this file into this box, waited for; none
  // otherwise. Either way the launch decode is over: a second take answers none.
  std::optional<LaunchDecodeAnswer> take(const std::filesystem::path& path,
                                         std::optional<rk::decode::ImageSize> box);

 private:
  std::optional<std::filesystem::path> path_;
  std::optional<rk::decode::ImageSize> box_;
  std::optional<rk::platform::Receiver<LaunchDecodeAnswer>> answer_;
  std::optional<LaunchDecodeAnswer> peeked_;
  // Shared with the thread, which reads it; set when the answer is no longer wanted.
  std::shared_ptr<std::atomic<bool>> cancel_;
  std::optional<rk::platform::Thread> thread_;
};

}  // namespace rk::app
