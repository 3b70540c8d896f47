/*
 * Turns a media source into decoded, converted and upright pictures, with all the working state
 * held in one State object behind the reader. Opening picks the stream and reads its colour and
 * rotation, but the decoder is created only by the first set_output, so read_frame fails with
 * EINVAL before that call. read_frame alternates between taking frames from the decoder and
 * feeding it packets, and leaves the result in the shared frame that copy_frame then scales, tone
 * maps and turns. A seek clears the decoding state and leaves a landing target behind, which the
 * next read_frame checks and may answer with further seeks before it returns a frame.
 */
#include "rk-media/video_reader.h"

#include <cmath>
#include <limits>

#include "rk-media/ff_support.h"
#include "rk-media/frame_rotation.h"
#include "rk-media/hdr_tone_map.h"

namespace rk::media {

namespace {

// The reader's time unit as an FFmpeg time base, so av_rescale_q can convert to and from a
// stream's own: one second is 10,000,000 units.
constexpr AVRational kHundredNs{1, 10'000'000};
// Packets sent in a row without a frame before a read gives up.
constexpr int kMaxPacketsWithoutFrame = 4'096;
// Seeks that landed late are retried this many times.
constexpr int kMaxBackoffs = 4;

AVPixelFormat output_pixel_format(OutputKind kind) {
  switch (kind) {
    case OutputKind::Rgb32:
      return AV_PIX_FMT_RGBA;
    case OutputKind::Nv12:
      return AV_PIX_FMT_NV12;
    case OutputKind::P010:
      return AV_PIX_FMT_P010LE;
  }
  return AV_PIX_FMT_RGBA;
}

bool is_planar(OutputKind kind) { return kind != OutputKind::Rgb32; }

// The counterclockwise quarter turns of the stream's display matrix: what FFmpeg's own player
// turns the decoded frame by for showing it.
int display_quarter_turns(const AVStream* stream) {
  size_t size = 0;
  const std::uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  // A display matrix is nine 32-bit integers, 36 bytes; shorter side data would be read past its
  // end, so it counts as no rotation.
  if (!matrix || size < 9 * sizeof(std::int32_t)) return 0;
  const double degrees = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
  // FFmpeg gives NaN for a matrix it cannot take an angle from, and lround has no defined result
  // for that.
  if (!std::isfinite(degrees)) return 0;
  // Angles off a right angle go to the nearest quarter: 100 degrees gives 1. The remainder of a
  // negative number is negative in C++, hence the added 4: -90 degrees gives -1, then 3.
  const long turns = std::lround(degrees / 90.0);
  return static_cast<int>(((turns % 4) + 4) % 4);
}

// Sorts opening failures into two groups. Running out of memory and open errors such as a failed
// read stay call failures with their code; data in which FFmpeg finds no usable container, or no
// stream information, becomes ContainerUnsupported.
MediaFailure open_failure(const DemuxerOpenFailure& failure) {
  using Stage = DemuxerOpenFailure::Stage;
  switch (failure.stage) {
    case Stage::ContextAlloc:
    case Stage::AvioBuffer:
    case Stage::AvioContext:
      return MediaFailure::call(AVERROR(ENOMEM));
    case Stage::StreamInfo:
      break;
    case Stage::Open:
      if (failure.code != AVERROR_INVALIDDATA && failure.code != AVERROR_DEMUXER_NOT_FOUND &&
          failure.code != AVERROR(EINVAL)) {
        return MediaFailure::call(failure.code);
      }
      break;
  }
  return {MediaFailure::Kind::ContainerUnsupported, failure.code};
}

int sws_colorspace(const StreamColour& colour) {
  switch (colour.matrix) {
    case kMatrixBt709:
      return SWS_CS_ITU709;
    case kMatrixBt2020:
      return SWS_CS_BT2020;
    // Any other matrix value, an unspecified one included, is converted as BT.601.
    default:
      return SWS_CS_ITU601;
  }
}

// Sources deeper than 8 bits reach packed RGB with horizontally interpolated chroma: swscale's
// default road for them is off by up to two codes per channel (a flat grey of a 10-bit stream
// came out 93, 91, 94 instead of 93, 93, 93), a tint that the poster and the packed frames would
// show and the planar frames of the same video would not.
int converter_flags(AVPixelFormat source, OutputKind kind) {
  // The descriptor is null for an unknown pixel format, which then counts as not deep.
  const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(source);
  const bool deep = format && format->comp[0].depth > 8;
  return SWS_BICUBIC | (kind == OutputKind::Rgb32 && deep ? SWS_FULL_CHR_H_INT : 0);
}

}  // namespace

// Saturates at the largest 64-bit value instead of wrapping, so an absurd size cannot pass for a
// small one. The product of two 32-bit sides fits 64 bits, which is why only the later steps are
// checked. For 1920x1080, Nv12 takes 2,073,600 + 1,036,800 = 3,110,400 bytes and P010 twice that.
std::uint64_t frame_byte_count(OutputKind kind, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t w = width;
  const std::uint64_t h = height;
  std::uint64_t bytes = 0;
  if (kind == OutputKind::Rgb32) {
    if (__builtin_mul_overflow(w * h, 4u, &bytes)) return std::numeric_limits<std::uint64_t>::max();
    return bytes;
  }
  const std::uint64_t s = kind == OutputKind::P010 ? 2 : 1;
  std::uint64_t chroma = 0;
  if (__builtin_mul_overflow(w * h, s, &bytes) ||
      __builtin_mul_overflow((w & ~std::uint64_t{1}) * (h / 2), s, &chroma) ||
      __builtin_add_overflow(bytes, chroma, &bytes)) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return bytes;
}

// Owns the converter, frame, packet and decoder, any of which may still be null when the
// destructor frees them. They go before input, since members are destroyed after the destructor's
// body.
struct VideoReader::State {
  explicit State(FfInput in) : input(std::move(in)) {}
  ~State() {
    sws_freeContext(converter);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
  }

