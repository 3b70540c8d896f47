/*
 * Picks a still frame to stand for a video and scales it into poster images. extract_poster scores
 * the opening frames, samples later points through newly opened readers if none was good, and
 * keeps the best candidate throughout. replay_poster_frame finds the chosen frame again from the
 * start and time that extract_poster reported, and passes it to scale_poster for the display and
 * preview copies. Stream times are in 100-ns units. Cancellation and deadlines are polled between
 * frames, and readers are closed through release_off_thread.
 */
#include "rk-media/poster_frames.h"

#include <chrono>
#include <cmath>
#include <limits>

#include "rk-decode/fit_within.h"
#include "rk-media/ff_support.h"
#include "rk-media/media_failure.h"
#include "rk-media/media_runtime.h"
#include "rk-media/output_size.h"
#include "rk-media/poster_score.h"
#include "rk-media/video_info.h"

namespace rk::media {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSearchDeadline = 15s;
constexpr auto kReplayDeadline = 10s;
// Frames tried at the opening and, below, at each later point: a search scores at most 30 + 6 x 12
// = 102 frames.
constexpr int kOpeningFrames = 30;
constexpr int kPointFrames = 12;
constexpr std::chrono::seconds kLaterPoints[] = {8s, 20s, 45s, 90s, 150s, 240s};
// A replayed frame may land this far (100-ns units) after the chosen one.
constexpr std::int64_t kReplaySlack = 5'000'000;
// Posters run on the decode pool's workers, several at once: one decoder thread each.
VideoReader::Options reader_options(const std::atomic<bool>& cancel) {
  return {.cancel = &cancel, .decode_threads = 1};
}

// RGBA output at the size, and at the stream's own size when that is refused.
std::expected<OutputFormat, std::string> rgba_output(VideoReader& reader,
                                                     std::optional<FrameSize> size) {
  auto output = reader.set_output(OutputKind::Rgb32, size);
  // A refusal without a size is final, since the retry would repeat the same request.
  if (!output && size) output = reader.set_output(OutputKind::Rgb32, std::nullopt);
  if (!output) return std::unexpected(missing_codec_hint(output.error()));
  return *output;
}

// width and height describe the pixels given; full_width and full_height carry the video's display
// size, which may be larger.
rk::decode::DecodedImage poster_image(rk::decode::PixelBuffer pixels, std::uint32_t width,
                                      std::uint32_t height, const VideoInfo& info,
                                      std::uint32_t display_width, std::uint32_t display_height) {
  rk::decode::DecodedImage image;
  image.pixels = std::move(pixels);
  image.format_label = info.codec;
  image.colour = info.colour;
  image.width = width;
  image.height = height;
  image.full_width = display_width;
  image.full_height = display_height;
  return image;
}

// The best frame so far.
struct PosterCandidate {
  std::optional<rk::decode::PixelBuffer> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int64_t timestamp = 0;
  float score = -std::numeric_limits<float>::infinity();
};

// Exhausted means the frame budget or the stream ran out, and lets the search go on to another
// point. CutShort, from the deadline or a refused raw-stream read, ends it with the candidate so
// far.
enum class WalkEnd { FoundGood, Exhausted, CutShort };
// Skip gives up one point and lets the next be tried; Stop ends the search without an error.
enum class Reopen { Ready, Skip, Stop };

// Holds references to the caller's source and cancel flag, so it must not outlive them. The main
// reader stays open for the whole search, even while a point reader stands in for it.
struct PosterWalk {
  const MediaSource& source;
  const std::atomic<bool>& cancel;
  VideoReader reader;
  std::optional<VideoReader> point_reader;  // replaces the main reader while present
  // Time of the first frame read at the opening; later points and the reported poster time are
  // measured from it.
  std::optional<std::int64_t> start;
  // Output size the main reader settled on, asked again of each later reader.
  FrameSize request;

  ~PosterWalk() {
    if (point_reader) release_off_thread(std::move(*point_reader));
    release_off_thread(std::move(reader));
  }

  VideoReader& current() { return point_reader ? *point_reader : reader; }

