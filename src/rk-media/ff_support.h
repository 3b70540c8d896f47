#pragma once
// Steps every FFmpeg reader of rk-media takes alike: opening the decoder of a stream, seeking to
// the nearest point at or before a time, and signed time sums that cannot wrap. For rk-media's
// own files (FFmpeg's types).

#include <cstdint>
#include <cstring>
#include <expected>
#include <limits>
#include <type_traits>

#include "rk-media/ff_input.h"
#include "rk-media/ffmpeg.h"

namespace rk::media {

// The stream's decoder, opened with its parameters and time base; the error is FFmpeg's code
// (AVERROR_DECODER_NOT_FOUND without a decoder, EINVAL for one of another media type).
// threads 0 lets FFmpeg choose.
std::expected<AVCodecContext*, int> open_stream_decoder(const AVStream& stream, AVMediaType type,
                                                        int threads = 1);

// avformat_seek_file to the nearest seek point at or before ts (stream -1: AV_TIME_BASE units),
// and to any point around it when there is none; under the input's 10 s watchdog. FFmpeg's code.
int seek_at_or_before(FfInput& input, int stream, std::int64_t ts);

// One of FFmpeg's colour fields (AVColorSpace, AVColorRange, AVColorPrimaries,
// AVColorTransferCharacteristic) as the integer it holds. Decoders copy the stream's code into
// it unchecked, so it may hold a value its enum does not list, which must not be read through
// the enum type.
template <typename Enum>
int colour_code(const Enum& field) {
  static_assert(std::is_enum_v<Enum> && sizeof(Enum) == sizeof(int));
  int code = 0;
  std::memcpy(&code, &field, sizeof code);
  return code;
}

inline std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
  }
  return sum;
}

}  // namespace rk::media
