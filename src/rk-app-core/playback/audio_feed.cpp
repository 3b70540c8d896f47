/*
 * Turns decoded sound into bytes for the output's queue and derives the playback clock from the
 * count of frames written. Samples go from the decoder through `refill` and `append`, which
 * converts their rate if needed, into `pending`; `render_audio` takes them out a frame at a time
 * and `convert_frame` lays each one out for the output. `reset_feed` must run before the first
 * render and after a seek or a change of decoder or output, because the channel slots, the
 * converter and the clock's base are set there.
 */
#include "rk-app-core/playback/audio_feed.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

#include "rk-platform/env.h"

namespace rk::app {

namespace {

// One FFmpeg refill asks for this many frames, 50 ms at 48 kHz.
constexpr std::uint64_t kDecodeBlockFrames = 2400;
// The limit covers one whole render or discard call; the ninth empty read gives up.
constexpr int kMostEmptyReads = 8;

rk::platform::EnvSwitch audio_trace_switch("RK_AUDIO_TRACE");

}  // namespace

bool audio_trace_on() { return audio_trace_switch.is_set() && !audio_trace_switch.equals("0"); }

void audio_trace(const std::string& text) {
  if (audio_trace_on()) std::cerr << "[rk-audio] " << text << "\n";
}

void trace_underrun(std::uint64_t count, std::uint64_t produced, std::uint64_t requested) {
  if (count == 1 || count % 50 == 0) {
    audio_trace(
        fmt::format("underrun #{}: decoder produced {}/{} frames", count, produced, requested));
  }
}

// Index 0 must hold a non-null decoder: it is dereferenced unchecked here and in the functions
// below.
std::uint32_t decoder_rate(const AudioDecoder& decoder) {
  if (auto* ff = std::get_if<0>(&decoder)) return (*ff)->sample_rate();
  return std::get<1>(decoder).sample_rate();
}

std::uint16_t decoder_channels(const AudioDecoder& decoder) {
  if (auto* ff = std::get_if<0>(&decoder)) return (*ff)->out_channels();
  return std::get<1>(decoder).channels();
}

// The fallback reader gives no speaker mask, so the slots are then chosen without one.
std::optional<std::uint64_t> decoder_mask(const AudioDecoder& decoder) {
  if (auto* ff = std::get_if<0>(&decoder)) return (*ff)->out_mask();
  return std::nullopt;
}

bool decoder_is_ffmpeg(const AudioDecoder& decoder) { return decoder.index() == 0; }

std::int64_t decoder_ff_stream(const AudioDecoder& decoder) {
  if (auto* ff = std::get_if<0>(&decoder)) return static_cast<std::int64_t>((*ff)->stream_index());
  return -1;
}

std::int64_t decoder_mf_stream(const AudioDecoder& decoder) {
  if (auto* reader = std::get_if<1>(&decoder)) {
    if (auto stream = reader->audio_stream()) return *stream;
  }
  return -1;
}

// Moves the decoder only. Samples already in a feed's buffer still belong to the old position
// until `reset_feed` drops them.
std::expected<void, std::string> seek_audio_decoder(AudioDecoder& decoder,
                                                    std::chrono::nanoseconds position) {
  if (auto* ff = std::get_if<0>(&decoder)) {
    auto r = (*ff)->seek(position);
    if (!r) return std::unexpected(r.error().message());
    return {};
  }
  auto r = rk::media::seek_fallback_audio(std::get<1>(decoder), position);
  if (!r) return std::unexpected(r.error().text());
  return {};
}

std::expected<void, std::string> reset_feed(AudioFeed& feed, std::chrono::nanoseconds base,
                                            const rk::platform::SinkFormat& sink) {
  feed.pending.clear();
  feed.read_pos = 0;
  feed.frames_written = 0;
  feed.seek_base = base;
  feed.ended = false;
  // At least 1, since with 0 the "less than one frame buffered" tests would never hold and nothing
  // would be decoded.
  feed.source_channels = std::max<std::size_t>(decoder_channels(feed.decoder), 1);
  const auto channels = static_cast<std::uint16_t>(feed.source_channels);
  feed.slots = rk::platform::channel_slots(channels, decoder_mask(feed.decoder), sink.channels);
  feed.converter.reset();
  const std::uint32_t rate = decoder_rate(feed.decoder);
  // A rate of 0 on either side means unknown here, and the samples pass through unconverted.
  if (rate != 0 && sink.rate != 0 && rate != sink.rate) {
    auto converter = rk::media::RateConverter::create(rate, sink.rate, channels);
    if (!converter) return std::unexpected(converter.error());
    feed.converter.emplace(std::move(*converter));
  }
  return {};
}

void convert_frame(std::span<const float> source, std::span<const int> slots,
                   const rk::platform::SinkFormat& sink, std::uint8_t* out) {
  const std::uint32_t width = rk::platform::bytes_per_sample(sink.kind);
  // Zero bytes are silence in all three sample kinds, so slots that no source channel fills stay
  // quiet.
  std::memset(out, 0, std::size_t{sink.channels} * width);
  auto put = [&](int slot, float value) {
    if (slot < 0 || slot >= sink.channels) return;
    std::uint8_t* at = out + static_cast<std::size_t>(slot) * width;
    switch (sink.kind) {
      case rk::platform::SampleKind::F32:
        std::memcpy(at, &value, 4);
        break;
      case rk::platform::SampleKind::I16: {
        // NaN passes through clamp unchanged and has no integer value, so it becomes 0 first. The
        // cast truncates: 0.5 gives 16383.5, stored as 16383.
        const float v = std::clamp(std::isnan(value) ? 0.0f : value, -1.0f, 1.0f) * 32767.0f;
        const auto s = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
        std::memcpy(at, &s, 2);
        break;
      }
      case rk::platform::SampleKind::I32: {
        const double v =
            std::clamp(std::isnan(value) ? 0.0 : double{value}, -1.0, 1.0) * 2'147'483'648.0;
        // 1.0 scales to 2^31, one more than the type holds. The largest float below 1.0 gives
        // exactly 2147483520 and still converts normally.
        const std::int32_t s = v > 2'147'483'520.0 ? 2'147'483'647 : static_cast<std::int32_t>(v);
        std::memcpy(at, &s, 4);
        break;
      }
    }
  };
  if (source.size() == 1) {
    put(0, source[0]);
    if (sink.channels >= 2) put(1, source[0]);
    return;
  }
  for (std::size_t j = 0; j < source.size() && j < slots.size(); ++j) put(slots[j], source[j]);
}

namespace {

enum class Refill { Got, Stop };

void append(AudioFeed& feed, std::vector<float> samples) {
  if (feed.converter) samples = feed.converter->push(samples);
  // Drops the samples already read before adding new ones, so the buffer doesn't grow with playing
  // time.
  feed.pending.erase(feed.pending.begin(),
                     feed.pending.begin() + static_cast<std::ptrdiff_t>(feed.read_pos));
  feed.read_pos = 0;
  feed.pending.insert(feed.pending.end(), samples.begin(), samples.end());
}

// `Got` doesn't promise a full frame, as a block may be empty or the converter may hold samples
// back; callers check the buffer again.
Refill refill(AudioFeed& feed, int& empty_reads) {
  if (feed.ended) return Refill::Stop;
  if (auto* ff = std::get_if<0>(&feed.decoder)) {
    auto block = (*ff)->decode(kDecodeBlockFrames);
    if (!block || block->empty()) {
      feed.ended = true;
      return Refill::Stop;
    }
    append(feed, std::move(*block));
    return Refill::Got;
  }
  auto block = rk::media::read_fallback_audio(std::get<1>(feed.decoder));
  if (!block || std::holds_alternative<rk::media::AudioEnd>(*block)) {
    feed.ended = true;
    return Refill::Stop;
  }
  auto& samples = std::get<std::vector<float>>(*block);
  if (samples.empty()) {
    // Stops without setting `ended`, so the next call tries the reader again.
    return ++empty_reads > kMostEmptyReads ? Refill::Stop : Refill::Got;
  }
  append(feed, std::move(samples));
  return Refill::Got;
}

}  // namespace

// `frames_written` stays as it is, so the clock doesn't move. Nine empty reads also give false,
// with `ended` still unset.
bool discard_one(AudioFeed& feed) {
  int empty_reads = 0;
  while (feed.pending.size() - feed.read_pos < feed.source_channels) {
    if (refill(feed, empty_reads) == Refill::Stop) return false;
  }
  feed.read_pos += feed.source_channels;
  return true;
}

std::expected<void, std::string> render_audio(AudioFeed& feed, rk::platform::AudioOutput& sink,
                                              bool muted) {
  const std::uint32_t padding = sink.queued_frames();
  if (padding >= sink.buffer_frames()) return {};
  const std::uint32_t free = sink.buffer_frames() - padding;
  const auto& format = sink.format();
  const std::size_t frame_bytes =
      std::size_t{format.channels} * rk::platform::bytes_per_sample(format.kind);
  // Starts as silence, which is what remains when muted or when the decoder runs short.
  feed.scratch.assign(free * frame_bytes, 0);
  std::uint32_t produced = 0;
  int empty_reads = 0;
  while (produced < free) {
    bool have = true;
    while (feed.pending.size() - feed.read_pos < feed.source_channels) {
      if (refill(feed, empty_reads) == Refill::Stop) {
        have = false;
        break;
      }
    }
    if (!have) break;
    // Muted sound is still decoded and consumed, so unmuting continues at the right place in the
    // stream.
    if (!muted) {
      convert_frame(std::span(feed.pending).subspan(feed.read_pos, feed.source_channels),
                    feed.slots, format, feed.scratch.data() + produced * frame_bytes);
    }
    feed.read_pos += feed.source_channels;
    ++produced;
  }
  // Silence after the end of the sound is expected and isn't counted as an underrun.
  if (produced < free && !feed.ended) {
    ++feed.underruns;
    trace_underrun(feed.underruns, produced, free);
  }
  if (auto ok = sink.write(feed.scratch); !ok) return ok;
  // Counts the silence too, since it takes time to play, and only once the write has succeeded.
  feed.frames_written += free;
  return {};
}

std::chrono::nanoseconds audio_clock_position(const AudioFeed& feed, std::uint32_t sink_rate,
                                              std::uint32_t unplayed_frames) {
  // More unplayed than written frames would wrap the unsigned difference, so the clock stays at
  // the base. With 48,000 written, 9,600 unplayed and a rate of 48,000, 38,400 frames have played:
  // 0.8 s past the base.
  const std::uint64_t played =
      feed.frames_written > unplayed_frames ? feed.frames_written - unplayed_frames : 0;
  const double seconds = static_cast<double>(played) / static_cast<double>(std::max(sink_rate, 1u));
  return feed.seek_base + std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

std::chrono::nanoseconds audio_clock_position(const AudioFeed& feed,
                                              const rk::platform::AudioOutput& sink) {
  return audio_clock_position(feed, sink.format().rate, sink.unplayed_frames());
}

}  // namespace rk::app
