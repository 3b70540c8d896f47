#pragma once
// Test-only: sound fixtures made by the ffmpeg command line (media_test_clips.h).

#include <gtest/gtest.h>

#include "rk-media/media_test_clips.h"

namespace rk::media::testing {

// A lavfi source of one expression a channel, at 48 kHz.
inline std::string channel_expressions(const std::string& expressions, const std::string& layout,
                                       double seconds) {
  return fmt::format("-f lavfi -i 'aevalsrc={}:c={}:s=48000:d={}'", expressions, layout, seconds);
}

inline fs::path required(const std::optional<fs::path>& clip) {
  EXPECT_TRUE(clip) << "ffmpeg made no clip";
  return clip.value_or(fs::path());
}

// 5.1 in FLAC, every channel a sine of its own level and pitch.
inline fs::path surround_51() {
  return required(
      make_clip("surround51.mkv",
                channel_expressions("0.5*sin(2*PI*100*t)|0.4*sin(2*PI*150*t)|0.3*sin(2*PI*200*t)|"
                                    "0.2*sin(2*PI*250*t)|0.6*sin(2*PI*300*t)|0.7*sin(2*PI*350*t)",
                                    "5.1(side)", 0.5) +
                    " -c:a flac"));
}

// 7.1 at 0.99 in every channel: the fold of it leaves the range and is clamped.
inline fs::path loud_71() {
  return required(make_clip(
      "loud71.mkv", channel_expressions("0.99|0.99|0.99|0.99|0.99|0.99|0.99|0.99", "7.1", 0.25) +
                        " -c:a pcm_s16le"));
}

}  // namespace rk::media::testing
