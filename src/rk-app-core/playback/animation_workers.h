#pragma once
// What AppCore keeps while an animated item's frames are being made: the decode worker of an
// animated image, the motion stream of a Live Photo, and the frames decoded ahead for the item on
// screen. Each worker answers over its own channel, which the frame tick polls without waiting,
// and has its own cancel flag; a worker is stale once `playback_serial`, the epoch or the
// displayed item moved on since it was started, and its answer is then dropped unread.
//
// Main thread only (the workers hold only their sender and the cancel flag).

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rk-app-core/playback/media_jobs.h"
#include "rk-decode/animation.h"
#include "rk-platform/channel.h"

namespace rk::app {

// What to do with the frames once they exist.
enum class StartMode : std::uint8_t {
  Prepare = 0,  // keep them ready, show nothing
  PlayNow = 1,  // show and play
  StepBy = 2,   // show paused at frame `step` (modulo the frame count)
};

// Who started a worker: checked when its answer arrives.
struct WorkerOrigin {
  StartMode mode = StartMode::Prepare;
  std::int32_t step = 0;
  std::shared_ptr<std::atomic<bool>> cancel;
  std::uint64_t serial = 0;
  std::uint64_t item = 0;
  std::uint64_t epoch = 0;
};

// The running decode of an animated image: one result.
struct AnimationWorker {
  rk::platform::Receiver<AnimationJobResult> results;
  WorkerOrigin origin;
};

// The running motion stream of a Live Photo: frames received before playback began wait in
// `pending`; once `playing`, they go straight into the AnimationState.
struct LivePhotoStream {
  rk::platform::Receiver<LiveMotionMessage> messages;
  WorkerOrigin origin;
  std::vector<rk::decode::AnimationFrame> pending{};
  std::optional<rk::media::MotionHeader> header{};
  bool playing = false;
};

// Frames decoded ahead for one item, shown when the user plays or steps: all of them, or the
// first few of an animation played from a window.
struct PreparedAnimation {
  rk::decode::Animation anim;
  std::uint64_t item = 0;
  bool live_photo = false;  // a Live Photo's motion
  std::optional<FrameWindow> window{};
};

}  // namespace rk::app
