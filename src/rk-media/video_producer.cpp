#include "rk-media/video_producer.h"

#include <fmt/format.h>

#include <cstdio>
#include <limits>
#include <utility>
#include <variant>

#include "rk-media/ff_support.h"
#include "rk-media/hardware_choice.h"
#include "rk-media/media_failure.h"
#include "rk-media/media_runtime.h"
#include "rk-media/output_size.h"
#include "rk-media/video_info.h"
#include "rk-platform/env.h"

namespace rk::media {

namespace {

using Clock = std::chrono::steady_clock;
using rk::platform::RecvError;

// A seek at most this far ahead of the last frame (100-ns units) decodes forward.
constexpr std::int64_t kHopWindow = 50'000'000;
bool usable_planar(const OutputFormat& output) {
  return output.width > 0 && output.height > 0 && output.width % 2 == 0 && output.height % 2 == 0;
}

// Sets the output at the wanted size, and again at the stream's own size when that fails.
std::expected<OutputFormat, MediaFailure> negotiate(VideoReader& reader, OutputKind kind,
                                                    std::optional<FrameSize> wanted) {
  auto output = reader.set_output(kind, wanted);
  if (!output && wanted) output = reader.set_output(kind, std::nullopt);
  return output;
}

VideoPixelFormat pixel_format_of(OutputKind kind) {
  switch (kind) {
    case OutputKind::Rgb32:
      return VideoPixelFormat::Rgba8;
    case OutputKind::Nv12:
      return VideoPixelFormat::Nv12;
    case OutputKind::P010:
      return VideoPixelFormat::P010;
  }
  return VideoPixelFormat::Rgba8;
}

// One run of the producer: the decoder state and the per-run values.
class ProducerRun {
 public:
  ProducerRun(ProducerRequest request, rk::platform::Sender<ProducerMessage> frames,
              rk::platform::Receiver<DecoderCommand> commands)
      : request_(std::move(request)), frames_(std::move(frames)), commands_(std::move(commands)) {}

  ~ProducerRun() {
    if (reader_) release_off_thread(std::move(*reader_));
  }

  void run() {
    if (!start()) return;
    command_loop();
  }

 private:
  enum class Next { Loop, EndThread };

  void fail(std::string message) {
    frames_.send(ProducerFailed{std::move(message), request_.session});
  }

  bool start() {
    media_startup_once();
    auto reader = open_video_reader(request_.source);
    if (!reader) {
      fail(reader.error().text());
      return false;
    }
    reader_ = std::move(*reader);
    const VideoInfo info = read_video_info(*reader_);
    const auto [display_width, display_height] = display_size(info);
    const auto wanted = producer_wanted_size(display_width, display_height, request_.fit);
    const StreamColour& codes = info.stream_colour;
    const bool p010_wanted = is_hdr(codes) && request_.planar_ok && request_.p010_ok;

    std::optional<OutputFormat> output;
    const auto choice = hardware_choice(rk::platform::env_value("RK_VIDEO_FORCE_HW"));
    if (use_hardware_branch(choice, info.width, info.height, info.frame_rate)) {
      // No GPU decoder here: the branch is software decoding into the planar layout.
      const OutputKind kind = p010_wanted ? OutputKind::P010 : OutputKind::Nv12;
      if (auto planar = negotiate(*reader_, kind, wanted); planar && usable_planar(*planar)) {
        output = *planar;
      }
    }
    if (!output && p010_wanted) {
      if (auto planar = negotiate(*reader_, OutputKind::P010, wanted);
          planar && usable_planar(*planar)) {
        output = *planar;
      }
    }
    if (!output) {
      auto rgb = negotiate(*reader_, OutputKind::Rgb32, wanted);
      if (!rgb) {
        fail(missing_codec_hint(rgb.error()));
        return false;
      }
      output = *rgb;
    }
    if (output->width == 0 || output->height == 0) {
      fail("video has no frames");
      return false;
    }
    kind_ = reader_->output_kind();
    width_ = output->width;
    height_ = output->height;
    format_ = pixel_format_of(kind_);
    full_range_ = kind_ == OutputKind::Rgb32 ? true : codes.full_range;
    matrix_ = codes.matrix;
    if (kind_ != OutputKind::Rgb32 && is_hdr(codes)) {
      // Planar PQ and HLG frames are decoded by the renderer: their transfer, their primaries
      // over linear light and their peak, as the tone map of the RGBA frames and posters has.
      peak_ = kHdrPeak;
      transfer_ = codes.transfer;
      colour_ = scene_colour(codes);
    } else {
      colour_ = info.colour;
    }
    // Time zero is the stream's start, so an early seek lands where asked; a container that
    // does not say takes the first frame.
    first_time_ = reader_->start_time();
    generation_ = request_.generation;
    frames_.send(ProducerHeader{info.duration, request_.session,
                                frame_byte_count(kind_, width_, height_), width_, height_,
                                info.has_audio});
    return true;
  }