  // Reads up to budget frames from the current reader. The candidate carries over from earlier
  // walks, so a frame at a later point has to beat the opening's best.
  std::expected<WalkEnd, std::string> walk(int budget, PosterCandidate& candidate,
                                           Clock::time_point deadline) {
    // Only the opening walk records start, and only there is a raw-stream refusal an error; at a
    // later point the opening's candidate can still be used.
    const bool opening = !point_reader;
    for (int i = 0; i < budget; ++i) {
      if (cancel.load()) return std::unexpected(std::string(kPosterCancelled));
      if (Clock::now() >= deadline) return WalkEnd::CutShort;
      VideoReader& from = current();
      auto read = from.read_frame();
      if (!read) {
        // A cancel during the read can surface as a read error, so the flag is checked again
        // before the error is reported.
        if (cancel.load()) return std::unexpected(std::string(kPosterCancelled));
        std::string text = positioned_read_error(read.error());
        if (!opening && text == kRawStreamText) return WalkEnd::CutShort;
        return std::unexpected(std::move(text));
      }
      if (!read->frame) return WalkEnd::Exhausted;
      if (opening && !start) start = read->time;
      auto pixels = from.copy_frame();
      if (!pixels) return std::unexpected(ffmpeg_error_text(pixels.error().code));
      const OutputFormat output = from.output();
      const PosterScore scored = score_poster_frame(*pixels, output.width, output.height);
      // A good frame is taken even over a higher score and ends the walk. Otherwise only a
      // strictly higher score replaces the candidate, so the earlier of two equal frames stays.
      if (scored.good || !candidate.pixels || scored.score > candidate.score) {
        candidate = {std::move(*pixels), output.width, output.height, read->time,
                     scored.good ? std::numeric_limits<float>::infinity() : scored.score};
      }
      if (scored.good) return WalkEnd::FoundGood;
    }
    return WalkEnd::Exhausted;
  }

  Reopen reopen_at(std::chrono::nanoseconds t) {
    if (point_reader) release_off_thread(std::move(*point_reader));
    // A moved-from optional still holds a value; without the reset, current() would return the
    // emptied reader.
    point_reader.reset();
    auto opened = VideoReader::open(source, reader_options(cancel));
    if (!opened) return Reopen::Skip;
    if (!rgba_output(*opened, request)) {
      release_off_thread(std::move(*opened));
      return Reopen::Skip;
    }
    // Nanoseconds become 100-ns units counted from the first frame: t = 8 s is 80,000,000, and
    // with a start of 1,400,000 the position is 81,400,000. A negative sum is raised to 0.
    const std::int64_t position =
        std::max<std::int64_t>(saturating_add(t.count() / 100, start.value_or(0)), 0);
    if (auto positioned = opened->set_position(position); !positioned) {
      release_off_thread(std::move(*opened));
      return positioned.error().kind == MediaFailure::Kind::InvalidPosition ? Reopen::Stop
                                                                            : Reopen::Skip;
    }
    point_reader = std::move(*opened);
    return Reopen::Ready;
  }
};

// The later points of a search, when the opening held nothing good.
std::expected<void, std::string> walk_later_points(PosterWalk& walk, PosterCandidate& candidate,
                                                   std::chrono::nanoseconds duration,
                                                   Clock::time_point deadline) {
  // No point lies past the middle of the video. For 60 s the limit is 30 s: 8, 20 and 30 (45 cut
  // down) are tried, and 90, 150 and 240, cut to 30 as well, are dropped as repeats.
  const std::chrono::nanoseconds limit = std::min<std::chrono::nanoseconds>(duration / 2, 300s);
  std::optional<std::chrono::nanoseconds> last_tried;
  for (const auto point : kLaterPoints) {
    const std::chrono::nanoseconds t = std::min<std::chrono::nanoseconds>(point, limit);
    if (t <= 1s || (last_tried && t <= *last_tried)) continue;
    if (walk.cancel.load()) return std::unexpected(std::string(kPosterCancelled));
    if (Clock::now() >= deadline) return {};
    last_tried = t;
    const Reopen reopened = walk.reopen_at(t);
    if (reopened == Reopen::Stop) return {};
    if (reopened == Reopen::Skip) {
      // An open that failed because of a cancel also arrives as Skip, so the flag decides between
      // an error and the next point.
      if (walk.cancel.load()) return std::unexpected(std::string(kPosterCancelled));
      if (Clock::now() >= deadline) return {};
      continue;
    }
    auto end = walk.walk(kPointFrames, candidate, deadline);
    if (!end) return std::unexpected(end.error());
    if (*end != WalkEnd::Exhausted) return {};
  }
  return {};
}

}  // namespace

