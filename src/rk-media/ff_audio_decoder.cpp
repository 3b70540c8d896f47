/*
 * Decodes one audio stream with FFmpeg and hands out interleaved float samples in the amounts
 * asked for, at the stream's own rate. open() chooses the stream and settles the output channels.
 * decode() feeds packets and lets handle_frame() append each frame to pending, then serves the
 * caller from the front of that buffer. pending_pts follows the first sample waiting there, and
 * next_sample_time() is computed from it. seek() empties the buffer and leaves seek_target, by
 * which handle_frame() drops frames until one reaches past the target.
 */
#include "rk-media/ff_audio_decoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "rk-media/ff_input.h"
#include "rk-media/ff_samples.h"
#include "rk-media/ff_support.h"
#include "rk-media/media_failure.h"
#include "rk-platform/env.h"

namespace rk::media {

namespace {

// Limit on packets of the chosen stream sent since the last frame within one decode(), so that a
// corrupt stream ends in an error and not in a read of the whole file.
constexpr int kMaxPacketsWithoutFrame = 4'096;

// A double count of time-base units as a signed 64-bit value: NaN 0, too large the largest.
std::int64_t saturating_round(double value) {
  if (std::isnan(value)) return 0;
  // Tested before the conversion, because llround() has no defined result outside the 64-bit
  // range. The bound is 2^63, one more than the largest value, hence >=.
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::llround(value));
}

// What open() needs to know of an audio stream to rank it; the flags are looked up through member
// pointers.
struct Candidate {
  int index;
  bool is_default;
  bool forced;
};

}  // namespace

std::string AudioError::message() const {
  // The text field is ignored here, so a timeout and a cancel read the same.
  if (kind == Kind::Interrupted) return "audio read/seek interrupted (watchdog/cancel)";
  return text;
}