  // Obeys one command; false ends the thread.
  bool obey(const DecoderCommand& command) {
    if (std::holds_alternative<CreditCommand>(command)) {
      ++credits_;
    } else if (const auto* seek = std::get_if<SeekCommand>(&command)) {
      pending_seek_ = *seek;
      credits_ = 0;
      passed_over_ = 0;
    } else {
      return false;
    }
    return true;
  }

  void command_loop() {
    for (;;) {
      // 1-2: commands, waiting only when there is nothing to do.
      for (;;) {
        const bool idle = credits_ == 0 && !pending_seek_;
        auto command = idle ? commands_.recv() : commands_.try_recv();
        if (!command) {
          if (command.error() == RecvError::Empty) break;
          return;  // disconnected
        }
        if (!obey(*command)) return;
      }
      // 3: a pending seek first.
      if (pending_seek_) {
        const SeekCommand seek = *pending_seek_;
        pending_seek_.reset();
        if (run_seek(seek) == Next::EndThread) return;
        continue;
      }
      if (credits_ == 0) continue;
      // 4: the stream ended earlier; remaining credits are dropped.
      if (!reader_) {
        credits_ = 0;
        continue;
      }
      auto next = next_video_frame();
      if (!next) {
        fail(next.error());
        return;
      }
      if (!*next) {
        if (!decoded_any_) {
          fail(kNoFramesText);
          return;
        }
        frames_.send(ProducerEnd{request_.session, generation_});
        continue;
      }
      auto& [time, pixels] = **next;
      if (!first_time_) first_time_ = time;
      if (!pixels) {
        // Passed over as late: the credit stays for the next frame, and the commands are
        // looked at between frames as ever.
        ++passed_over_;
        continue;
      }
      if (!send_frame(std::move(*pixels), time, generation_)) return;
      --credits_;
    }
  }

  // Whether the frame just read at `time` would reach the screen after its time. A decoder that
  // is behind also skips the frames nothing refers to, until it has caught up.
  bool pass_over(std::int64_t time) {
    if (!request_.playhead || !first_time_) return false;
    const Clock::time_point now = Clock::now();
    const auto due = request_.playhead->due(now);
    const bool late = due && is_late(since_first(time), *due);
    reader_->skip_unreferenced(late);
    return late && !(last_sent_at_ && now - *last_sent_at_ >= kLongestPictureGap);
  }

  std::chrono::nanoseconds since_first(std::int64_t time) const {
    return std::chrono::nanoseconds(std::max<std::int64_t>(time - *first_time_, 0)) * 100;
  }

  bool send_frame(rk::decode::PixelBuffer pixels, std::int64_t time, std::uint64_t generation) {
    ProducerFrame frame;
    frame.pixels = std::move(pixels);
    frame.time = since_first(time);
    frame.passed_over = std::exchange(passed_over_, 0);
    frame.colour = colour_;
    frame.peak = peak_;
    frame.full_range = full_range_;
    frame.matrix = matrix_;
    frame.transfer = transfer_;
    frame.session = request_.session;
    frame.generation = generation;
    frame.width = width_;
    frame.height = height_;
    frame.format = format_;
    last_sent_at_ = Clock::now();
    return frames_.send(std::move(frame));
  }

