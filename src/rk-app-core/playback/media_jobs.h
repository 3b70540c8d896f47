#pragma once
// The background jobs that feed playback, each the body of a detached worker thread that talks
// back only over its own channel:
// - video_open_thread: the producer of a video file;
// - archive_video_open_thread: a video inside an archive, read into memory first (the bytes are
//   shared with the sound through the session's media source cell);
// - motion_producer_thread: a Live Photo's motion frames, one LiveMotionMessage a chunk;
// - animation_decode_thread: every frame of an animated image, or, when they would not all fit
//   in the animation limit, its outline and then its frames a few at a time (frame_window.h).

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "rk-app-core/playback/frame_window.h"
#include "rk-app-core/playback/video_session.h"
#include "rk-decode/animation.h"
#include "rk-media/live_photo_motion.h"
#include "rk-media/video_producer.h"
#include "rk-platform/channel.h"
#include "rk-source/item_source.h"

namespace rk::app {

// The source a playback's sound opens: set at most once (the first writer wins), then only read.
// Any thread.
class MediaSourceCell {
 public:
  void set(rk::media::MediaSource source);
  std::optional<rk::media::MediaSource> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<rk::media::MediaSource> source_;  // guarded by mutex_
};

// What both video jobs share: the session's ends and the producer's choices.
struct VideoJob {
  DecoderEnds ends{};
  std::uint64_t session = 0;
  std::uint64_t generation = 0;
  std::optional<rk::media::FrameSize> fit{};
  bool planar_ok = false;
  bool p010_ok = false;
};

void video_open_thread(VideoJob job, rk::media::MediaSource source);

// A failed read ends in the session's Failed "couldn't read the video from the archive: {}".
void archive_video_open_thread(VideoJob job, rk::source::SourceHandle items, std::uint64_t item,
                               std::string name, std::shared_ptr<MediaSourceCell> cell);

// A Live Photo's motion as the core's channel carries it.
struct LiveMotionFailed {
  std::string text;
};
using LiveMotionMessage = std::variant<rk::media::MotionHeader, rk::media::MotionFrame,
                                       rk::media::MotionDone, LiveMotionFailed>;

void motion_producer_thread(std::filesystem::path clip, std::uint32_t longest_side,
                            std::shared_ptr<std::atomic<bool>> cancel,
                            rk::platform::Sender<LiveMotionMessage> reply);

// An animated image to play: decoded whole; or, when its frames, what decoding them takes and
// their upload would pass the animation limit, every frame's delay and size with the window its
// pixels come through.
struct PlayableAnimation {
  rk::decode::Animation anim;
  std::optional<FrameWindow> window{};
};

// The animation, or the error text ("read error: {}", or the decoder's).
using AnimationJobResult = std::expected<PlayableAnimation, std::string>;

// What the worker goes on with once a windowed animation's answer is sent: the file's bytes and
// the window's worker ends.
struct WindowJob {
  rk::source::SharedBytes bytes;
  std::optional<rk::decode::ImageSize> viewport;
  std::uint64_t frame_count = 0;
  WindowFeedEnds ends;
};

struct AnimationJob {
  AnimationJobResult result;
  std::optional<WindowJob> feed{};
};

AnimationJob decode_animation_job(const rk::source::ItemSource& items, std::uint64_t item,
                                  std::optional<rk::decode::ImageSize> viewport,
                                  const std::atomic<bool>& cancel);

void animation_decode_thread(rk::source::SourceHandle items, std::uint64_t item,
                             std::optional<rk::decode::ImageSize> viewport,
                             std::shared_ptr<std::atomic<bool>> cancel,
                             rk::platform::Sender<AnimationJobResult> reply);

// The longest side of a Live Photo's frames: the fit viewport's, at most 1440.
std::uint32_t live_photo_longest_side(std::optional<rk::decode::ImageSize> fit_viewport);

}  // namespace rk::app
