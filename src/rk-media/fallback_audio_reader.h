#pragma once
// The second road to a video's sound, for when the FFmpeg audio decoder (ff_audio_decoder.h)
// cannot open it: the stand-in for the platform's own audio reader, on FFmpeg again but the
// platform reader's way. The chosen stream is decoded and converted by libswresample into
// 32-bit float PCM at the output's own rate, whatever its sample format, with at most 8
// channels.
//
//   auto sound = open_fallback_audio(source, 48'000, std::nullopt);
//   auto block = read_fallback_audio(*sound);   // samples, or the end
//
// Its errors are DecodeError Corrupt with the texts below. One thread uses a reader at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "rk-decode/decode_error.h"
#include "rk-media/media_source.h"

namespace rk::media {

struct AudioEnd {};

class FallbackAudioReader {
 public:
  FallbackAudioReader(FallbackAudioReader&&) noexcept;
  FallbackAudioReader& operator=(FallbackAudioReader&&) noexcept;
  ~FallbackAudioReader();

  std::optional<std::uint32_t> audio_stream() const;  // the stream index, when known
  std::uint32_t sample_rate() const;                  // of the samples handed out
  std::uint16_t channels() const;                     // 1 to 8
  std::uint32_t audio_ordinal() const;                // among the file's audio streams

  struct State;

 private:
  friend struct FallbackAudioOpener;
  friend std::expected<std::variant<std::vector<float>, AudioEnd>, rk::decode::DecodeError>
  read_fallback_audio(FallbackAudioReader& reader);
  friend std::expected<void, rk::decode::DecodeError> seek_fallback_audio(
      FallbackAudioReader& reader, std::chrono::nanoseconds time);
  explicit FallbackAudioReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The n-th audio stream (none: the first). "this video has no audio track {n} (found {count})"
// when there are fewer; "this video has no audio stream" for a file without one.
std::expected<FallbackAudioReader, rk::decode::DecodeError> open_fallback_audio(
    const MediaSource& source, std::uint32_t sample_rate, std::optional<std::uint32_t> ordinal);

// The stream of that index: "this video has no stream {}", "stream {} is not an audio stream".
std::expected<FallbackAudioReader, rk::decode::DecodeError> open_fallback_audio_stream(
    const MediaSource& source, std::uint32_t sample_rate, std::uint32_t stream_index);

// The next block (possibly empty), or the end, which stays until a seek.
std::expected<std::variant<std::vector<float>, AudioEnd>, rk::decode::DecodeError>
read_fallback_audio(FallbackAudioReader& reader);

// From the start of the stream; clears the end.
std::expected<void, rk::decode::DecodeError> seek_fallback_audio(FallbackAudioReader& reader,
                                                                 std::chrono::nanoseconds time);

}  // namespace rk::media
