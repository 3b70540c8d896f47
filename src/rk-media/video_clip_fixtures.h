#pragma once
// Test-only: the clips the video tests share, made by the ffmpeg command line (media_test_clips.h).

#include <gtest/gtest.h>

#include "rk-media/media_test_clips.h"

namespace rk::media::testing {

// 2 s of 320 x 240 at 25 fps, H.264 with AAC sound.
inline fs::path h264_aac_mp4() {
  auto clip = make_clip("h264-aac.mp4", test_picture(320, 240, 25, 2) + " " + test_tone(2) + " " +
                                            kQuickH264 + " -c:a aac -ac 2");
  EXPECT_TRUE(clip);
  return clip.value_or(fs::path());
}

inline std::optional<fs::path> vp9_opus_webm() {
  return make_clip("vp9-opus.webm", test_picture(320, 240, 25, 2) + " " + test_tone(2) +
                                        " -c:v libvpx-vp9 -deadline realtime -cpu-used 8 "
                                        "-c:a libopus");
}

// MPEG-2 video and MP2 sound in MPEG-TS, its times starting 10 s late.
inline fs::path mpeg2_ts_late_start() {
  auto clip = make_clip("mpeg2-late.ts", test_picture(320, 240, 25, 2) + " " + test_tone(2) +
                                             " -c:v mpeg2video -q:v 4 -c:a mp2 "
                                             "-output_ts_offset 10");
  EXPECT_TRUE(clip);
  return clip.value_or(fs::path());
}

// A black picture with a white block in its top-left corner, stored with a display rotation
// of 90 degrees (what `rotate=90` gives).
inline fs::path rotated_mp4() {
  auto plain = make_clip("corner.mp4",
                         "-f lavfi -i color=c=black:s=320x240:r=25:d=1,drawbox=x=0:y=0:w=40:h=40:"
                         "color=white:t=fill " +
                             kQuickH264);
  EXPECT_TRUE(plain);
  auto clip = make_clip("rotated.mp4", "-i '" + plain.value_or(fs::path()).string() +
                                           "' -c copy -metadata:s:v:0 rotate=90");
  EXPECT_TRUE(clip);
  return clip.value_or(fs::path());
}

inline fs::path no_audio_mkv() {
  auto clip = make_clip("no-audio.mkv", test_picture(320, 240, 25, 1) + " " + kQuickH264);
  EXPECT_TRUE(clip);
  return clip.value_or(fs::path());
}

// 10-bit HEVC with the HLG curve and the primaries named as ffmpeg names them (BT.2020 unless
// told).
inline std::optional<fs::path> hlg_10bit_mkv(std::string_view primaries = "bt2020") {
  return make_clip(fmt::format("hlg10-{}.mkv", primaries),
                   test_picture(320, 240, 25, 1) +
                       fmt::format(" -pix_fmt yuv420p10le -c:v libx265 -preset ultrafast "
                                   "-x265-params log-level=error -color_primaries {} "
                                   "-color_trc arib-std-b67 -colorspace bt2020nc",
                                   primaries));
}

// Two H.264 MPEG-TS clips of the sizes, back to back in one byte run: the picture changes size
// in the middle of the stream.
inline std::vector<std::uint8_t> sizes_back_to_back(int width_a, int height_a, int width_b,
                                                    int height_b, int rate, double seconds) {
  const auto part = [&](int width, int height) {
    auto clip = make_clip(fmt::format("part-{}x{}-{}.ts", width, height, rate),
                          test_picture(width, height, rate, seconds) + " " + kQuickH264);
    EXPECT_TRUE(clip);
    return clip ? read_bytes(*clip) : std::vector<std::uint8_t>();
  };
  auto bytes = part(width_a, height_a);
  const auto tail = part(width_b, height_b);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

inline fs::path garbage_mp4() {
  const fs::path path = clip_dir() / "garbage-video.mp4";
  if (!fs::exists(path)) {
    std::vector<std::uint8_t> bytes(64 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    write_bytes(path, bytes);
  }
  return path;
}

}  // namespace rk::media::testing
