/*
 * Decodes one audio stream of a media source with FFmpeg and hands it out as blocks of interleaved
 * 32-bit floats, resampled to the rate the caller asked for. Both open functions choose a stream,
 * after which configure() opens its decoder and, if the format is already known, the resampler.
 * read() loops: it receives a frame, or else feeds one more packet, and after the last packet it
 * drains first the decoder and then the resampler. seek() resets the decoder, the resampler and
 * the end flags together and leaves drop_before, by which take_frame() skips frames that end
 * before the target.
 */
#include "rk-media/fallback_audio_reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "rk-media/ff_input.h"
#include "rk-media/ff_support.h"
#include "rk-media/media_failure.h"
#include "rk-media/media_runtime.h"

namespace rk::media {

namespace {

using rk::decode::DecodeError;

// Limit on packets of the chosen stream sent within one read() without a frame coming back. Past
// it the read fails instead of running through a whole corrupt file.
constexpr int kMaxPacketsWithoutFrame = 4'096;
constexpr std::uint16_t kMaxChannels = 8;

DecodeError failed(std::string text) { return DecodeError::corrupt(std::move(text)); }
DecodeError call_failed(int code) { return failed(ffmpeg_error_text(code)); }
// For failures that come from the stream's format. call_failed() passes on the bare FFmpeg text
// for the others, such as lack of memory or a failed read.
DecodeError not_decodable(int code) {
  return failed("audio format not decodable: " + ffmpeg_error_text(code));
}

// Positions in the result are the audio ordinals, values are the container's stream indices. A
// file with video, sound, video, sound gives {1, 3}, so ordinal 1 is stream 3.
std::vector<int> audio_streams(const AVFormatContext* context) {
  std::vector<int> streams;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      streams.push_back(static_cast<int>(i));
    }
  }
  return streams;
}

}  // namespace

struct FallbackAudioReader::State {
  explicit State(FfInput in) : input(std::move(in)) {}
  // Each of these calls accepts null or an empty layout, which matters when configure() stops
  // halfway. The body runs before the members are destroyed, so the decoder goes before the input.
  ~State() {
    swr_free(&resampler);
    av_channel_layout_uninit(&resampler_layout);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
  }

  FfInput input;
  std::optional<std::uint32_t> audio_stream;
  int stream = -1;  // the stream read; -1: none
  // The output rate asked for by the caller, not the stream's own.
  std::uint32_t sample_rate = 0;
  // Set once by configure() from the container's parameters. A later frame with another channel
  // count is converted to this one, so the interleaving of the blocks does not change under the
  // caller.
  std::uint16_t channels = 2;
  std::uint32_t audio_ordinal = 0;
  // The end has three stages: demux_ended when the packets have run out, flushed when the
  // resampler is empty, end_of_stream when AudioEnd has been returned. seek() clears all three.
  bool end_of_stream = false;

  AVCodecContext* decoder = nullptr;
  SwrContext* resampler = nullptr;
  // What the resampler was set up for.
  int resampler_format = -1;
  int resampler_rate = 0;
  AVChannelLayout resampler_layout{};
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  bool demux_ended = false;
  bool flushed = false;
  std::optional<std::int64_t> drop_before;  // after a seek, in the stream's time base

  // Needs a valid stream index, so configure() checks the range before its first use.
  const AVStream& av_stream() const { return *input.context()->streams[stream]; }

  // The resampler_* fields are written only on success. On failure the resampler is left null, so
  // take_frame() tries the setup again with the next frame.
  std::expected<void, DecodeError> set_up_resampler(const AVChannelLayout& in_layout, int in_format,
                                                    int in_rate) {
    swr_free(&resampler);
    AVChannelLayout source{};
    const int count = std::max(in_layout.nb_channels, 1);
    if (in_layout.order == AV_CHANNEL_ORDER_UNSPEC || in_layout.nb_channels <= 0) {
      av_channel_layout_default(&source, count);  // beyond 8 still without names
    } else {
      av_channel_layout_copy(&source, &in_layout);
    }
    AVChannelLayout target{};
    av_channel_layout_default(&target, channels);
    int r = make_resampler(source, target, in_format, in_rate, false);
    if (r < 0 && source.nb_channels != target.nb_channels) {
      // Layouts the resampler cannot fold by their names (unnamed or unusual positions): the
      // first channels go straight through and the rest are left out.
      r = make_resampler(source, target, in_format, in_rate, true);
    }
    av_channel_layout_uninit(&source);
    av_channel_layout_uninit(&target);
    if (r < 0) {
      swr_free(&resampler);
      return std::unexpected(not_decodable(r));
    }
    av_channel_layout_uninit(&resampler_layout);
    // The layout is kept as it was given, not as the default put in its place above. take_frame()
    // compares it with that of each frame, and an unnamed layout does not equal a named one, so
    // the resampler would be rebuilt every time.
    av_channel_layout_copy(&resampler_layout, &in_layout);
    resampler_format = in_format;
    resampler_rate = in_rate;
    return {};
  }

