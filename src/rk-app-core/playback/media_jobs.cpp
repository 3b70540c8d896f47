/*
 * Holds the bodies of the playback workers: each gets its input, does the long work on the calling
 * thread and answers through the channel ends moved into it. A video file goes straight to the
 * producer, while an archived one is first read into memory, put in the cell for the sound and
 * then sent down the same path. An animation is either decoded whole or answered with its outline,
 * after which the same thread goes on to fill the frame window.
 */
#include "rk-app-core/playback/media_jobs.h"

#include <fmt/format.h>

#include "rk-decode/animation_stream.h"

namespace rk::app {

namespace {

constexpr std::uint32_t kLivePhotoLongestSide = 1440;

// Reads the job without taking its channel ends: the playhead is copied, and frames and commands
// stay behind for video_open_thread to move out.
rk::media::ProducerRequest producer_request(const VideoJob& job, rk::media::MediaSource source) {
  return {.source = std::move(source),
          .fit = job.fit,
          .session = job.session,
          .generation = job.generation,
          .planar_ok = job.planar_ok,
          .p010_ok = job.p010_ok,
          .playhead = job.ends.playhead};
}

}  // namespace

void MediaSourceCell::set(rk::media::MediaSource source) {
  std::lock_guard lock(mutex_);
  if (!source_) source_ = std::move(source);
}

// Hands out a copy made under the lock, so the caller can use it without holding the mutex. Empty
// until the first set.
std::optional<rk::media::MediaSource> MediaSourceCell::get() const {
  std::lock_guard lock(mutex_);
  return source_;
}

void video_open_thread(VideoJob job, rk::media::MediaSource source) {
  auto request = producer_request(job, std::move(source));
  rk::media::run_video_producer(std::move(request), std::move(job.ends.frames),
                                std::move(job.ends.commands));
}

void archive_video_open_thread(VideoJob job, rk::source::SourceHandle items, std::uint64_t item,
                               std::string name, std::shared_ptr<MediaSourceCell> cell) {
  auto bytes = items->read_shared(item);
  if (!bytes) {
    // The failure carries the session's number and is the only message sent; the cell stays empty,
    // so the sound finds no source either.
    job.ends.frames.send(rk::media::ProducerFailed{
        fmt::format("couldn't read the video from the archive: {}", bytes.error().text()),
        job.session});
    return;
  }
  rk::media::MediaSource source = rk::media::memory_source(std::move(*bytes), std::move(name));
  // Set before the producer starts, so once the session sees the producer's answer the source is
  // already there. It has to be a copy, because the next line moves the source away.
  cell->set(source);  // the same shared bytes
  video_open_thread(std::move(job), std::move(source));
}

void motion_producer_thread(std::filesystem::path clip, std::uint32_t longest_side,
                            std::shared_ptr<std::atomic<bool>> cancel,
                            rk::platform::Sender<LiveMotionMessage> reply) {
  rk::media::stream_live_photo_motion(clip, longest_side, *cancel,
                                      [&reply](rk::media::VideoChunk chunk) {
                                        std::visit(
                                            [&](auto& part) {
                                              using T = std::decay_t<decltype(part)>;
                                              // Only the failure changes type, to the core's own
                                              // LiveMotionFailed; header, frames and end are
                                              // alternatives of LiveMotionMessage already and are
                                              // moved through in the order they arrive.
                                              if constexpr (std::is_same_v<T, rk::media::MotionFailed>) {
                                                reply.send(LiveMotionFailed{std::move(part.message)});
                                              } else {
                                                reply.send(std::move(part));
                                              }
                                            },
                                            chunk);
                                      });
}

AnimationJob decode_animation_job(const rk::source::ItemSource& items, std::uint64_t item,
                                  std::optional<rk::decode::ImageSize> viewport,
                                  const std::atomic<bool>& cancel) {
  const auto failed = [](std::string text) {
    return AnimationJob{.result = std::unexpected(std::move(text))};
  };
  auto bytes = items.read_shared(item);
  if (!bytes) return failed(fmt::format("read error: {}", bytes.error().text()));
  auto outline = rk::decode::outline_animation(**bytes, viewport);
  if (!outline) return failed(std::move(outline.error()));
  // The outline has two layers: an error carries the decoder's text, while a success holding
  // nothing means there is no animation to play.
  if (!*outline) return failed("unsupported format");
  if ((*outline)->whole_bytes() <= rk::decode::kMaxAnimationBytes) {
    auto decoded = rk::decode::decode_animation(**bytes, viewport, cancel);
    if (!decoded) return failed(std::move(decoded.error()));
    if (!*decoded) return failed("unsupported format");
    return AnimationJob{.result = PlayableAnimation{std::move(**decoded)}};
  }
  // Too large to hold whole: a few frames at a time.
  rk::decode::AnimationOutline& shape = **outline;
  // Counted before the animation is moved into the result below.
  const std::uint64_t count = shape.animation.frames.size();
  auto [window, ends] =
      FrameWindow::create(window_capacity(shape.frame_bytes, shape.working_bytes), count);
  // The file's bytes move into the feed, so the worker decodes the frames later without reading
  // the item again.
  return AnimationJob{.result = PlayableAnimation{std::move(shape.animation), std::move(window)},
                      .feed = WindowJob{std::move(*bytes), viewport, count, std::move(ends)}};
}

void animation_decode_thread(rk::source::SourceHandle items, std::uint64_t item,
                             std::optional<rk::decode::ImageSize> viewport,
                             std::shared_ptr<std::atomic<bool>> cancel,
                             rk::platform::Sender<AnimationJobResult> reply) {
  AnimationJob job = decode_animation_job(*items, item, viewport, *cancel);
  // The feed holds its own share of the bytes, so the item source need not stay alive while the
  // window is being filled.
  items.reset();
  // The answer goes out before any feeding, as it carries the window the frames are to come
  // through. The thread ends here if the answer can't be delivered or the animation was decoded
  // whole.
  if (!reply.send(std::move(job.result)) || !job.feed) return;
  feed_frame_window(*job.feed->bytes, job.feed->viewport, job.feed->frame_count,
                    std::move(job.feed->ends));
}

std::uint32_t live_photo_longest_side(std::optional<rk::decode::ImageSize> fit_viewport) {
  if (!fit_viewport) return kLivePhotoLongestSide;
  // A 1920x1080 viewport gives 1920, cut to 1440; 800x600 gives 800.
  return std::min(std::max(fit_viewport->width, fit_viewport->height), kLivePhotoLongestSide);
}

}  // namespace rk::app