  FfInput input;
  // Borrowed from the input's format context and not freed here.
  AVStream* stream = nullptr;
  StreamColour colour;    // read once at the opening
  int display_turns = 0;  // counterclockwise
  int quarter_turns = 0;  // clockwise, as the pixels are turned
  int decode_threads = 0;
  AVCodecContext* decoder = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool packet_pending = false;  // read but refused by a full decoder
  bool has_frame = false;
  bool demux_ended = false;
  bool decoder_ended = false;
  std::int64_t last_pts = 0;  // for frames without a time
  // The target of the last seek until its first frame is seen, and how often it backed off.
  std::optional<std::int64_t> landing_target;
  int backoffs = 0;
  // The picture last decoded, to tell a change of size or format.
  int picture_width = 0, picture_height = 0, picture_format = -1;

  OutputKind kind = OutputKind::Rgb32;
  // The upright size, after the turn. Zero while the container gives no size; convert_frame
  // refuses to work until a decoded frame or set_output fills it in.
  std::uint32_t out_width = 0, out_height = 0;
  bool follows_source = true;

  // What the converter was built for.
  struct ConverterKey {
    // Must hold everything the converter's set-up depends on. The output kind is covered by
    // dst_format, because the two RGBA formats come from Rgb32 alone.
    int src_width = 0, src_height = 0, src_format = -1, colorspace = 0;
    bool full_range = false;
    int dst_width = 0, dst_height = 0, dst_format = -1;
    bool operator==(const ConverterKey&) const = default;
  };
  SwsContext* converter = nullptr;
  ConverterKey converter_key;

  // Swaps the sides for an odd number of quarter turns. It is its own inverse, so it serves both
  // ways: decoded size to output size in follow, and output size back to the unturned size in
  // convert_frame.
  FrameSize upright(std::uint32_t width, std::uint32_t height) const {
    if (quarter_turns & 1) return {height, width};
    return {width, height};
  }

  void follow(std::uint32_t width, std::uint32_t height) {
    const FrameSize size = upright(width, height);
    out_width = size.width;
    out_height = size.height;
    if (is_planar(kind)) {
      // Chroma has half the resolution both ways, so an odd side loses its last column or row: 853
      // becomes 852.
      out_width &= ~1u;
      out_height &= ~1u;
    }
  }