struct FfAudioDecoder::State {
  explicit State(FfInput in) : input(std::move(in)) {}
  // The pointers start null and these calls accept null, so a State that open() gives up halfway
  // is freed correctly too.
  ~State() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
  }

  std::optional<std::uint64_t> out_mask;
  // The zero point of the times given to and by the caller, in stream units. It is set by the
  // first samples handed out or by the first seek, whichever comes first, and then stays.
  std::optional<std::int64_t> first_pts;
  std::optional<std::int64_t> start_time;
  std::optional<std::int64_t> seek_target;
  // Decoded samples already in the output channel count. What one decode() does not take waits
  // here for the next.
  std::vector<float> pending;
  FfInput input;
  int stream_index = 0;
  AVCodecContext* decoder = nullptr;
  AVRational time_base{0, 1};
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::int64_t pending_pts = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t in_channels = 0;
  std::uint16_t out_channels = 0;
  // drained means that the null packet has been sent, finished that the decoder had no frame left
  // after it. Samples may still wait in pending when both are set.
  bool drained = false;
  bool finished = false;
  std::uint64_t packets_read = 0;
  std::vector<float> scratch;  // the channels of a frame before its downmix

  // Stream time-base units of a count of sample frames.
  std::int64_t ticks(std::uint64_t frames) const {
    if (time_base.num <= 0 || time_base.den <= 0 || sample_rate == 0) return 0;
    // With a time base of 1/1000 at 48 kHz, 1,024 frames are 21.33 units, rounded to 21.
    return saturating_round(static_cast<double>(time_base.den) *
                            (static_cast<double>(frames) / sample_rate) / time_base.num);
  }

  std::int64_t base() const { return first_pts ? *first_pts : start_time.value_or(0); }

  std::expected<void, AudioError> handle_frame() {
    // A frame without a timestamp takes the current pending_pts as its time.
    const std::int64_t ts =
        frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : pending_pts;
    // With samples still waiting, pending_pts belongs to the oldest of them and must not move to
    // the new frame.
    if (pending.empty()) pending_pts = ts;
    if (seek_target) {
      // With a target of 500, a frame at 470 that lasts 21 units ends at 491 and is dropped, while
      // one at 480 ends at 501 and is kept. The sum saturates so that an extreme timestamp cannot
      // wrap round and change the outcome.
      if (saturating_add(ts, ticks(static_cast<std::uint64_t>(frame->nb_samples))) <=
          *seek_target) {
        return {};  // wholly before the target
      }
      // The frame holding the target stays whole.
      seek_target.reset();
      pending.clear();
      pending_pts = ts;
    }
    // With equal counts the samples go straight into pending. Otherwise they pass through scratch,
    // since the downmix needs all input channels of a sample at once.
    if (out_channels == in_channels) {
      if (auto converted = ff_samples_to_pcm(*frame, out_channels, pending); !converted) {
        return std::unexpected(
            AudioError::other("unsupported audio sample format: " + converted.error()));
      }
      return {};
    }
    scratch.clear();
    if (auto converted = ff_samples_to_pcm(*frame, in_channels, scratch); !converted) {
      return std::unexpected(
          AudioError::other("unsupported audio sample format: " + converted.error()));
    }
    downmix_to_stereo(scratch, in_channels, pending);
    return {};
  }

  // frames counts samples per channel. Fewer than asked come back only at the end of the stream,
  // and after that the result is empty. If a read fails, the samples gathered so far stay in
  // pending for a later call.
  std::expected<std::vector<float>, AudioError> decode(std::uint64_t frames) {
    ArmedDeadline armed(input.interrupt(), kReadDeadlineMs);
    std::uint64_t want = 0;
    // A request too large to count becomes the largest value, which amounts to reading up to the
    // end.
    if (__builtin_mul_overflow(frames, std::uint64_t{out_channels}, &want)) {
      want = std::numeric_limits<std::uint64_t>::max();
    }
    int sent_since_frame = 0;
    while (pending.size() < want && !finished) {
      const int received = avcodec_receive_frame(decoder, frame);
      if (received == 0) {
        auto handled = handle_frame();
        av_frame_unref(frame);
        if (!handled) return std::unexpected(handled.error());
        sent_since_frame = 0;
        continue;
      }
      if (drained) {
        finished = true;
        break;
      }
      if (sent_since_frame >= kMaxPacketsWithoutFrame) {
        return std::unexpected(
            AudioError::other("audio stream produced no frame (corrupt input?)"));
      }
      // Packets may come from FFmpeg's buffers without any blocking read: the cancel flags and
      // the watchdog are asked before each one too.
      if (input.interrupt().should_interrupt()) return std::unexpected(AudioError::interrupted());
      const int read = av_read_frame(input.context(), packet);
      if (read == 0) {
        // Counts packets of any stream, not just those sent to the decoder.
        ++packets_read;
        if (packet->stream_index == stream_index) {
          avcodec_send_packet(decoder, packet);
          ++sent_since_frame;
        }
        av_packet_unref(packet);
      } else if (read == AVERROR_EOF) {
        // The null packet makes the decoder give out the frames it had held back; the loop goes on
        // to collect them.
        avcodec_send_packet(decoder, nullptr);
        drained = true;
      } else if (read == AVERROR(EAGAIN)) {
        continue;
      } else if (read == AVERROR_EXIT) {
        return std::unexpected(AudioError::interrupted());
      } else {
        return std::unexpected(AudioError::other("FFmpeg audio read: " + ffmpeg_message(read)));
      }
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(pending.size(), want));
    // Has to come before pending_pts moves on below. A call that yields no samples does not set
    // the origin.
    if (n > 0 && !first_pts) first_pts = pending_pts;
    std::vector<float> out(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    // Asking for 1,000 stereo frames wants 2,000 floats. If one frame of 1,024 filled the buffer
    // with 2,048, then 48 floats stay and pending_pts advances by the ticks of 1,000 frames.
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(n));
    pending_pts = saturating_add(pending_pts, ticks(n / std::max<std::uint16_t>(out_channels, 1)));
    return out;
  }

  std::expected<std::chrono::nanoseconds, AudioError> seek(std::chrono::nanoseconds time) {
    const std::int64_t from = base();
    // Settled before the jump. Otherwise the first samples decoded after it would set first_pts,
    // and the place sought would become time zero.
    if (!first_pts) first_pts = from;
    const double seconds = static_cast<double>(time.count()) / 1e9;
    std::int64_t target = from;
    if (time_base.num > 0 && time_base.den > 0) {
      // With a time base of 1/1000 and an origin of 200, a time of 1.5 s gives 200 + 1,500 =
      // 1,700. An unusable time base leaves the target at the origin.
      target = saturating_add(from, saturating_round(time_base.den * seconds / time_base.num));
    }
    // The seek itself is asked in FFmpeg's time base: the target rescaled from the stream's,
    // so a stream whose times start late is sought where asked.
    const std::int64_t ts = av_rescale_q(target, time_base, AV_TIME_BASE_Q);
    const int r = seek_at_or_before(input, -1, ts);
    if (r < 0) {
      if (r == AVERROR_EXIT) return std::unexpected(AudioError::interrupted());
      return std::unexpected(AudioError::other("audio seek failed: " + ffmpeg_message(r)));
    }
    // After the end the decoder is in draining mode and takes packets again only once it is
    // flushed, so this belongs with clearing drained and finished.
    avcodec_flush_buffers(decoder);
    drained = false;
    finished = false;
    pending.clear();
    seek_target = target;
    packets_read = 0;
    // This is the time asked for, although the samples begin with the start of the frame that
    // holds it.
    return time;
  }
};

