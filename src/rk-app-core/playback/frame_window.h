#pragma once
// The frames of an animation too large to hold whole, played from a window: a worker thread
// decodes them in display order (wrapping to the first after the last) only against credits
// the core grants, and the core keeps a few frames behind the one on screen and the rest ahead,
// dropping the oldest as playback moves on. A frame out of the window's reach (a step back past
// what is kept, a jump) is asked for with a seek: the worker starts again from the first frame,
// composes its way to a few frames before the one wanted without fitting the ones between, and
// goes on from there.
//
//   auto [window, ends] = FrameWindow::create(capacity, frame_count);
//   worker: feed_frame_window(bytes, box, frame_count, std::move(ends));
//   core, whenever the frame on screen changes: window.want(anim.frames, index);
//   core, each tick: window.receive(anim.frames);   // frames land in their slots' pixels
//
// Every frame carries the generation of the last seek the worker obeyed; older ones are dropped
// on arrival. What the core holds plus what is on its way is at most `capacity` frames, so the
// channel never backs up. The window lives on the main thread; dropping it drops the command
// sender, which ends the worker at its next look at the channel.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "rk-decode/animation.h"
#include "rk-platform/channel.h"

namespace rk::app {

// What a window may hold at most (frames kept and on their way); never fewer than two frames.
inline constexpr std::uint64_t kAnimationWindowBytes = std::uint64_t{256} << 20;

// Permission to decode and send `frames` more frames.
struct WindowCredit {
  std::uint64_t frames = 0;
};
// Stamp everything after with `generation`, forget the credits, decode from frame `index` on.
struct WindowSeek {
  std::uint64_t generation = 0;
  std::uint64_t index = 0;
};
using WindowCommand = std::variant<WindowCredit, WindowSeek>;

struct WindowFrame {
  std::uint64_t generation = 0;
  std::uint64_t index = 0;
  rk::decode::AnimationFrame frame;
};
// The frames end at `count`, before where the outline said (damage the decoder met: its text
// in `error`); the worker goes on from the first frame.
struct WindowEnd {
  std::uint64_t generation = 0;
  std::uint64_t count = 0;
  std::string error;
};
using WindowMessage = std::variant<WindowFrame, WindowEnd>;

// The worker's ends.
struct WindowFeedEnds {
  rk::platform::Receiver<WindowCommand> commands;
  rk::platform::Sender<WindowMessage> frames;
};

// The number of frames a window holds for frames of `frame_bytes`, beside `working_bytes` that
// making and showing them takes: what fits in kAnimationWindowBytes and in the animation limit,
// at least two.
std::size_t window_capacity(std::uint64_t frame_bytes, std::uint64_t working_bytes);

// The worker: decodes the animation's frames against the credits until the core drops its
// ends. A reader that cannot open ends the frames at 0 with its text.
void feed_frame_window(std::span<const std::uint8_t> bytes,
                       std::optional<rk::decode::ImageSize> max_size, std::uint64_t frame_count,
                       WindowFeedEnds ends);

class FrameWindow {
 public:
  // A window that has granted its first `capacity` credits, from frame 0 on.
  static std::pair<FrameWindow, WindowFeedEnds> create(std::size_t capacity,
                                                       std::uint64_t frame_count);

  FrameWindow(FrameWindow&&) noexcept = default;
  FrameWindow& operator=(FrameWindow&&) noexcept = default;

  // Takes the frames that arrived into their slots of `frames` (one per frame of the animation).
  // A WindowEnd cuts `frames` to its count. False when no frame can ever come (the decoder failed
  // at the first frame, or its worker is gone), with the text in failure().
  bool receive(std::vector<rk::decode::AnimationFrame>& frames);
  // Frame `index` is the one to show now: receives what arrived, drops frames behind it beyond
  // the few kept (granting a credit for each), or seeks when it is out of reach.
  void want(std::vector<rk::decode::AnimationFrame>& frames, std::uint64_t index);

  // Frames the worker may still send: decoding, or waiting in the channel.
  std::uint64_t in_flight() const { return in_flight_; }
  std::size_t capacity() const { return capacity_; }
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  FrameWindow() = default;

  void drop_front(std::vector<rk::decode::AnimationFrame>& frames);
  void drop_all(std::vector<rk::decode::AnimationFrame>& frames);
  void top_up();
  void seek(std::vector<rk::decode::AnimationFrame>& frames, std::uint64_t index);

  rk::platform::Receiver<WindowMessage> messages_;
  rk::platform::Sender<WindowCommand> commands_;
  std::deque<std::uint64_t> held_;  // frames with pixels, in the order they came
  std::optional<std::string> failure_;
  std::size_t capacity_ = 2;
  std::size_t keep_behind_ = 0;
  std::uint64_t count_ = 0;       // frames of the animation
  std::uint64_t next_ = 0;        // the frame the worker sends next
  std::uint64_t in_flight_ = 0;   // credits granted and not yet used
  std::uint64_t generation_ = 0;  // of the last seek asked for
};

}  // namespace rk::app