  std::expected<void, MediaFailure> ensure_decoder() {
    if (decoder) return {};
    auto opened = open_stream_decoder(*stream, AVMEDIA_TYPE_VIDEO, decode_threads);
    if (!opened) {
      // Kept apart from other errors so that a caller can tell a missing codec from a decoder that
      // failed to open.
      if (opened.error() == AVERROR_DECODER_NOT_FOUND) {
        return std::unexpected(MediaFailure{MediaFailure::Kind::CodecMissing, 0});
      }
      return std::unexpected(MediaFailure::call(opened.error()));
    }
    AVCodecContext* context = *opened;
    decoder = context;
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!frame || !packet) return std::unexpected(MediaFailure::call(AVERROR(ENOMEM)));
    return {};
  }

  std::expected<ReadResult, MediaFailure> take_frame() {
    has_frame = true;
    std::int64_t pts = frame->best_effort_timestamp;
    // A frame without a time repeats the time of the frame before it.
    if (pts == AV_NOPTS_VALUE) pts = last_pts;
    last_pts = pts;
    // With a time base of 1/90000, a pts of 90,000 becomes 10,000,000 units.
    ReadResult result{true, av_rescale_q(pts, stream->time_base, kHundredNs),
                      frame->pkt_duration > 0
                          ? av_rescale_q(frame->pkt_duration, stream->time_base, kHundredNs)
                          : 0,
                      false};
    // The remembered picture starts out as the container's description, so the first frame reports
    // a change only if it contradicts that. The flag is also set when a fixed output size was
    // chosen; just the output size stays put then.
    if (frame->width != picture_width || frame->height != picture_height ||
        frame->format != picture_format) {
      result.format_changed = true;
      picture_width = frame->width;
      picture_height = frame->height;
      picture_format = frame->format;
      if (follows_source) {
        follow(static_cast<std::uint32_t>(frame->width), static_cast<std::uint32_t>(frame->height));
      }
    }
    return result;
  }

  // Asks the decoder for a frame before each packet, so that a full decoder is emptied before it
  // is fed again.
  std::expected<ReadResult, MediaFailure> read_frame() {
    if (!decoder) return std::unexpected(MediaFailure::call(AVERROR(EINVAL)));
    ArmedDeadline armed(input.interrupt(), kReadDeadlineMs);
    AVFormatContext* context = input.context();
    int sent_without_frame = 0;
    for (;;) {
      // Repeated reads at the end keep giving an empty result until a seek clears the flag in
      // restart_decoding.
      if (decoder_ended) return ReadResult{};
      const int received = avcodec_receive_frame(decoder, frame);
      if (received == 0) {
        // A frame that landed too late was dropped for a new seek, which also flushed the decoder,
        // so the loop starts over with packets from the new position.
        if (auto retried = check_landing(); !retried)
          return std::unexpected(retried.error());
        else if (*retried)
          continue;
        return take_frame();
      }
      // After the flush the decoder only gives frames and then its end.
      if (received == AVERROR_EOF || demux_ended) {
        decoder_ended = true;
        return ReadResult{};
      }
      // Reached when the decoder wants more input, and also after a decoding error, which is
      // passed over by feeding on. A refused packet is still held and must be sent again; reading
      // here would overwrite it and lose its data.
      if (!packet_pending) {
        // Packets may come from FFmpeg's buffers without a blocking read: the cancel flag and
        // the watchdog are asked before each one too.
        if (input.interrupt().should_interrupt()) {
          return std::unexpected(MediaFailure::call(AVERROR_EXIT));
        }
        const int r = av_read_frame(context, packet);
        // Nothing is ready yet. The interrupt check above is what ends this loop if nothing ever
        // comes.
        if (r == AVERROR(EAGAIN)) continue;
        if (r == AVERROR_EOF) {
          // A null packet tells the decoder that no more input follows; it then hands out the
          // frames it was still holding back for reordering.
          avcodec_send_packet(decoder, nullptr);
          demux_ended = true;
          continue;
        }
        if (r < 0) return std::unexpected(MediaFailure::call(r));
        // Some demuxers add streams while reading, and those have not been marked as discarded by
        // open, so the index is still compared. These packets do not count towards the limit.
        if (packet->stream_index != stream->index) {
          av_packet_unref(packet);
          continue;
        }
      }
      const int sent = avcodec_send_packet(decoder, packet);
      packet_pending = sent == AVERROR(EAGAIN);
      if (packet_pending) continue;
      av_packet_unref(packet);
      // A packet the decoder refuses is damaged: it yields no frame and is passed over.
      if (++sent_without_frame >= kMaxPacketsWithoutFrame) {
        return std::unexpected(MediaFailure::call(AVERROR_INVALIDDATA));
      }
    }
  }

