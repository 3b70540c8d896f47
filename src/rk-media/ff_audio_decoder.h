#pragma once
// A video's sound decoded by FFmpeg into interleaved 32-bit float PCM, in blocks of the size the
// caller asks for: the audio track chosen (the user's, else forced, default, FFmpeg's best, the
// first), more channels than the output takes folded to stereo, and the presentation time kept
// so a seek lands on the frame that holds its target.
//
//   auto sound = FfAudioDecoder::open(source, 65535, std::nullopt);
//   auto block = sound->decode(2'400);   // empty: the end
//   sound->seek(std::chrono::seconds(12));
//
// One thread owns a decoder at a time (it may move between threads). Every call that may block
// in FFmpeg runs under a 10 s watchdog; a cancel flag attached with set_cancel stops it too.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rk-media/media_source.h"

namespace rk::media {

struct AudioError {
  enum class Kind : std::uint8_t { Interrupted, Other };
  Kind kind = Kind::Other;
  std::string text;  // Other only

  static AudioError interrupted() { return {Kind::Interrupted, {}}; }
  static AudioError other(std::string text) { return {Kind::Other, std::move(text)}; }
  // "audio read/seek interrupted (watchdog/cancel)", or the text.
  std::string message() const;
  bool operator==(const AudioError&) const = default;
};

// The channel mask of front left and right, what a downmix delivers.
inline constexpr std::uint64_t kStereoMask = 3;

class FfAudioDecoder {
 public:
  // The track with the given stream index when it is an audio stream, else the automatic
  // choice. max_channels is raised to 2; a stream with more channels is folded to stereo. The
  // error is the opener's text, "no audio track", "audio track has no format" or
  // "FFmpeg audio decoder: {}".
  static std::expected<FfAudioDecoder, std::string> open(const MediaSource& source,
                                                         std::uint16_t max_channels,
                                                         std::optional<std::uint64_t> stream_index);

  FfAudioDecoder(FfAudioDecoder&&) noexcept;
  FfAudioDecoder& operator=(FfAudioDecoder&&) noexcept;
  ~FfAudioDecoder();

  // At most frames x out_channels() values; empty at the end (and until a seek).
  std::expected<std::vector<float>, AudioError> decode(std::uint64_t frames);
  // From the start of the stream; gives the same time back.
  std::expected<std::chrono::nanoseconds, AudioError> seek(std::chrono::nanoseconds time);
  // A flag another thread may set to stop a blocking call (the input's shared cancel).
  void set_cancel(std::shared_ptr<std::atomic<bool>> flag);

  std::uint32_t sample_rate() const;
  std::uint16_t out_channels() const;
  std::optional<std::uint64_t> out_mask() const;
  std::uint64_t stream_index() const;
  // The time of the next sample decode hands out, from the stream's start.
  std::chrono::nanoseconds next_sample_time() const;
  // Packets read since opening or the last seek (for traces: a seek should read only a few).
  std::uint64_t packets_since_seek() const;

  struct State;

 private:
  explicit FfAudioDecoder(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace rk::media