std::expected<PosterFrame, std::string> extract_poster(const MediaSource& source,
                                                       std::optional<FrameSize> box, bool native,
                                                       const std::atomic<bool>& cancel) {
  media_startup_once();
  auto opened = open_video_reader(source, reader_options(cancel));
  if (!opened) {
    if (cancel.load()) return std::unexpected(std::string(kPosterCancelled));
    return std::unexpected(opened.error().text());
  }
  // Started after the open, so the first open does not use up search time; reopening at later
  // points does.
  const auto deadline = Clock::now() + kSearchDeadline;
  PosterWalk walk{source, cancel, std::move(*opened), std::nullopt, std::nullopt, {}};
  const VideoInfo info = read_video_info(walk.reader);
  const auto [display_width, display_height] = display_size(info);
  std::optional<FrameSize> wanted;
  // native ignores the box here; with neither, the reader keeps the stream's own size.
  if (native) {
    wanted = fitted_output_size(display_width, display_height, kFullSizeBox);
  } else if (box) {
    wanted = fitted_output_size(display_width, display_height, *box);
  }
  auto output = rgba_output(walk.reader, wanted);
  if (!output) return std::unexpected(output.error());
  if (output->width == 0 || output->height == 0) return std::unexpected("video has no frames");
  walk.request = {output->width, output->height};

  PosterCandidate candidate;
  auto opening = walk.walk(kOpeningFrames, candidate, deadline);
  if (!opening) return std::unexpected(opening.error());
  // Later points need a known length and an opening without a good frame. At exactly 10 s the
  // half-length limit leaves one point, at 5 s.
  if (*opening == WalkEnd::Exhausted && info.duration && *info.duration >= 10s) {
    if (auto later = walk_later_points(walk, candidate, *info.duration, deadline); !later) {
      return std::unexpected(later.error());
    }
  }
  if (!candidate.pixels) return std::unexpected(kNoFramesText);

  rk::decode::PixelBuffer pixels = std::move(*candidate.pixels);
  std::uint32_t width = candidate.width;
  std::uint32_t height = candidate.height;
  // rgba_output may have fallen back to the stream's own size, so the box is applied again to the
  // pixels.
  if (!native && box) {
    auto fitted = rk::decode::fit_within(std::move(pixels), width, height, box->width, box->height);
    if (!fitted) return std::unexpected(fitted.error());
    pixels = std::move(fitted->pixels);
    width = fitted->width;
    height = fitted->height;
  }
  PosterInfo poster_info;
  poster_info.start = walk.start.value_or(0);
  // Relative to start, which replay_poster_frame adds back: a frame at 81,400,000 with start
  // 1,400,000 gives 80,000,000.
  poster_info.time = std::max<std::int64_t>(candidate.timestamp - poster_info.start, 0);
  poster_info.video_width = display_width;
  poster_info.video_height = display_height;
  return PosterFrame{
      poster_image(std::move(pixels), width, height, info, display_width, display_height),
      poster_info};
}

std::expected<PosterFrame, std::string> extract_poster_from_path(const std::filesystem::path& path,
                                                                 std::optional<FrameSize> box,
                                                                 const std::atomic<bool>& cancel) {
  return extract_poster(MediaSource{path}, box, false, cancel);
}

