/*
 * Runs the fallback reader on clips from the fixtures and checks output rate and length, the end
 * and a seek after it, the channel limit, the choice of stream and the error texts. The tests that
 * look at samples gather them through read_all(). The expected texts include the prefix that
 * DecodeError puts before the reader's own message.
 */
#include "rk-media/fallback_audio_reader.h"

#include <gtest/gtest.h>

#include "rk-media/audio_clip_fixtures.h"
#include "rk-media/video_clip_fixtures.h"

namespace rk::media {
namespace {

using namespace rk::media::testing;

// Empty blocks do not stop the loop, only the end or an error does. The fixed number of turns
// makes a reader that never ends fail the test instead of hanging it.
std::vector<float> read_all(FallbackAudioReader& reader) {
  std::vector<float> all;
  for (int i = 0; i < 100'000; ++i) {
    auto block = read_fallback_audio(reader);
    EXPECT_TRUE(block) << (block ? "" : block.error().text());
    if (!block || std::holds_alternative<AudioEnd>(*block)) return all;
    const auto& samples = std::get<std::vector<float>>(*block);
    all.insert(all.end(), samples.begin(), samples.end());
  }
  ADD_FAILURE() << "no end";
  return all;
}

TEST(FallbackAudioReader, FloatAtTheOutputRate) {
  // 44.1 kHz doubles, which the FFmpeg audio decoder refuses, come out as 48 kHz floats.
  const fs::path clip =
      required(make_clip("doubles-44k.mkv", test_tone(1, 440, 44'100) + " -c:a pcm_f64le"));
  auto reader = open_fallback_audio(clip, 48'000, std::nullopt);
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->sample_rate(), 48'000u);
  EXPECT_EQ(reader->channels(), 1);
  EXPECT_EQ(reader->audio_stream(), 0u);
  EXPECT_EQ(reader->audio_ordinal(), 0u);
  const auto all = read_all(*reader);
  // One second of mono sound; the margin allows for what the resampler adds or holds back at the
  // edges.
  EXPECT_NEAR(static_cast<double>(all.size()), 48'000.0, 100.0);
  float peak = 0;
  for (float v : all) peak = std::max(peak, std::abs(v));
  // Together with the next check this shows that the sound is not silent and stays within the
  // float range.
  EXPECT_GT(peak, 0.1f);
  EXPECT_LE(peak, 1.0f);
  // The end stays; a seek reads again.
  EXPECT_TRUE(std::holds_alternative<AudioEnd>(*read_fallback_audio(*reader)));
  ASSERT_TRUE(seek_fallback_audio(*reader, std::chrono::milliseconds(500)));
  const auto rest = read_all(*reader);
  // Half a second remains. The margin is wide because the frame holding the target is kept whole
  // and may begin earlier.
  EXPECT_NEAR(static_cast<double>(rest.size()), 24'000.0, 2'400.0);
}

TEST(FallbackAudioReader, AtMostEightChannels) {
  const fs::path clip = required(
      make_clip("ten-channels.wav",
                "-f lavfi -i 'aevalsrc=0.1|0.1|0.1|0.1|0.1|0.1|0.1|0.1|0.1|0.1:s=48000:d=0.2' "
                "-c:a pcm_s16le"));
  auto reader = open_fallback_audio(clip, 48'000, std::nullopt);
  ASSERT_TRUE(reader) << reader.error().text();
  EXPECT_EQ(reader->channels(), 8);
  const auto all = read_all(*reader);
  // The channels are interleaved, so a remainder would mean an incomplete sample frame.
  EXPECT_EQ(all.size() % 8, 0u);
  // 0.2 seconds at 48 kHz are 9,600 samples per channel.
  EXPECT_NEAR(static_cast<double>(all.size()) / 8, 9'600.0, 100.0);
}

TEST(FallbackAudioReader, StreamsByOrdinalAndByIndex) {
  // The order of the -map options puts a video stream between the two sounds, so ordinals and
  // stream indices differ.
  const fs::path clip = required(
      make_clip("video-sound-sub-sound.mkv",
                test_picture(160, 120, 25, 1) + " " + test_tone(1, 300) + " " + test_tone(1, 500) +
                    " -f lavfi -i 'color=c=black:s=16x16:d=1' -map 0 -map 1 -map 3 -map 2 " +
                    kQuickH264 + " -c:a aac -c:v:1 libx264"));
  // Streams: 0 video, 1 sound, 2 video, 3 sound.
  auto by_index = open_fallback_audio_stream(clip, 48'000, 3);
  ASSERT_TRUE(by_index) << by_index.error().text();
  EXPECT_EQ(by_index->audio_ordinal(), 1u);
  EXPECT_EQ(by_index->audio_stream(), 3u);
  auto second = open_fallback_audio(clip, 48'000, 1);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->audio_stream(), 3u);
  EXPECT_EQ(open_fallback_audio(clip, 48'000, 2).error().text(),
            "corrupt image: this video has no audio track 2 (found 2)");
  EXPECT_EQ(open_fallback_audio_stream(clip, 48'000, 2).error().text(),
            "corrupt image: stream 2 is not an audio stream");
  EXPECT_EQ(open_fallback_audio_stream(clip, 48'000, 9).error().text(),
            "corrupt image: this video has no stream 9");
}

// The first two cases fail at different points: no ordinal gets as far as configure(), while
// ordinal 1 is refused when the stream is chosen. The third does not get past opening the input.
TEST(FallbackAudioReader, FilesWithoutSound) {
  EXPECT_EQ(open_fallback_audio(no_audio_mkv(), 48'000, std::nullopt).error().text(),
            "corrupt image: this video has no audio stream");
  EXPECT_EQ(open_fallback_audio(no_audio_mkv(), 48'000, 1).error().text(),
            "corrupt image: this video has no audio track 1 (found 0)");
  EXPECT_EQ(open_fallback_audio(garbage_mp4(), 48'000, std::nullopt).error().text(),
            "corrupt image: FFmpeg: Invalid data found when processing input (0xBEBBB1B7)");
}

}  // namespace
}  // namespace rk::media