  // One frame from the reader, with the size check of a format change.
  std::expected<ReadResult, std::string> read_video_frame() {
    auto read = reader_->read_frame();
    if (!read) return std::unexpected(missing_codec_hint(read.error()));
    if (read->frame && read->format_changed) {
      const OutputFormat output = reader_->output();
      if (output.width != width_ || output.height != height_) {
        return std::unexpected(std::string("video changed size mid-stream"));
      }
    }
    return *read;
  }

  void end_of_stream() {
    release_off_thread(std::move(*reader_));
    reader_.reset();
    last_time_.reset();
  }

  using TimedPixels = std::pair<std::int64_t, rk::decode::PixelBuffer>;
  // A frame read: its time, and its pixels unless it was passed over as late.
  using ReadFrame = std::pair<std::int64_t, std::optional<rk::decode::PixelBuffer>>;

  std::expected<std::optional<ReadFrame>, std::string> next_video_frame() {
    if (!reader_) return std::nullopt;
    auto read = read_video_frame();
    if (!read) return std::unexpected(read.error());
    if (!read->frame) {
      end_of_stream();
      return std::nullopt;
    }
    decoded_any_ = true;
    if (pass_over(read->time)) {
      last_time_ = read->time;
      return ReadFrame{read->time, std::nullopt};
    }
    auto pixels = reader_->copy_frame();
    if (!pixels) return std::unexpected(ffmpeg_error_text(pixels.error().code));
    last_time_ = read->time;
    return ReadFrame{read->time, std::move(*pixels)};
  }

  std::expected<void, std::string> reopen_at_seek(std::int64_t target) {
    if (reader_) release_off_thread(std::move(*reader_));
    reader_.reset();
    auto opened = VideoReader::open(request_.source, {});
    if (!opened) {
      if (kind_ == OutputKind::Rgb32) {
        return std::unexpected(
            rk::decode::DecodeError::corrupt(missing_codec_hint(opened.error())).text());
      }
      return std::unexpected(missing_codec_hint(opened.error()));
    }
    auto output = negotiate(*opened, kind_, FrameSize{width_, height_});
    if (!output) return std::unexpected(missing_codec_hint(output.error()));
    if (output->width != width_ || output->height != height_) {
      release_off_thread(std::move(*opened));
      return std::unexpected(std::string("video output size changed across a seek"));
    }
    if (auto positioned = opened->set_position(std::max<std::int64_t>(target, 0)); !positioned) {
      release_off_thread(std::move(*opened));
      return std::unexpected(missing_codec_hint(positioned.error()));
    }
    reader_ = std::move(*opened);
    last_time_.reset();
    return {};
  }