  // Returns an FFmpeg code and leaves freeing after a failure to the caller. A matrix has to be
  // set between the allocation and swr_init().
  int make_resampler(AVChannelLayout& source, AVChannelLayout& target, int in_format, int in_rate,
                     bool straight) {
    swr_free(&resampler);
    int r =
        swr_alloc_set_opts2(&resampler, &target, AV_SAMPLE_FMT_FLT, static_cast<int>(sample_rate),
                            &source, static_cast<AVSampleFormat>(in_format), in_rate, 0, nullptr);
    if (r >= 0 && straight) {
      const int in = source.nb_channels;
      const int out = target.nb_channels;
      // One row per output channel with one weight per input. For 10 channels in and 8 out there
      // are 80 entries, and output 3 gets its 1.0 at 3 * 10 + 3 = 33, while inputs 8 and 9 appear
      // in no row. With more outputs than inputs, the surplus outputs are silent.
      std::vector<double> matrix(static_cast<std::size_t>(in) * out, 0.0);
      for (int c = 0; c < std::min(in, out); ++c)
        matrix[static_cast<std::size_t>(c) * in + c] = 1.0;
      r = swr_set_matrix(resampler, matrix.data(), in);
    }
    if (r >= 0) r = swr_init(resampler);
    return r;
  }