std::expected<PosterImages, std::string> replay_poster_frame(
    const MediaSource& source, std::int64_t start, std::int64_t time, std::optional<FrameSize> box,
    FrameSize preview_box, bool keep_native, const std::atomic<bool>& cancel) {
  media_startup_once();
  // Started before the open, unlike in extract_poster, so a slow open uses up part of the 10 s.
  const auto deadline = Clock::now() + kReplayDeadline;
  const std::int64_t target = saturating_add(start, time);
  auto opened = open_video_reader(source, reader_options(cancel));
  if (!opened) {
    if (cancel.load()) return std::unexpected("cancelled");
    return std::unexpected(opened.error().text());
  }
  // Hands the reader to a release worker on every way out, the error returns included.
  struct Released {
    VideoReader reader;
    ~Released() { release_off_thread(std::move(reader)); }
  } held{std::move(*opened)};
  VideoReader& reader = held.reader;
  const VideoInfo info = read_video_info(reader);
  const auto [display_width, display_height] = display_size(info);
  auto output =
      rgba_output(reader, fitted_output_size(display_width, display_height, kFullSizeBox));
  if (!output) return std::unexpected(output.error());
  if (auto positioned = reader.set_position(std::max<std::int64_t>(target, 0)); !positioned) {
    return std::unexpected(missing_codec_hint(positioned.error()));
  }

  // Replaced by each decoded frame, so it ends as the first frame at or after the target, or as
  // the last one read before the stream or the time ran out.
  std::optional<PosterCandidate> latest;
  for (;;) {
    if (cancel.load()) return std::unexpected("cancelled");
    if (Clock::now() >= deadline) break;
    auto read = reader.read_frame();
    if (!read) {
      if (cancel.load()) return std::unexpected("cancelled");
      return std::unexpected(positioned_read_error(read.error()));
    }
    if (!read->frame) break;
    auto pixels = reader.copy_frame();
    if (!pixels) return std::unexpected(ffmpeg_error_text(pixels.error().code));
    const OutputFormat now = reader.output();
    latest = PosterCandidate{std::move(*pixels), now.width, now.height, read->time, 0};
    if (read->time >= target) break;
  }
  if (!latest) return std::unexpected("replay decoded no frames");
  // A frame before the target means the loop ended early. For target 80,000,000, a frame at
  // 85,000,000 (0.5 s later) is still accepted.
  if (latest->timestamp < target || latest->timestamp - target > kReplaySlack) {
    return std::unexpected("replay missed the chosen frame");
  }
  PosterFrame frame{poster_image(std::move(*latest->pixels), latest->width, latest->height, info,
                                 display_width, display_height),
                    PosterInfo{start, time, display_width, display_height, false}};
  return scale_poster(std::move(frame), box, preview_box, true, keep_native);
}

// Without both native and a box, the frame itself becomes the display image and no separate
// full-size image is returned.
std::expected<PosterImages, std::string> scale_poster(PosterFrame frame,
                                                      std::optional<FrameSize> box,
                                                      FrameSize preview_box, bool native,
                                                      bool keep_native) {
  // Scales a copy and leaves frame.image whole, which the second call and the final moves rely on.
  const auto fitted_copy =
      [&](FrameSize into) -> std::expected<rk::decode::DecodedImage, std::string> {
    auto fitted = rk::decode::fit_within_copy(frame.image.pixels, frame.image.width,
                                              frame.image.height, into.width, into.height);
    if (!fitted) return std::unexpected(fitted.error());
    rk::decode::DecodedImage image = poster_image({}, fitted->width, fitted->height, {}, 0, 0);
    image.pixels = std::move(fitted->pixels);
    image.format_label = frame.image.format_label;
    image.colour = frame.image.colour;
    image.full_width = frame.image.full_width;
    image.full_height = frame.image.full_height;
    image.peak = frame.image.peak;
    return image;
  };
  // Made before the return below, which moves frame.image away.
  auto preview = fitted_copy(preview_box);
  if (!preview) return std::unexpected(preview.error());
  if (!native || !box) {
    return PosterImages{std::move(frame.image), std::move(*preview), std::nullopt, frame.info};
  }
  auto display = fitted_copy(*box);
  if (!display) return std::unexpected(display.error());
  std::optional<rk::decode::DecodedImage> kept;
  // Moved only after both copies exist; without keep_native the full-size pixels go away with
  // frame.
  if (keep_native) kept = std::move(frame.image);
  return PosterImages{std::move(*display), std::move(*preview), std::move(kept), frame.info};
}

}  // namespace rk::media