  Next run_seek(SeekCommand seek) {
    passed_over_ = 0;
    for (;;) {
      const auto started = Clock::now();
      const std::int64_t target = seek.position.count() / 100;
      const std::int64_t absolute = first_time_ ? saturating_add(*first_time_, target) : target;
      const bool hop =
          reader_ && last_time_ && absolute >= *last_time_ && absolute - *last_time_ <= kHopWindow;
      if (!hop) {
        if (auto reopened = reopen_at_seek(absolute); !reopened) {
          fail(reopened.error());
          return Next::EndThread;
        }
      }
      // The run-up to the first frame at or after the target.
      std::optional<SeekCommand> newer;
      std::optional<TimedPixels> landed;
      std::uint64_t skipped = 0;
      while (!landed && !newer) {
        auto command = commands_.try_recv();
        if (command) {
          if (std::holds_alternative<CreditCommand>(*command)) {
            ++credits_;
          } else if (const auto* next = std::get_if<SeekCommand>(&*command)) {
            newer = *next;
            credits_ = 0;
            break;
          } else {
            return Next::EndThread;
          }
        } else if (command.error() == RecvError::Disconnected) {
          return Next::EndThread;
        }
        auto read = read_video_frame();
        if (!read) {
          fail(read.error());
          return Next::EndThread;
        }
        if (!read->frame) {
          end_of_stream();
          if (!decoded_any_) {
            fail(kNoFramesText);
            return Next::EndThread;
          }
          frames_.send(ProducerEnd{request_.session, seek.generation});
          generation_ = seek.generation;
          return Next::Loop;
        }
        decoded_any_ = true;
        last_time_ = read->time;
        if (read->time < absolute) {
          ++skipped;
          continue;
        }
        auto pixels = reader_->copy_frame();
        if (!pixels) {
          fail(ffmpeg_error_text(pixels.error().code));
          return Next::EndThread;
        }
        landed = TimedPixels{read->time, std::move(*pixels)};
      }
      if (newer) {
        seek = *newer;
        continue;
      }
      if (video_diag_enabled()) {
        std::fputs(
            fmt::format("[rk-video] seek {} to {:.3f}s: {} run-up frames in {}\n",
                        hop ? "HOP" : "recreate", static_cast<double>(seek.position.count()) / 1e9,
                        skipped, debug_duration_text(Clock::now() - started))
                .c_str(),
            stderr);
      }
      // Hold the frame until a credit is there.
      while (credits_ == 0) {
        auto command = commands_.recv();
        if (!command) return Next::EndThread;
        if (std::holds_alternative<CreditCommand>(*command)) {
          credits_ = 1;
        } else if (const auto* next = std::get_if<SeekCommand>(&*command)) {
          newer = *next;
          break;
        } else {
          return Next::EndThread;
        }
      }
      if (newer) {
        seek = *newer;
        continue;
      }
      if (!first_time_) first_time_ = absolute - target;
      if (!send_frame(std::move(landed->second), landed->first, seek.generation)) {
        return Next::EndThread;
      }
      --credits_;
      generation_ = seek.generation;
      return Next::Loop;
    }
  }

  ProducerRequest request_;
  rk::platform::Sender<ProducerMessage> frames_;
  rk::platform::Receiver<DecoderCommand> commands_;

  std::optional<VideoReader> reader_;
  OutputKind kind_ = OutputKind::Rgb32;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  VideoPixelFormat format_ = VideoPixelFormat::Rgba8;
  rk::decode::ColourTransform colour_;
  float peak_ = 1.0f;
  bool full_range_ = true;
  std::uint8_t matrix_ = kMatrixBt709;
  std::uint8_t transfer_ = kTransferSdr;
  std::optional<std::int64_t> first_time_;  // 100-ns units taken as time 0
  std::optional<std::int64_t> last_time_;   // of the last frame the current reader decoded
  // A stream that ends before its first frame (its samples all lost or damaged) fails: an End
  // would leave the session Ended with nothing to show and nothing said.
  bool decoded_any_ = false;

  std::uint64_t credits_ = 0;
  std::uint32_t passed_over_ = 0;  // late frames since the last frame sent
  std::optional<Clock::time_point> last_sent_at_;
  std::optional<SeekCommand> pending_seek_;
  std::uint64_t generation_ = 0;
};

}  // namespace

void run_video_producer(ProducerRequest request, rk::platform::Sender<ProducerMessage> frames,
                        rk::platform::Receiver<DecoderCommand> commands) {
  ProducerRun run(std::move(request), std::move(frames), std::move(commands));
  run.run();
}

std::string debug_duration_text(std::chrono::nanoseconds duration) {
  const std::int64_t ns = std::max<std::int64_t>(duration.count(), 0);
  struct Unit {
    std::int64_t size;
    int digits;
    const char* name;
  };
  constexpr Unit kUnits[] = {{1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}};
  for (const Unit& unit : kUnits) {
    if (ns < unit.size) continue;
    std::string fraction = fmt::format("{:0{}}", ns % unit.size, unit.digits);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (fraction.empty()) return fmt::format("{}{}", ns / unit.size, unit.name);
    return fmt::format("{}.{}{}", ns / unit.size, fraction, unit.name);
  }
  return fmt::format("{}ns", ns);
}

}  // namespace rk::media