  // Turns a failed buffer allocation into an ENOMEM failure. The decoded frame is only read, so
  // the same frame can be copied more than once.
  std::expected<rk::decode::PixelBuffer, MediaFailure> copy_frame() {
    try {
      return convert_frame();
    } catch (const std::bad_alloc&) {
      return std::unexpected(MediaFailure::call(AVERROR(ENOMEM)));
    }
  }

  // Works in the order scale, tone map, turn. Scaling goes to the unturned size: for a 1080x1920
  // output with one quarter turn the converter makes 1920x1080, and the rotation then swaps the
  // sides.
  std::expected<rk::decode::PixelBuffer, MediaFailure> convert_frame() {
    if (!has_frame || out_width == 0 || out_height == 0) {
      return std::unexpected(MediaFailure::call(AVERROR(EINVAL)));
    }
    const FrameSize target = upright(out_width, out_height);  // before the turn
    // A PQ or HLG stream's RGBA comes through 16-bit samples and its tone map.
    const bool tone_mapped = kind == OutputKind::Rgb32 && is_hdr(colour);
    const AVPixelFormat dst_format = tone_mapped ? AV_PIX_FMT_RGBA64LE : output_pixel_format(kind);
    const ConverterKey key{frame->width,
                           frame->height,
                           frame->format,
                           sws_colorspace(colour),
                           colour.full_range,
                           static_cast<int>(target.width),
                           static_cast<int>(target.height),
                           dst_format};
    // The source size or format can change in mid-stream, so the key is compared on each copy. A
    // converter that could not be built stays null and is tried again next time.
    if (!converter || !(key == converter_key)) {
      sws_freeContext(converter);
      converter =
          sws_getContext(key.src_width, key.src_height, static_cast<AVPixelFormat>(key.src_format),
                         key.dst_width, key.dst_height, dst_format,
                         converter_flags(static_cast<AVPixelFormat>(key.src_format), kind), nullptr,
                         nullptr, nullptr);
      converter_key = key;
      if (!converter) return std::unexpected(MediaFailure::call(AVERROR(ENOSYS)));
      // The same matrix goes in for source and destination, so planar output keeps the stream's
      // own. The last three arguments are neutral: brightness 0, and contrast and saturation 1.0
      // in 16.16 fixed point.
      const int* coefficients = sws_getCoefficients(key.colorspace);
      // Planar output keeps the stream's range; RGB is full range.
      sws_setColorspaceDetails(converter, coefficients, key.full_range ? 1 : 0, coefficients,
                               is_planar(kind) ? (key.full_range ? 1 : 0) : 1, 0, 1 << 16, 1 << 16);
    }

    const std::uint64_t bytes = frame_byte_count(kind, out_width, out_height);
    rk::decode::PixelBuffer converted(bytes);
    // RGBA with 16-bit samples takes 8 bytes a pixel, twice the final 4. Without tone mapping this
    // buffer stays empty.
    rk::decode::PixelBuffer deep(tone_mapped ? bytes * 2 : 0);
    const int sample = kind == OutputKind::P010 ? 2 : 1;
    std::uint8_t* planes[4] = {tone_mapped ? deep.data() : converted.data(), nullptr, nullptr,
                               nullptr};
    int pitches[4] = {0, 0, 0, 0};
    if (kind == OutputKind::Rgb32) {
      pitches[0] = static_cast<int>(target.width) * (tone_mapped ? 8 : 4);
    } else {
      // A chroma row has half as many positions but two samples in each, so both planes share one
      // pitch: 3,840 bytes for P010 at a width of 1920. The chroma plane follows the luma without
      // a gap.
      pitches[0] = pitches[1] = static_cast<int>(target.width) * sample;
      planes[1] = converted.data() + std::size_t{target.width} * target.height * sample;
    }
    const int rows =
        sws_scale(converter, frame->data, frame->linesize, 0, frame->height, planes, pitches);
    if (rows <= 0) return std::unexpected(MediaFailure::call(AVERROR(EINVAL)));
    if (tone_mapped) hdr_to_srgb(deep, converted, colour);
    if (quarter_turns == 0) return converted;

    rk::decode::PixelBuffer turned(bytes);
    if (kind == OutputKind::Rgb32) {
      rotate_plane(converted.data(), target.width, target.height, 4, quarter_turns, turned.data());
    } else {
      const std::size_t luma = std::size_t{target.width} * target.height * sample;
      rotate_plane(converted.data(), target.width, target.height, sample, quarter_turns,
                   turned.data());
      // Each U, V pair is moved as one element, 2 bytes for Nv12 and 4 for P010, so the two stay
      // in order. The luma offset holds for both buffers because a turn keeps the area.
      rotate_plane(converted.data() + luma, target.width / 2, target.height / 2, 2 * sample,
                   quarter_turns, turned.data() + luma);
    }
    return turned;
  }