FfAudioDecoder::FfAudioDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
FfAudioDecoder::FfAudioDecoder(FfAudioDecoder&&) noexcept = default;
FfAudioDecoder& FfAudioDecoder::operator=(FfAudioDecoder&&) noexcept = default;
FfAudioDecoder::~FfAudioDecoder() = default;

std::expected<FfAudioDecoder, std::string> FfAudioDecoder::open(
    const MediaSource& source, std::uint16_t max_channels,
    std::optional<std::uint64_t> stream_index) {
  auto input = open_ff_input(source);
  if (!input) return std::unexpected(input.error());
  AVFormatContext* context = input->context();

  int chosen = -1;
  const char* reason = nullptr;
  // An index out of range or of a stream that is not audio is no error; the choice then falls to
  // the automatic order below.
  if (stream_index && *stream_index < context->nb_streams &&
      context->streams[*stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
    chosen = static_cast<int>(*stream_index);
    reason = "user selection";
  } else {
    std::vector<Candidate> audio;
    for (unsigned i = 0; i < context->nb_streams; ++i) {
      const AVStream* stream = context->streams[i];
      if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
      audio.push_back({stream->index, (stream->disposition & AV_DISPOSITION_DEFAULT) != 0,
                       (stream->disposition & AV_DISPOSITION_FORCED) != 0});
    }
    const int best = av_find_best_stream(context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const auto first_with = [&](bool Candidate::*flag) {
      for (const Candidate& c : audio) {
        if (c.*flag) return c.index;
      }
      return -1;
    };
    // The order of preference is forced, default, FFmpeg's own best match, then the first audio
    // stream. Among several with the same flag the lowest index wins.
    if (const int forced = first_with(&Candidate::forced); forced >= 0) {
      chosen = forced;
      reason = "forced disposition";
    } else if (const int by_default = first_with(&Candidate::is_default); by_default >= 0) {
      chosen = by_default;
      reason = "default disposition";
    } else if (best >= 0) {
      chosen = best;
      reason = "best heuristic";
    } else if (!audio.empty()) {
      chosen = audio.front().index;
      reason = "first audio track";
    } else {
      return std::unexpected("no audio track");
    }
  }
  if (rk::platform::env_value("RK_VIDEO_DIAG")) {
    std::fputs(fmt::format("[rk-video] audio track: stream #{} ({})\n", chosen, reason).c_str(),
               stderr);
  }
  if (chosen < 0 || static_cast<unsigned>(chosen) >= context->nb_streams) {
    return std::unexpected("selected audio stream vanished");
  }
  AVStream* stream = context->streams[chosen];
  const AVCodecParameters* par = stream->codecpar;
  const auto in_channels =
      static_cast<std::uint16_t>(std::clamp(par->ch_layout.nb_channels, 0, 65535));
  const auto sample_rate = static_cast<std::uint32_t>(std::max(par->sample_rate, 0));
  // ticks() divides by the rate and decode() multiplies by the channels, so neither may be zero
  // from here on.
  if (sample_rate == 0 || in_channels == 0) return std::unexpected("audio track has no format");

  auto state = std::make_unique<State>(std::move(*input));
  state->stream_index = chosen;
  state->time_base = stream->time_base;
  // A start that is not known stays empty, so base() falls back to 0 and not to the marker value.
  if (stream->start_time != AV_NOPTS_VALUE) state->start_time = stream->start_time;
  state->sample_rate = sample_rate;
  state->in_channels = in_channels;
  for (unsigned i = 0; i < context->nb_streams; ++i) {
    if (static_cast<int>(i) != chosen) context->streams[i]->discard = AVDISCARD_ALL;
  }

  auto decoder = open_stream_decoder(*stream, AVMEDIA_TYPE_AUDIO);
  if (!decoder) return std::unexpected("FFmpeg audio decoder: " + ffmpeg_message(decoder.error()));
  state->decoder = *decoder;
  state->packet = av_packet_alloc();
  state->frame = av_frame_alloc();
  if (!state->packet || !state->frame) {
    return std::unexpected("FFmpeg audio decoder: " + ffmpeg_message(AVERROR(ENOMEM)));
  }

  // The limit is at least 2, so mono and stereo pass unchanged even when max_channels is 1. With a
  // limit of 6, a stream of 8 channels is mixed down to 2, while one of 6 keeps all its channels.
  const std::uint16_t limit = std::max<std::uint16_t>(max_channels, 2);
  if (in_channels > limit) {
    state->out_channels = 2;
    state->out_mask = kStereoMask;
  } else {
    state->out_channels = in_channels;
    // The union holds a mask only for layouts in native order; for the others out_mask stays
    // empty.
    if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE) state->out_mask = par->ch_layout.u.mask;
  }
  return FfAudioDecoder(std::move(state));
}

std::expected<std::vector<float>, AudioError> FfAudioDecoder::decode(std::uint64_t frames) {
  return state_->decode(frames);
}

std::expected<std::chrono::nanoseconds, AudioError> FfAudioDecoder::seek(
    std::chrono::nanoseconds time) {
  return state_->seek(time);
}

void FfAudioDecoder::set_cancel(std::shared_ptr<std::atomic<bool>> flag) {
  state_->input.interrupt().set_shared_cancel(std::move(flag));
}

std::uint32_t FfAudioDecoder::sample_rate() const { return state_->sample_rate; }
std::uint16_t FfAudioDecoder::out_channels() const { return state_->out_channels; }
std::optional<std::uint64_t> FfAudioDecoder::out_mask() const { return state_->out_mask; }
std::uint64_t FfAudioDecoder::stream_index() const {
  return static_cast<std::uint64_t>(state_->stream_index);
}

std::uint64_t FfAudioDecoder::packets_since_seek() const { return state_->packets_read; }

std::chrono::nanoseconds FfAudioDecoder::next_sample_time() const {
  const State& s = *state_;
  // A pending_pts of 1,700 with an origin of 200 gives 1,500 units, which in a time base of 1/1000
  // is 1.5 s.
  const std::int64_t since = s.pending_pts - s.base();
  return std::chrono::nanoseconds(av_rescale_q(since, s.time_base, {1, 1'000'000'000}));
}

}  // namespace rk::media
