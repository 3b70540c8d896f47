/*
 * Checks the facts read from real clips, the errors for files that cannot be opened as video, and
 * the two lookup functions on plain codes. expect_info opens a clip from its path and from memory,
 * requires equal results, then compares them with a row of the table. The clips come from the
 * ffmpeg command line, so the clip tests need its encoders.
 */
#include "rk-media/video_info.h"

#include <gtest/gtest.h>

#include "rk-decode/colour_description.h"
#include "rk-media/ffmpeg.h"
#include "rk-media/video_clip_fixtures.h"
#include "rk-media/video_reader.h"

namespace rk::media {
namespace {

using namespace rk::media::testing;
using std::chrono::milliseconds;

// One row of the clip table. Rows that stop at the duration expect the identity, that is, RGBA
// pixels needing no conversion.
struct Expected {
  std::string_view codec;
  std::uint32_t width, height;
  double frame_rate;
  std::uint16_t rotation;
  bool has_audio;
  milliseconds duration;
  rk::decode::ColourTransform colour = rk::decode::ColourTransform::identity();
};

// A void function, so a failed ASSERT leaves this clip alone and the table goes on; the trace
// names the clip in the message.
void expect_info(const fs::path& clip, const Expected& expected) {
  SCOPED_TRACE(clip.filename().string());
  auto from_path = open_video_reader(clip);
  ASSERT_TRUE(from_path) << from_path.error().text();
  auto from_memory = open_video_reader(memory_copy(clip));
  ASSERT_TRUE(from_memory) << from_memory.error().text();
  const VideoInfo info = read_video_info(*from_path);
  // Compares whole records, including the exact frame rate and the stream colour, so the checks
  // below need to look at one of them.
  EXPECT_EQ(read_video_info(*from_memory), info);  // memory equals the path
  EXPECT_EQ(info.codec, expected.codec);
  EXPECT_EQ(info.width, expected.width);
  EXPECT_EQ(info.height, expected.height);
  EXPECT_DOUBLE_EQ(info.frame_rate, expected.frame_rate);
  EXPECT_EQ(info.rotation, expected.rotation);
  EXPECT_EQ(info.has_audio, expected.has_audio);
  // Must hold before the optional is dereferenced in the next check.
  ASSERT_TRUE(info.duration);
  // A tenth of a second is allowed, because sound frames and container times need not end exactly
  // with the last picture.
  EXPECT_NEAR(std::chrono::duration<double>(*info.duration).count(),
              std::chrono::duration<double>(expected.duration).count(), 0.1);
  EXPECT_EQ(info.colour, expected.colour);
}

TEST(VideoInfo, TableOfRealClips) {
  expect_info(h264_aac_mp4(), {"H.264", 320, 240, 25, 0, true, milliseconds(2000)});
  // The clip's times begin at 10 s, yet its duration must be 2 s, not 12.
  expect_info(mpeg2_ts_late_start(), {"MPEG-2", 320, 240, 25, 0, true, milliseconds(2000)});
  // The size is still 320 x 240 despite the quarter turn: read_video_info reports the coded frame,
  // and display_size does the exchange.
  expect_info(rotated_mp4(), {"H.264", 320, 240, 25, 90, false, milliseconds(1000)});
  expect_info(no_audio_mkv(), {"H.264", 320, 240, 25, 0, false, milliseconds(1000)});
  if (const auto webm = vp9_opus_webm()) {
    expect_info(*webm, {"VP9", 320, 240, 25, 0, true, milliseconds(2000)});
  } else {
    // Recorded without leaving the test, so the rows below still run.
    ADD_FAILURE() << "ffmpeg made no VP9 / Opus clip";
  }
  if (const auto hlg = hlg_10bit_mkv()) {
    // HLG frames reach RGBA tone mapped into sRGB.
    expect_info(*hlg, {"HEVC", 320, 240, 25, 0, false, milliseconds(1000)});
  } else {
    ADD_FAILURE() << "ffmpeg made no 10-bit HEVC clip";
  }
}

TEST(VideoInfo, TheDolbyVisionProfileOfTheConfigurationRecord) {
  // The baseline: ordinary HEVC carries no configuration record, so the profile must be absent
  // rather than 0.
  const auto plain = make_clip("plain-hevc.mp4", test_picture(320, 240, 25, 1) +
                                                     " -c:v libx265 -preset ultrafast "
                                                     "-x265-params log-level=none -tag:v hvc1");
  ASSERT_TRUE(plain) << "ffmpeg made no HEVC clip";
  const auto plain_reader = open_video_reader(*plain);
  ASSERT_TRUE(plain_reader);
  EXPECT_FALSE(read_video_info(*plain_reader).dolby_vision_profile);
  for (const std::uint8_t profile : {5, 8}) {
    const auto clip = dolby_vision_clip(profile);
    ASSERT_TRUE(clip);
    const auto reader = open_video_reader(*clip);
    ASSERT_TRUE(reader) << reader.error().text();
    const VideoInfo info = read_video_info(*reader);
    EXPECT_EQ(info.codec, "HEVC");
    // Compared as an optional, so a missing profile fails the check instead of being dereferenced.
    EXPECT_EQ(info.dolby_vision_profile, std::optional<std::uint8_t>(profile));
  }
}

TEST(VideoInfo, GarbageWithAVideoNameIsRefusedInTheReadersWords) {
  // The same bytes go in as a file and as memory, and both must be refused in the same words.
  for (const MediaSource& source : {MediaSource(garbage_mp4()), memory_copy(garbage_mp4())}) {
    const auto reader = open_video_reader(source);
    ASSERT_FALSE(reader);
    EXPECT_EQ(reader.error().text(),
              "corrupt image: this video container is not supported by FFmpeg");
  }
}

TEST(VideoInfo, SoundOnlyFileHasNoVideoStream) {
  auto clip = make_clip("tone.m4a", test_tone(1) + " -c:a aac");
  ASSERT_TRUE(clip);
  // Unlike the garbage file, this container is valid; the refusal comes from the search for a
  // video stream, in FFmpeg's text.
  const auto reader = open_video_reader(*clip);
  ASSERT_FALSE(reader);
  EXPECT_EQ(reader.error().text(), "corrupt image: FFmpeg: Stream not found (0xADABAC08)");
}

TEST(VideoInfo, CodecNames) {
  EXPECT_EQ(video_codec_name(AV_CODEC_ID_HEVC), "HEVC");
  EXPECT_EQ(video_codec_name(AV_CODEC_ID_MSMPEG4V3), "MPEG-4");
  EXPECT_EQ(video_codec_name(AV_CODEC_ID_WMV3), "WMV");
  // Theora has no entry in the table, so it shows the fallback name.
  EXPECT_EQ(video_codec_name(AV_CODEC_ID_THEORA), "Video");
}

TEST(VideoInfo, ColourOnlyForKnownPrimariesAndCurves) {
  // Known primaries with a linear curve, then a known curve with unspecified primaries: one
  // unknown half is enough for the identity.
  EXPECT_EQ(video_colour(AVCOL_PRI_BT709, AVCOL_TRC_LINEAR),
            rk::decode::ColourTransform::identity());
  EXPECT_EQ(video_colour(AVCOL_PRI_UNSPECIFIED, AVCOL_TRC_BT709),
            rk::decode::ColourTransform::identity());
  // PQ keeps its own curve, code 16, where the SDR transfers share 13.
  EXPECT_EQ(video_colour(AVCOL_PRI_SMPTE432, AVCOL_TRC_SMPTE2084),
            rk::decode::colour_transform_from_cicp(12, 16, 0, true));
  EXPECT_EQ(video_colour(AVCOL_PRI_BT709, AVCOL_TRC_IEC61966_2_1),
            rk::decode::colour_transform_from_cicp(1, 13, 0, true));
}

// SDR video transfers are display signals: shown by the sRGB curve, as an untagged copy shows,
// so BT.709 primaries need no conversion and wider ones convert only their primaries.
TEST(VideoInfo, SdrTransfersAreShownAsDisplaySignals) {
  // These five codes all become CICP 13, so the outcome depends on the primaries alone: BT.709
  // needs no conversion with any of them, BT.2020 does with each.
  for (const int transfer : {AVCOL_TRC_BT709, AVCOL_TRC_SMPTE170M, AVCOL_TRC_BT2020_10,
                             AVCOL_TRC_BT2020_12, AVCOL_TRC_IEC61966_2_1}) {
    SCOPED_TRACE(transfer);
    EXPECT_FALSE(video_colour(AVCOL_PRI_BT709, transfer).needs_conversion);
    EXPECT_EQ(video_colour(AVCOL_PRI_BT2020, transfer),
              rk::decode::colour_transform_from_cicp(9, 13, 0, true));
    EXPECT_TRUE(video_colour(AVCOL_PRI_BT2020, transfer).needs_conversion);
  }
}

}  // namespace
}  // namespace rk::media