  // A seek lands at a position whose first decodable frame should be at or before the target;
  // containers seeked by a timestamp search (MPEG-TS, MPEG-PS) may land after the key frame, so
  // the decoder's first frame comes late. Then the seek backs off 1, 2 and 4 s, and at last (or
  // at once for a target at the stream's start) goes back to the beginning. True when the frame
  // just decoded was dropped for a new seek.
  std::expected<bool, MediaFailure> check_landing() {
    if (!landing_target) return false;
    const std::int64_t target = *landing_target;
    const std::int64_t pts =
        frame->best_effort_timestamp == AV_NOPTS_VALUE ? last_pts : frame->best_effort_timestamp;
    const std::int64_t time = av_rescale_q(pts, stream->time_base, kHundredNs);
    // Only the first frame after a seek is judged, as the target is cleared here. Once the
    // back-offs are used up even a late frame is accepted, which keeps the retries finite.
    if (time <= target || backoffs >= kMaxBackoffs) {
      landing_target.reset();
      return false;
    }
    const auto start = stream_start();
    ++backoffs;
    if (backoffs == kMaxBackoffs || !start || target <= *start) {
      // Marks the retries as used up also when the jump to the beginning comes early, so the next
      // frame is taken whatever its time.
      backoffs = kMaxBackoffs;
      if (auto sought = seek_to_beginning(start); !sought) return std::unexpected(sought.error());
      return true;
    }
    // Each step is measured from the target and not from the last try: a target of 60 s is retried
    // at 59, 58 and 56 s, never before the stream's start.
    const std::int64_t earlier = target - (std::int64_t{10'000'000} << (backoffs - 1));
    // Calls seek_to and not set_position, which would reset the back-off count and retry without
    // end.
    if (auto sought = seek_to(std::max(earlier, *start)); !sought) {
      return std::unexpected(sought.error());
    }
    return true;
  }

  // Prefers a jump to byte 0, which needs no timestamp search and so cannot land late. Containers
  // that rule out byte seeks, or fail at one, get a seek to the start time, or to 0 if none is
  // known.
  std::expected<void, MediaFailure> seek_to_beginning(std::optional<std::int64_t> start) {
    AVFormatContext* context = input.context();
    if (!(context->iformat->flags & AVFMT_NO_BYTE_SEEK)) {
      ArmedDeadline armed(input.interrupt(), kReadDeadlineMs);
      if (avformat_seek_file(context, -1, 0, 0, 0, AVSEEK_FLAG_BYTE) >= 0) {
        restart_decoding();
        return {};
      }
    }
    return seek_to(start.value_or(0));
  }

