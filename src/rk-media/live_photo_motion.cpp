/*
 * Decodes a clip into RGBA frames that fit a box and pushes them to a sink as they are ready.
 * After opening the reader and setting its output, stream_live_photo_motion loops: read, copy,
 * fit, check the size, count against the limits, send. Reader errors become text through
 * motion_failure_text, and known frame times go through motion_frame_duration. All progress is
 * kept in locals, so each call starts afresh.
 */
#include "rk-media/live_photo_motion.h"

#include <algorithm>
#include <limits>

#include "rk-decode/fit_within.h"
#include "rk-media/media_failure.h"
#include "rk-media/media_runtime.h"
#include "rk-media/video_info.h"
#include "rk-media/video_reader.h"
#include "rk-platform/linux_texts.h"

namespace rk::media {

namespace {

// How a reader failure reads here: the missing codec has words of its own, anything else is
// FFmpeg's text of the failed call.
std::string motion_failure_text(const MediaFailure& failure) {
  if (failure.kind == MediaFailure::Kind::CodecMissing) {
    return std::string(rk::platform::texts::kLivePhotoNoCodec);
  }
  return ffmpeg_error_text(failure.code);
}

}  // namespace

std::chrono::nanoseconds motion_frame_duration(std::int64_t hundred_ns) {
  using std::chrono::nanoseconds;
  // Capped before the multiplication, which would otherwise overflow for huge durations; the clamp
  // then brings them to 2 s. An ordinary 333,333 units give 33,333,300 ns.
  const auto capped =
      std::min<std::int64_t>(hundred_ns, std::numeric_limits<std::int64_t>::max() / 100);
  const nanoseconds duration(capped * 100);
  return std::clamp(duration, nanoseconds(std::chrono::milliseconds(1)),
                    nanoseconds(std::chrono::seconds(2)));
}

void stream_live_photo_motion(const std::filesystem::path& clip, std::uint32_t max_side,
                              const std::atomic<bool>& cancel, const VideoChunkSink& sink) {
  media_startup_once();
  if (cancel.load()) return;
  const std::uint32_t side = std::max<std::uint32_t>(max_side, 1);
  auto reader = VideoReader::open(clip, {.cancel = &cancel});
  if (!reader) {
    sink(MotionFailed{motion_failure_text(reader.error())});
    return;
  }
  const rk::decode::ColourTransform colour = read_video_info(*reader).colour;
  auto output = reader->set_output(OutputKind::Rgb32, std::nullopt);
  if (!output) {
    sink(MotionFailed{motion_failure_text(output.error())});
    return;
  }
  if (output->width == 0 || output->height == 0) {
    sink(MotionFailed{"Live Photo motion has no video frames"});
    return;
  }

  std::uint64_t sent = 0;
  std::uint64_t total_bytes = 0;
  // Empty until the first frame is fitted, so it also tells whether the header has gone out.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
  for (;;) {
    if (cancel.load()) return;
    auto read = reader->read_frame();
    if (!read) {
      if (cancel.load()) return;  // the watchdog's cancel stopped the read
      sink(MotionFailed{motion_failure_text(read.error())});
      return;
    }
    // A successful read without a frame is the end of the clip, which counts as done only if a
    // frame was sent.
    if (!read->frame) {
      if (sent == 0) {
        sink(MotionFailed{"Live Photo motion decoded no frames"});
      } else {
        sink(MotionDone{1, false});
      }
      return;
    }
    // Asked again for each frame, because the size can change mid-stream and fit_within needs the
    // one that belongs to these pixels.
    const OutputFormat now = reader->output();
    auto pixels = reader->copy_frame();
    if (!pixels) {
      sink(MotionFailed{motion_failure_text(pixels.error())});
      return;
    }
    auto fitted = rk::decode::fit_within(std::move(*pixels), now.width, now.height, side, side);
    if (!fitted) {
      sink(MotionFailed{fitted.error()});
      return;
    }
    if (!size) {
      size = std::pair{fitted->width, fitted->height};
      // The header waits for the first fitted frame, whose size may be smaller than the reader's
      // output.
      sink(MotionHeader{"Live Photo", fitted->width, fitted->height, colour});
    } else if (*size != std::pair{fitted->width, fitted->height}) {
      // Sizes are compared after fitting, so a change of source size that fits to the same result
      // goes on.
      sink(MotionFailed{"Live Photo motion frame size changed mid-stream"});
      return;
    }
    const auto duration =
        read->duration > 0 ? motion_frame_duration(read->duration) : kDefaultMotionFrame;
    // Counted as the frame holds memory: whole huge pages for a large one.
    const std::uint64_t bytes = rk::decode::pixel_buffer_footprint(fitted->pixels.size());
    // Compares against the room left, since the sum itself could wrap; the total then stays at the
    // maximum.
    total_bytes = bytes > std::numeric_limits<std::uint64_t>::max() - total_bytes
                      ? std::numeric_limits<std::uint64_t>::max()
                      : total_bytes + bytes;
    // Checked before sending, so the frame that breaks a limit is dropped. A clip of exactly 600
    // frames within the byte limit ends above instead, with truncated false.
    if (sent >= kMotionFrameLimit || total_bytes > kMotionByteLimit) {
      sink(MotionDone{1, true});
      return;
    }
    sink(MotionFrame{std::move(fitted->pixels), duration, fitted->width, fitted->height});
    ++sent;
  }
}

}  // namespace rk::media
