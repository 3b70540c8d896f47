/*
 * Turns decoded FFmpeg frames into interleaved floats and folds interleaved floats down to stereo.
 * ff_samples_to_pcm picks an instantiation of convert by the frame's format; convert walks time
 * first and channel second and has sample_value scale each stored sample. A format without a case
 * becomes an error text through sample_format_text before anything is appended. Both conversions
 * append to the caller's vector, leave its earlier contents alone and keep no state between calls.
 */
#include "rk-media/ff_samples.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rk-media/ffmpeg.h"

namespace rk::media {

namespace {

// Copies the sample out with memcpy, so the pointer needs no alignment. Integers are divided by
// their negative full scale: for 16 bits -32768 gives -1.0 and 32767 about 0.99997.
template <class Sample>
float sample_value(const std::uint8_t* at) {
  Sample value;
  std::memcpy(&value, at, sizeof value);
  if constexpr (std::is_same_v<Sample, std::uint8_t>) {
    // Unsigned samples rest at 128: 0 gives -1.0, 128 gives 0.0 and 255 gives 0.9921875.
    return (static_cast<float>(value) - 128.0f) * 0.0078125f;
  } else if constexpr (std::is_same_v<Sample, std::int16_t>) {
    return static_cast<float>(value) * (1.0f / 32768.0f);
  } else if constexpr (std::is_same_v<Sample, std::int32_t>) {
    // A double holds every 32-bit integer exactly, so the only rounding is in the final cast,
    // where 2147483647 becomes 1.0.
    return static_cast<float>(static_cast<double>(value) * (1.0 / 2147483648.0));
  } else {
    // Floats pass unscaled and unclamped; values beyond -1 .. 1 survive.
    return value;
  }
}

template <class Sample>
void convert(const AVFrame& frame, unsigned channels, bool planar, std::vector<float>& out) {
  const std::size_t samples = static_cast<std::size_t>(frame.nb_samples);
  // Planes the frame really has; the stream's channel count may say more.
  const unsigned frame_channels = static_cast<unsigned>(std::max(frame.ch_layout.nb_channels, 0));
  const std::size_t packed_values = samples * frame_channels;
  out.reserve(out.size() + samples * channels);
  for (std::size_t t = 0; t < samples; ++t) {
    for (unsigned c = 0; c < channels; ++c) {
      float value = 0.0f;
      if (planar) {
        if (c < frame_channels && frame.extended_data[c]) {
          value = sample_value<Sample>(frame.extended_data[c] + t * sizeof(Sample));
        }
      } else {
        const std::size_t index = t * channels + c;
        // A packed frame keeps all channels in plane 0; this bound stops the read at the frame's
        // own values when more channels are asked for.
        if (index < packed_values && frame.extended_data[0]) {
          value = sample_value<Sample>(frame.extended_data[0] + index * sizeof(Sample));
        }
      }
      out.push_back(value);
    }
  }
}

}  // namespace

std::string sample_format_text(int format) {
  switch (format) {
    case AV_SAMPLE_FMT_DBL:
      return "F64(Packed)";
    case AV_SAMPLE_FMT_DBLP:
      return "F64(Planar)";
    case AV_SAMPLE_FMT_S64:
      return "I64(Packed)";
    case AV_SAMPLE_FMT_S64P:
      return "I64(Planar)";
    case AV_SAMPLE_FMT_NONE:
      return "None";
    default: {
      // FFmpeg returns null for a number it does not know, and a std::string must not be built
      // from null.
      const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(format));
      return name ? name : "None";
    }
  }
}

std::expected<void, std::string> ff_samples_to_pcm(const AVFrame& frame, unsigned channels,
                                                   std::vector<float>& out) {
  // Comes before the format check, so an empty frame succeeds whatever its format. It also keeps a
  // negative nb_samples away from the cast to size_t in convert.
  if (channels == 0 || frame.nb_samples <= 0) return {};
  switch (frame.format) {
    case AV_SAMPLE_FMT_U8:
      convert<std::uint8_t>(frame, channels, false, out);
      return {};
    case AV_SAMPLE_FMT_U8P:
      convert<std::uint8_t>(frame, channels, true, out);
      return {};
    case AV_SAMPLE_FMT_S16:
      convert<std::int16_t>(frame, channels, false, out);
      return {};
    case AV_SAMPLE_FMT_S16P:
      convert<std::int16_t>(frame, channels, true, out);
      return {};
    case AV_SAMPLE_FMT_S32:
      convert<std::int32_t>(frame, channels, false, out);
      return {};
    case AV_SAMPLE_FMT_S32P:
      convert<std::int32_t>(frame, channels, true, out);
      return {};
    case AV_SAMPLE_FMT_FLT:
      convert<float>(frame, channels, false, out);
      return {};
    case AV_SAMPLE_FMT_FLTP:
      convert<float>(frame, channels, true, out);
      return {};
    default:
      return std::unexpected(sample_format_text(frame.format));
  }
}

void downmix_to_stereo(std::span<const float> interleaved, unsigned channels,
                       std::vector<float>& out) {
  if (channels == 0) return;
  constexpr float kHalfPower = 0.70710677f;
  // The reciprocal of 1 + 0.7071 + 0.5 + 0.7071 = 2.9142, the weights reaching the left side from
  // six channels. Eight full-scale channels sum to 3.6213, which gives about 1.243 and is clamped.
  constexpr float kLevel = 0.34314573f;
  const std::size_t frames = interleaved.size() / channels;
  out.reserve(out.size() + frames * 2);
  for (std::size_t f = 0; f < frames; ++f) {
    const float* v = interleaved.data() + f * channels;
    float left = 0;
    float right = 0;
    for (unsigned i = 0; i < channels; ++i) {
      if (i == 0) {
        left += v[i];
      } else if (i == 1) {
        right += v[i];
      } else if (i == 2) {
        left += v[i] * kHalfPower;
        right += v[i] * kHalfPower;
      } else if (i == 3) {
        left += v[i] * 0.5f;
        right += v[i] * 0.5f;
      } else if (i % 2 == 0) {
        left += v[i] * kHalfPower;
      } else {
        right += v[i] * kHalfPower;
      }
    }
    out.push_back(std::clamp(left * kLevel, -1.0f, 1.0f));
    out.push_back(std::clamp(right * kLevel, -1.0f, 1.0f));
  }
}

}  // namespace rk::media