  // Drops all that belongs to the old position: frames inside the decoder, a packet waiting to be
  // sent, and the end flags, so reading works again after the end. It leaves landing_target and
  // backoffs alone, since check_landing relies on them across its own seeks. The decoder and
  // packet are null if a seek comes before set_output.
  void restart_decoding() {
    if (decoder) {
      avcodec_flush_buffers(decoder);
      decoder->skip_frame = AVDISCARD_DEFAULT;
    }
    if (packet) av_packet_unref(packet);
    packet_pending = false;
    has_frame = false;
    demux_ended = false;
    decoder_ended = false;
  }

  std::optional<std::int64_t> stream_start() const {
    if (stream->start_time != AV_NOPTS_VALUE) {
      return av_rescale_q(stream->start_time, stream->time_base, kHundredNs);
    }
    // The container's start is in microseconds, not in the stream's time base: 1,400,000 becomes
    // 14,000,000 units.
    const AVFormatContext* context = input.context();
    if (context->start_time != AV_NOPTS_VALUE) {
      return av_rescale_q(context->start_time, AV_TIME_BASE_Q, kHundredNs);
    }
    return std::nullopt;
  }

  // Success means that the demuxer accepted the seek. Whether it landed late shows only at the
  // next read_frame, which is why the target is noted here.
  std::expected<void, MediaFailure> set_position(std::int64_t time) {
    if (auto sought = seek_to(time); !sought) return sought;
    landing_target = time;
    backoffs = 0;
    return {};
  }

  std::expected<void, MediaFailure> seek_to(std::int64_t time) {
    const std::int64_t ts = av_rescale_q(time, kHundredNs, stream->time_base);
    const int r = seek_at_or_before(input, stream->index, ts);
    if (r < 0) {
      if (r == AVERROR(EPERM) || r == AVERROR(ENOSYS)) {
        return std::unexpected(MediaFailure{MediaFailure::Kind::InvalidPosition, r});
      }
      return std::unexpected(MediaFailure::call(r));
    }
    // Reached only after a successful seek; a failed one returns earlier and leaves the decoder
    // and its frame as they were.
    restart_decoding();
    return {};
  }
};

VideoReader::VideoReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here and not in the header because the unique_ptr can delete a State only where that
// type is complete. A moved-from reader has no State, so it may only be destroyed or assigned to.
VideoReader::VideoReader(VideoReader&&) noexcept = default;
VideoReader& VideoReader::operator=(VideoReader&&) noexcept = default;
VideoReader::~VideoReader() = default;

std::expected<VideoReader, MediaFailure> VideoReader::open(const MediaSource& source,
                                                           Options options) {
  auto input = open_demuxer(source, options.cancel);
  if (!input) return std::unexpected(open_failure(input.error()));
  AVFormatContext* context = input->context();
  AVStream* video = nullptr;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    AVStream* stream = context->streams[i];
    // Cover art is stored as a video stream too, and would otherwise be taken for the video if it
    // came first.
    const bool picture = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                         !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC);
    if (picture && !video) {
      video = stream;
    } else {
      // Lets the demuxer drop the packets of all streams but the chosen one.
      stream->discard = AVDISCARD_ALL;
    }
  }
  if (!video) return std::unexpected(MediaFailure::call(AVERROR_STREAM_NOT_FOUND));
  // The stream pointer taken above is used on after this move, so moving an FfInput must leave its
  // format context at the same address.
  auto state = std::make_unique<State>(std::move(*input));
  state->stream = video;
  state->colour = read_stream_colour(
      *video->codecpar, static_cast<std::uint32_t>(std::max(video->codecpar->height, 0)));
  // Turning counterclockwise by n quarters is turning clockwise by 4 - n.
  state->display_turns = display_quarter_turns(video);
  // The remainder keeps an unturned stream at 0 instead of 4; a display turn of 1 gives 3.
  state->quarter_turns = (4 - state->display_turns) % 4;
  state->decode_threads = options.decode_threads;
  state->picture_width = video->codecpar->width;
  state->picture_height = video->codecpar->height;
  state->picture_format = video->codecpar->format;
  // Gives output() a size before set_output is called. Negative sides count as 0, since the cast
  // would make them huge.
  state->follow(static_cast<std::uint32_t>(std::max(video->codecpar->width, 0)),
                static_cast<std::uint32_t>(std::max(video->codecpar->height, 0)));
  return VideoReader(std::move(state));
}

