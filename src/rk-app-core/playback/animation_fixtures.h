#pragma once
// Test-only: animated pictures made by real encoders: a GIF from ImageMagick, and a Live Photo
// (a PNG still with an H.264 .mov beside it, both from FFmpeg). The Live Photo is made once in
// the shared clip cache (rk-media's media_test_clips.h).

#include <gtest/gtest.h>

#include <filesystem>

#include "rk-app-core/engine/app_core_test_support.h"
#include "rk-media/media_test_clips.h"

namespace rk::app::testing {

// Three 8 x 8 frames, red, lime and blue, 100 ms each, that play twice (ImageMagick writes its
// -loop value less one into the looping extension).
inline std::filesystem::path three_frame_gif(const std::filesystem::path& dir,
                                             const std::string& name = "three.gif") {
  const std::filesystem::path gif = dir / name;
  EXPECT_TRUE(run_quietly("convert -delay 10 -loop 3 -size 8x8 xc:red xc:lime xc:blue " +
                          shell_quote(gif)));
  return gif;
}

// A 64 x 48 grey PNG.
inline std::filesystem::path still_png(const std::filesystem::path& path) {
  EXPECT_TRUE(run_quietly(
      "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=gray:s=64x48 -frames:v 1 " +
      shell_quote(path)));
  return path;
}

// A Live Photo: IMG_1.png with IMG_1.mov beside it, half a second at 10 frames a second with a
// sine tone.
inline std::filesystem::path live_photo_still() {
  namespace mt = rk::media::testing;
  const auto clip =
      mt::make_clip("IMG_1.mov", mt::test_picture(64, 48, 10, 0.5) + " " + mt::test_tone(0.5) +
                                     " " + mt::kQuickH264 + " -c:a aac -shortest");
  EXPECT_TRUE(clip);
  const std::filesystem::path still =
      clip.value_or(std::filesystem::path("missing")).parent_path() / "IMG_1.png";
  if (!std::filesystem::exists(still)) still_png(still);
  return still;
}

}  // namespace rk::app::testing