  // Runs once, after stream is set and before the first read() or seek(), which both use the
  // decoder without testing it.
  std::expected<void, DecodeError> configure() {
    AVFormatContext* context = input.context();
    if (stream < 0 || static_cast<unsigned>(stream) >= context->nb_streams) {
      return std::unexpected(failed("this video has no audio stream"));
    }
    // Lets the demuxer leave out the packets of the other streams, such as the video, which read()
    // would only throw away.
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      if (static_cast<int>(i) != stream) context->streams[i]->discard = AVDISCARD_ALL;
    }
    const AVCodecParameters* par = av_stream().codecpar;
    // Clamped before the narrowing cast: a count of 0 becomes 1, and 10 becomes 8.
    channels =
        static_cast<std::uint16_t>(std::clamp<int>(par->ch_layout.nb_channels, 1, kMaxChannels));
    auto opened = open_stream_decoder(av_stream(), AVMEDIA_TYPE_AUDIO);
    if (!opened) {
      // Lack of memory says nothing about the format, so it keeps the plain FFmpeg text.
      if (opened.error() == AVERROR(ENOMEM)) return std::unexpected(call_failed(opened.error()));
      return std::unexpected(not_decodable(opened.error()));
    }
    decoder = *opened;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame) return std::unexpected(call_failed(AVERROR(ENOMEM)));
    // Decoders that name their sample format only with the first frame set up there.
    if (decoder->sample_fmt != AV_SAMPLE_FMT_NONE && decoder->sample_rate > 0) {
      return set_up_resampler(decoder->ch_layout, decoder->sample_fmt, decoder->sample_rate);
    }
    return {};
  }

  // The sample counts here are per channel. Null data with 0 samples draws out what the resampler
  // still holds.
  std::expected<std::vector<float>, DecodeError> convert(const std::uint8_t** data, int samples) {
    // An upper bound that includes samples buffered in the resampler, so the vector is made large
    // enough first and cut to the real count afterwards. 1,024 samples from 44.1 to 48 kHz make
    // about 1,115 per channel.
    const int room = swr_get_out_samples(resampler, samples);
    if (room < 0) return std::unexpected(call_failed(room));
    std::vector<float> out(static_cast<std::size_t>(room) * channels);
    // Packed float output has a single plane, so one pointer serves all channels.
    std::uint8_t* target = reinterpret_cast<std::uint8_t*>(out.data());
    const int made = swr_convert(resampler, &target, room, data, samples);
    if (made < 0) return std::unexpected(call_failed(made));
    out.resize(static_cast<std::size_t>(made) * channels);
    return out;
  }

  // Works on the frame read() has just received. An empty block means that the frame lay wholly
  // before a seek target, not that the stream has ended.
  std::expected<std::vector<float>, DecodeError> take_frame() {
    if (drop_before) {
      // The time just after the frame's last sample. In a time base of 1/1000, a frame at 480 with
      // 1,024 samples at 48 kHz ends at 480 + 21 = 501, so for a target of 500 it is kept, and
      // kept whole. A frame without a timestamp cannot be placed and counts as past the target.
      const std::int64_t end =
          frame->best_effort_timestamp == AV_NOPTS_VALUE
              ? std::numeric_limits<std::int64_t>::max()
              : frame->best_effort_timestamp +
                    av_rescale_q(frame->nb_samples, {1, frame->sample_rate}, av_stream().time_base);
      if (end <= *drop_before) return std::vector<float>{};
      // Cleared by the first frame kept, so later frames pass whatever their timestamps say.
      drop_before.reset();
    }
    // Also taken by the first frame when configure() did not yet know the format, and again when
    // the format, rate or layout changes within the stream.
    if (!resampler || frame->format != resampler_format || frame->sample_rate != resampler_rate ||
        av_channel_layout_compare(&frame->ch_layout, &resampler_layout) != 0) {
      if (frame->sample_rate <= 0) return std::unexpected(not_decodable(AVERROR_INVALIDDATA));
      if (auto ready = set_up_resampler(frame->ch_layout, frame->format, frame->sample_rate);
          !ready) {
        return std::unexpected(ready.error());
      }
    }
    // Planar sound with more than 8 channels does not fit in the frame's data array; extended_data
    // has the pointers to all planes.
    return convert(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
  }

  std::expected<std::variant<std::vector<float>, AudioEnd>, DecodeError> read() {
    if (end_of_stream) return AudioEnd{};
    // Lives until the call returns, so one deadline spans all the packets the loop reads.
    ArmedDeadline armed(input.interrupt(), kReadDeadlineMs);
    int sent_since_frame = 0;
    for (;;) {
      // Asked before a packet is fed, since one packet can yield several frames and those left
      // over from the last call come first.
      const int received = avcodec_receive_frame(decoder, frame);
      if (received == 0) {
        auto block = take_frame();
        // Done before the result is looked at, so the error path releases the frame's buffers too.
        av_frame_unref(frame);
        if (!block) return std::unexpected(block.error());
        return std::move(*block);
      }
      if (demux_ended) {
        // What the resampler still holds comes out before the end, over as many calls as it
        // takes.
        if (!flushed && resampler) {
          auto rest = convert(nullptr, 0);
          if (!rest) return std::unexpected(rest.error());
          if (!rest->empty()) return std::move(*rest);
          flushed = true;
        }
        end_of_stream = true;
        return AudioEnd{};
      }
      if (sent_since_frame >= kMaxPacketsWithoutFrame) {
        return std::unexpected(call_failed(AVERROR_INVALIDDATA));
      }
      if (input.interrupt().should_interrupt()) return std::unexpected(call_failed(AVERROR_EXIT));
      const int r = av_read_frame(input.context(), packet);
      // Nothing to read yet. The next turn passes the interrupt check again, which is what ends a
      // long wait.
      if (r == AVERROR(EAGAIN)) continue;
      if (r == AVERROR_EOF) {
        // The null packet puts the decoder into draining mode, and the following turns receive the
        // frames it had held back.
        avcodec_send_packet(decoder, nullptr);
        demux_ended = true;
        continue;
      }
      if (r < 0) return std::unexpected(call_failed(r));
      // Packets of other streams may still arrive, and they do not count towards the limit.
      if (packet->stream_index == stream) {
        avcodec_send_packet(decoder, packet);
        ++sent_since_frame;
      }
      av_packet_unref(packet);
    }
  }

  std::expected<void, DecodeError> seek(std::chrono::nanoseconds time) {
    const AVStream& s = av_stream();
    const std::int64_t start = s.start_time != AV_NOPTS_VALUE ? s.start_time : 0;
    // Time counts from the stream's own start, and a negative time is taken as 0. With a time base
    // of 1/1000 and a start of 200, half a second gives target 700, which is 700,000 in
    // AV_TIME_BASE units below.
    const std::int64_t target = start + av_rescale_q(std::max<std::int64_t>(time.count(), 0),
                                                     {1, 1'000'000'000}, s.time_base);
    const std::int64_t ts = av_rescale_q(target, s.time_base, AV_TIME_BASE_Q);
    const int r = seek_at_or_before(input, -1, ts);
    if (r < 0) return std::unexpected(call_failed(r));
    // Removes frames from the old position and also ends draining mode, in which the decoder would
    // accept no further packets.
    avcodec_flush_buffers(decoder);
    // Closing and initialising again drops the samples buffered from before the seek but keeps the
    // options, so the resampler_* fields still describe it.
    if (resampler) {
      swr_close(resampler);
      if (const int again = swr_init(resampler); again < 0)
        return std::unexpected(call_failed(again));
    }
    end_of_stream = false;
    demux_ended = false;
    flushed = false;
    drop_before = target;
    return {};
  }
};

// A friend of the reader, so it can reach the private constructor. The open functions call
// input_of(), set the stream fields and then call finish().
struct FallbackAudioOpener {
  static std::expected<FallbackAudioReader, DecodeError> finish(
      std::unique_ptr<FallbackAudioReader::State> state) {
    if (auto configured = state->configure(); !configured) {
      return std::unexpected(configured.error());
    }
    return FallbackAudioReader(std::move(state));
  }

  static std::expected<std::unique_ptr<FallbackAudioReader::State>, DecodeError> input_of(
      const MediaSource& source, std::uint32_t sample_rate) {
    auto input = open_demuxer(source, nullptr);
    if (!input) return std::unexpected(call_failed(input.error().code));
    auto state = std::make_unique<FallbackAudioReader::State>(std::move(*input));
    state->sample_rate = sample_rate;
    return state;
  }
};

FallbackAudioReader::FallbackAudioReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete State to
// delete it.
FallbackAudioReader::FallbackAudioReader(FallbackAudioReader&&) noexcept = default;
FallbackAudioReader& FallbackAudioReader::operator=(FallbackAudioReader&&) noexcept = default;
FallbackAudioReader::~FallbackAudioReader() = default;

std::optional<std::uint32_t> FallbackAudioReader::audio_stream() const {
  return state_->audio_stream;
}
std::uint32_t FallbackAudioReader::sample_rate() const { return state_->sample_rate; }
std::uint16_t FallbackAudioReader::channels() const { return state_->channels; }
std::uint32_t FallbackAudioReader::audio_ordinal() const { return state_->audio_ordinal; }

std::expected<FallbackAudioReader, DecodeError> open_fallback_audio(
    const MediaSource& source, std::uint32_t sample_rate, std::optional<std::uint32_t> ordinal) {
  media_startup_once();
  auto state = FallbackAudioOpener::input_of(source, sample_rate);
  if (!state) return std::unexpected(state.error());
  const std::vector<int> audio = audio_streams((*state)->input.context());
  const std::uint32_t n = ordinal.value_or(0);
  // Ordinal 0 and no ordinal are treated alike: in a file without sound the stream stays -1 and
  // configure() reports it. A higher ordinal is refused here, with the count found.
  if (n > 0) {
    if (n >= audio.size()) {
      return std::unexpected(
          failed(fmt::format("this video has no audio track {} (found {})", n, audio.size())));
    }
    (*state)->stream = audio[n];
    (*state)->audio_stream = static_cast<std::uint32_t>(audio[n]);
  } else if (!audio.empty()) {
    (*state)->stream = audio.front();
    (*state)->audio_stream = static_cast<std::uint32_t>(audio.front());
  }
  (*state)->audio_ordinal = n;
  return FallbackAudioOpener::finish(std::move(*state));
}

std::expected<FallbackAudioReader, DecodeError> open_fallback_audio_stream(
    const MediaSource& source, std::uint32_t sample_rate, std::uint32_t stream_index) {
  media_startup_once();
  auto state = FallbackAudioOpener::input_of(source, sample_rate);
  if (!state) return std::unexpected(state.error());
  const AVFormatContext* context = (*state)->input.context();
  if (stream_index >= context->nb_streams) {
    return std::unexpected(failed(fmt::format("this video has no stream {}", stream_index)));
  }
  if (context->streams[stream_index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
    return std::unexpected(failed(fmt::format("stream {} is not an audio stream", stream_index)));
  }
  // The ordinal is the number of audio streams in front of this one: with sound at {1, 3}, index 3
  // has ordinal 1.
  const std::vector<int> audio = audio_streams(context);
  (*state)->audio_ordinal =
      static_cast<std::uint32_t>(std::count_if(audio.begin(), audio.end(), [&](int index) {
        return index < static_cast<int>(stream_index);
      }));
  (*state)->stream = static_cast<int>(stream_index);
  (*state)->audio_stream = stream_index;
  return FallbackAudioOpener::finish(std::move(*state));
}

std::expected<std::variant<std::vector<float>, AudioEnd>, DecodeError> read_fallback_audio(
    FallbackAudioReader& reader) {
  return reader.state_->read();
}

std::expected<void, DecodeError> seek_fallback_audio(FallbackAudioReader& reader,
                                                     std::chrono::nanoseconds time) {
  return reader.state_->seek(time);
}

}  // namespace rk::media
