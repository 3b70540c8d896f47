#pragma once
// The sound thread's decoder with its sample buffer and clock counters, and the one render step
// that moves decoded sound into the output's queue. The output is kept at most 200 ms ahead; the
// clock is the stream position of the first frame since the last seek plus the frames written
// less those still queued. When the output plays at another rate than the decoder delivers, the
// sound is converted to the output's rate first (never played too fast or too slow).
//
// Everything here runs on the sound thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "rk-media/fallback_audio_reader.h"
#include "rk-media/ff_audio_decoder.h"
#include "rk-media/rate_converter.h"
#include "rk-platform/audio_output.h"

namespace rk::app {

// The FFmpeg decoder first; the fallback reader when FFmpeg cannot open the sound.
using AudioDecoder =
    std::variant<std::unique_ptr<rk::media::FfAudioDecoder>, rk::media::FallbackAudioReader>;

std::uint32_t decoder_rate(const AudioDecoder& decoder);
std::uint16_t decoder_channels(const AudioDecoder& decoder);
std::optional<std::uint64_t> decoder_mask(const AudioDecoder& decoder);
bool decoder_is_ffmpeg(const AudioDecoder& decoder);
std::int64_t decoder_ff_stream(const AudioDecoder& decoder);
std::int64_t decoder_mf_stream(const AudioDecoder& decoder);
// From the start of the stream. The error is the decoder's text.
std::expected<void, std::string> seek_audio_decoder(AudioDecoder& decoder,
                                                    std::chrono::nanoseconds position);

struct AudioFeed {
  explicit AudioFeed(AudioDecoder d) : decoder(std::move(d)) {}

  std::vector<float> pending;  // interleaved, source_channels a frame; at the output's rate
  AudioDecoder decoder;
  std::chrono::nanoseconds seek_base{0};
  std::size_t source_channels = 1;
  std::size_t read_pos = 0;
  std::uint64_t frames_written = 0;  // since seek_base, silence included
  std::uint64_t underruns = 0;       // never reset
  bool ended = false;
  std::optional<rk::media::RateConverter> converter;  // when the output's rate differs
  std::vector<int> slots;                             // output slot of each source channel
  std::vector<std::uint8_t> scratch;                  // one step's bytes, reused
};

// Empties the buffer and counts from `base` again, for the decoder and output in use (channel
// slots and rate conversion set up anew). Error: the converter's text.
std::expected<void, std::string> reset_feed(AudioFeed& feed, std::chrono::nanoseconds base,
                                            const rk::platform::SinkFormat& sink);

// One render step: fills the output's free queue space. Decoder errors and the end make the
// rest silence; an output error comes back.
std::expected<void, std::string> render_audio(AudioFeed& feed, rk::platform::AudioOutput& sink,
                                              bool muted);

// Takes one frame of sound from the feed without writing it; false at the end of the sound.
bool discard_one(AudioFeed& feed);

// seek_base + (frames written - frames not yet played) / rate.
std::chrono::nanoseconds audio_clock_position(const AudioFeed& feed, std::uint32_t sink_rate,
                                              std::uint32_t unplayed_frames);
// The position of the sound the output has played: what still waits in its queue and in the
// device's buffer has not been heard yet.
std::chrono::nanoseconds audio_clock_position(const AudioFeed& feed,
                                              const rk::platform::AudioOutput& sink);

// One frame of source samples into one output frame: each source channel to its slot, a mono
// source to the first two outputs, the others silent; float as it is, integers clamped.
void convert_frame(std::span<const float> source, std::span<const int> slots,
                   const rk::platform::SinkFormat& sink, std::uint8_t* out);

// "[rk-audio] underrun #{}: decoder produced {}/{} frames" on the first and every 50th.
void trace_underrun(std::uint64_t count, std::uint64_t produced, std::uint64_t requested);
// Traces on under RK_AUDIO_TRACE (set, and not "0"); read once.
bool audio_trace_on();
void audio_trace(const std::string& text);

}  // namespace rk::app
