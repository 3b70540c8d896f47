#pragma once
// The video reader: a MediaSource's first video stream decoded by FFmpeg in software and
// converted by libswscale into the layout asked for, at the size asked for, upright (a stream's
// quarter-turn rotation is applied to the pixels). It stands where a platform's source reader
// would, with the same steps: open, choose the output, read frames one by one, copy the frame
// just read, seek.
//
//   auto reader = open_video_reader(source);             // DecodeError on failure
//   auto size = reader->set_output(OutputKind::Rgb32, FrameSize{1280, 720});
//   while (auto read = reader->read_frame(); read && read->frame) { auto px = reader->copy_frame();
//   }
//
// One thread uses a reader at a time (it may move between threads). Every call that may block in
// FFmpeg runs under the input's watchdog (20 s to open, 10 s per read or seek) and stops when the
// cancel flag given at opening is set.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "rk-decode/decode_error.h"
#include "rk-decode/pixel_buffer.h"
#include "rk-media/ff_input.h"
#include "rk-media/media_failure.h"
#include "rk-media/media_source.h"
#include "rk-media/stream_colour.h"

struct AVStream;

namespace rk::media {

// The pixel layout a reader delivers.
enum class OutputKind : std::uint8_t {
  Rgb32 = 0,  // RGBA8, alpha 255, rows of width x 4 bytes; a PQ or HLG stream's tone mapped
  Nv12 = 1,   // Y plane then interleaved U, V; 8-bit; even sides
  P010 = 2,   // the same with 16-bit little-endian samples, 10 bits in the upper bits
};

struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FrameSize&) const = default;
};

// The output now in force; stride is the byte pitch of an Rgb32 row.
struct OutputFormat {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t stride = 0;
};

// The outcome of one read.
struct ReadResult {
  bool frame = false;           // false: the end of the stream
  std::int64_t time = 0;        // the frame's presentation time, 100-ns units of the stream's clock
  std::int64_t duration = 0;    // how long it stands, 100-ns units; 0 when the stream does not say
  bool format_changed = false;  // the decoded picture's size or format differs from before
};

// Bytes of one frame of the output kind at that size.
std::uint64_t frame_byte_count(OutputKind kind, std::uint32_t width, std::uint32_t height);

class VideoReader {
 public:
  struct Options {
    const std::atomic<bool>* cancel = nullptr;
    int decode_threads = 0;  // 0: as many as FFmpeg finds useful
  };

  static std::expected<VideoReader, MediaFailure> open(const MediaSource& source, Options options);

  VideoReader(VideoReader&&) noexcept;
  VideoReader& operator=(VideoReader&&) noexcept;
  ~VideoReader();

  const AVStream* stream() const;
  // The stream's colour description, read at the opening; every conversion follows it.
  const StreamColour& colour() const;
  FfInput& input();
  const FfInput& input() const;
  // The stream's start, 100-ns units; none when the container does not say.
  std::optional<std::int64_t> start_time() const;
  // The counterclockwise turn (0, 90, 180 or 270 degrees) every frame gets to stand upright,
  // from the stream's display matrix.
  int rotation() const;

  // Chooses the layout and the (upright) size of the frames; without a size the stream's own,
  // which then follows the stream when it changes. Planar sizes are rounded down to even. Opens
  // the decoder the first time (CodecMissing when FFmpeg has none).
  std::expected<OutputFormat, MediaFailure> set_output(OutputKind kind,
                                                       std::optional<FrameSize> size);
  OutputFormat output() const;
  OutputKind output_kind() const;

  // Decodes the next frame. Damaged packets are passed over; 4,096 packets in a row without a
  // frame end the read with AVERROR_INVALIDDATA.
  std::expected<ReadResult, MediaFailure> read_frame();
  // The frame last read, converted into the output layout and size.
  std::expected<rk::decode::PixelBuffer, MediaFailure> copy_frame();
  // While on, the decoder skips the frames no other frame refers to (a decoder that is behind
  // its clock catches up); off by default and after every seek.
  void skip_unreferenced(bool on);
  // Positions the reader at or before the time (100-ns units of the stream's clock); the
  // decoder starts afresh. InvalidPosition for a stream that cannot seek.
  std::expected<void, MediaFailure> set_position(std::int64_t time);

 private:
  struct State;
  explicit VideoReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// VideoReader::open with the failure as a DecodeError Corrupt carrying missing_codec_hint.
std::expected<VideoReader, rk::decode::DecodeError> open_video_reader(
    const MediaSource& source, VideoReader::Options options = {});

}  // namespace rk::media