const AVStream* VideoReader::stream() const { return state_->stream; }
const StreamColour& VideoReader::colour() const { return state_->colour; }
FfInput& VideoReader::input() { return state_->input; }
const FfInput& VideoReader::input() const { return state_->input; }
int VideoReader::rotation() const { return state_->display_turns * 90; }

std::optional<std::int64_t> VideoReader::start_time() const { return state_->stream_start(); }

std::expected<OutputFormat, MediaFailure> VideoReader::set_output(OutputKind kind,
                                                                  std::optional<FrameSize> size) {
  State& s = *state_;
  if (auto ready = s.ensure_decoder(); !ready) return std::unexpected(ready.error());
  const int format = s.stream->codecpar->format;
  // A negative format means that the container does not tell it, so the check is left to the
  // converter's creation at the first copy.
  if (format >= 0 && !sws_isSupportedInput(static_cast<AVPixelFormat>(format))) {
    return std::unexpected(MediaFailure::call(AVERROR(ENOSYS)));
  }
  s.kind = kind;
  s.follows_source = !size;
  if (size) {
    s.out_width = size->width;
    s.out_height = size->height;
    if (is_planar(kind)) {
      s.out_width &= ~1u;
      s.out_height &= ~1u;
    }
  } else {
    // This is the last decoded picture's size, or the container's if nothing has been decoded yet.
    const int width = s.picture_width > 0 ? s.picture_width : 0;
    const int height = s.picture_height > 0 ? s.picture_height : 0;
    s.follow(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
  }
  // A zero side passes here because the first decoded frame may still supply the size.
  if (s.out_width > 0 && s.out_height > 0 &&
      av_image_check_size(s.out_width, s.out_height, 0, nullptr) < 0) {
    return std::unexpected(MediaFailure::call(AVERROR(EINVAL)));
  }
  // The next convert_frame builds a new converter for the chosen output.
  sws_freeContext(s.converter);
  s.converter = nullptr;
  return output();
}

OutputFormat VideoReader::output() const {
  const State& s = *state_;
  // Planar kinds report a stride of 0.
  const auto stride = s.kind == OutputKind::Rgb32 ? static_cast<std::int32_t>(s.out_width * 4) : 0;
  return {s.out_width, s.out_height, stride};
}

OutputKind VideoReader::output_kind() const { return state_->kind; }

std::expected<ReadResult, MediaFailure> VideoReader::read_frame() { return state_->read_frame(); }

std::expected<rk::decode::PixelBuffer, MediaFailure> VideoReader::copy_frame() {
  return state_->copy_frame();
}

// Has no effect before set_output has opened the decoder, and the setting is not remembered for
// later.
void VideoReader::skip_unreferenced(bool on) {
  if (state_->decoder) state_->decoder->skip_frame = on ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

std::expected<void, MediaFailure> VideoReader::set_position(std::int64_t time) {
  return state_->set_position(time);
}

std::expected<VideoReader, rk::decode::DecodeError> open_video_reader(
    const MediaSource& source, VideoReader::Options options) {
  // Whatever the failure, cancelling and read errors included, the caller gets a corrupt
  // DecodeError; use VideoReader::open where the kinds must be told apart.
  auto reader = VideoReader::open(source, options);
  if (!reader)
    return std::unexpected(rk::decode::DecodeError::corrupt(missing_codec_hint(reader.error())));
  return std::move(*reader);
}

}  // namespace rk::media
