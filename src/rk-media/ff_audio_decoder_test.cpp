/*
 * Runs FfAudioDecoder over short clips built by ffmpeg commands and compares what comes out with
 * values worked out by hand. A case opens a decoder, pulls blocks with decode or decode_all, and
 * checks samples, times or error texts. Stream numbers follow from the order of the -map options,
 * so changing a clip's command can change the numbers expected. Where a path and an in-memory copy
 * could behave differently, the same checks loop over both.
 */
#include "rk-media/ff_audio_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "rk-media/audio_clip_fixtures.h"
#include "rk-media/video_clip_fixtures.h"

namespace rk::media {
namespace {

using namespace rk::media::testing;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Samples stay interleaved, so callers divide the size by the channel count to get frames. An
// error fails the test without ending it and returns what was gathered so far.
std::vector<float> decode_all(FfAudioDecoder& decoder) {
  std::vector<float> all;
  for (;;) {
    auto block = decoder.decode(2'400);
    // error() may be called only when the block holds no value, hence the condition inside the
    // message.
    EXPECT_TRUE(block) << (block ? "" : block.error().message());
    if (!block || block->empty()) return all;
    all.insert(all.end(), block->begin(), block->end());
  }
}

// Three sound tracks with the dispositions given (ffmpeg's -disposition words), after a video.
fs::path three_tracks(const std::string& name, const std::string& d0, const std::string& d1,
                      const std::string& d2) {
  // The -map order makes the video stream 0, the two tones 1 and 2, and the 5.1 sound 3, so
  // -disposition:a:1 concerns stream 2.
  return required(make_clip(
      name, test_picture(160, 120, 25, 1) + " " + test_tone(1, 300) + " " + test_tone(1, 400) +
                " " + channel_expressions("0.1|0.1|0.1|0.1|0.1|0.1", "5.1", 1) +
                " -map 0 -map 1 -map 2 -map 3 " + kQuickH264 + " -c:a aac -disposition:a:0 " + d0 +
                " -disposition:a:1 " + d1 + " -disposition:a:2 " + d2));
}

TEST(FfAudioDecoder, TrackChoiceForcedThenDefaultThenBest) {
  // Stream 2 is default and stream 3 forced in the same file, so getting 3 shows that forced
  // outranks default.
  const fs::path forced = three_tracks("forced.mkv", "0", "default", "forced");
  const fs::path by_default = three_tracks("default.mkv", "0", "default", "0");
  const fs::path none = three_tracks("plain.mkv", "0", "0", "0");
  ::setenv("RK_VIDEO_DIAG", "", 1);  // present, empty: the choice line is printed
  ::testing::internal::CaptureStderr();
  const auto a = FfAudioDecoder::open(forced, 65535, std::nullopt);
  const auto b = FfAudioDecoder::open(by_default, 65535, std::nullopt);
  const auto c = FfAudioDecoder::open(none, 65535, std::nullopt);
  // Stream 2 is not the forced one, so this shows that the user's choice outranks the forced
  // track.
  const auto user = FfAudioDecoder::open(forced, 65535, 2);
  const auto not_audio = FfAudioDecoder::open(forced, 65535, 0);  // the video: automatic
  const std::string lines = ::testing::internal::GetCapturedStderr();
  ::unsetenv("RK_VIDEO_DIAG");
  // The variable is unset before this point, because a failed ASSERT leaves the test at once and
  // would carry the setting into later tests.
  ASSERT_TRUE(a && b && c && user && not_audio);
  EXPECT_EQ(a->stream_index(), 3u);
  EXPECT_EQ(b->stream_index(), 2u);
  EXPECT_EQ(user->stream_index(), 2u);
  EXPECT_EQ(not_audio->stream_index(), 3u);
  // One line for each open, in call order. The third takes its number from the decoder, since
  // FFmpeg's own heuristic picks that track.
  EXPECT_EQ(lines,
            "[rk-video] audio track: stream #3 (forced disposition)\n"
            "[rk-video] audio track: stream #2 (default disposition)\n"
            "[rk-video] audio track: stream #" +
                std::to_string(c->stream_index()) +
                " (best heuristic)\n"
                "[rk-video] audio track: stream #2 (user selection)\n"
                "[rk-video] audio track: stream #3 (forced disposition)\n");
}

// The unfolded decoder supplies the reference samples from which the stereo of the second one is
// recomputed.
TEST(FfAudioDecoder, FiveOneFoldsToStereoByTheFormula) {
  auto six = FfAudioDecoder::open(surround_51(), 65535, std::nullopt);
  auto two = FfAudioDecoder::open(surround_51(), 2, std::nullopt);
  ASSERT_TRUE(six && two);
  EXPECT_EQ(six->out_channels(), 6);
  // 0x00F covers the first four channels and 0x600 the side pair, bits 9 and 10.
  EXPECT_EQ(six->out_mask(), 0x60Fu);  // FL FR FC LFE SL SR
  EXPECT_EQ(two->out_channels(), 2);
  EXPECT_EQ(two->out_mask(), kStereoMask);
  const auto all = decode_all(*six);
  const auto stereo = decode_all(*two);
  ASSERT_EQ(all.size() / 6, stereo.size() / 2);
  // 40,000 values are 20,000 stereo frames, which keeps the loop below from passing on next to
  // nothing.
  ASSERT_GT(stereo.size(), 40'000u);
  // One step of 16-bit sound, about 0.00003, is the rounding allowed.
  constexpr float kLsb = 1.0f / 32768;
  for (std::size_t f = 0; f < stereo.size() / 2; ++f) {
    const float* v = &all[f * 6];
    // The factor is 1 / (1 + 0.7071 + 0.5 + 0.7071) = 0.3431, so the weights add up to one: 0.1 in
    // all of the channels used folds to 0.1, and full-scale input cannot pass 1.0.
    const float left = (v[0] + 0.70710677f * v[2] + 0.5f * v[3] + 0.70710677f * v[4]) * 0.34314573f;
    const float right =
        (v[1] + 0.70710677f * v[2] + 0.5f * v[3] + 0.70710677f * v[5]) * 0.34314573f;
    ASSERT_NEAR(stereo[f * 2], left, kLsb) << f;
    ASSERT_NEAR(stereo[f * 2 + 1], right, kLsb) << f;
  }
}

TEST(FfAudioDecoder, FoldBeyondTheRangeIsClamped) {
  auto two = FfAudioDecoder::open(loud_71(), 2, std::nullopt);
  ASSERT_TRUE(two);
  const auto stereo = decode_all(*two);
  // An empty result would let the loop below pass without checking a sample.
  ASSERT_FALSE(stereo.empty());
  for (float v : stereo) ASSERT_EQ(v, 1.0f);
}

// A stream whose times start 10 s late: a seek lands within one frame of where it was asked, and
// reads only a few packets to get there (the seek point is found in FFmpeg's time base).
TEST(FfAudioDecoder, SeekOnALateStartingStreamLandsOnTheTarget) {
  // The offset shifts the container's stamps, while the decoder counts from the stream's start: a
  // target of 55 s lies some 10 s later in those stamps.
  const fs::path clip = required(make_clip(
      "late-sound.ts", test_tone(60, 440, 48'000) + " -c:a mp2 -b:a 64k -output_ts_offset 10"));
  for (const MediaSource& source : {MediaSource(clip), memory_copy(clip)}) {
    auto decoder = FfAudioDecoder::open(source, 65535, std::nullopt);
    ASSERT_TRUE(decoder) << decoder.error();
    // Decoding 50 ms first means the seek starts from a decoder already in mid-stream.
    ASSERT_TRUE(decoder->decode(2'400));
    const auto target = milliseconds(55'000);
    ASSERT_EQ(decoder->seek(target), target);
    // Reading a single frame moves next_sample_time one sample, 1/48,000 s or about 20,833 ns,
    // past the place the seek landed on. Taking that away again gives the landing time.
    const auto block = decoder->decode(1);
    ASSERT_TRUE(block && block->size() == 1);
    // The frame holding the target comes whole: it starts at most one frame (1152 samples at
    // 48 kHz, 24 ms) before the target and never after it.
    const nanoseconds frame_start = decoder->next_sample_time() - nanoseconds(20'833);
    EXPECT_LE(frame_start, target);
    EXPECT_GT(frame_start, target - milliseconds(24));
    // At 24 ms a packet, reading from the start up to 55 s would take about 2,290 packets, so the
    // bound tells a real seek from reading through.
    EXPECT_LT(decoder->packets_since_seek(), 100u);
  }
}

TEST(FfAudioDecoder, CancelEndsTheCallAsInterrupted) {
  for (const MediaSource& source : {MediaSource(h264_aac_mp4()), memory_copy(h264_aac_mp4())}) {
    auto decoder = FfAudioDecoder::open(source, 65535, std::nullopt);
    ASSERT_TRUE(decoder);
    auto stop = std::make_shared<std::atomic<bool>>(true);
    // The flag is already set when attached, after open has finished, so decode is the first call
    // to meet it.
    decoder->set_cancel(stop);
    const auto block = decoder->decode(2'400);
    ASSERT_FALSE(block);
    // The comparison covers the text too, so an interrupted error must carry an empty one.
    EXPECT_EQ(block.error(), AudioError::interrupted());
    EXPECT_EQ(block.error().message(), "audio read/seek interrupted (watchdog/cancel)");
  }
}

TEST(FfAudioDecoder, PackedDoublesAreRefusedByName) {
  const fs::path clip = required(make_clip("doubles.mkv", test_tone(0.5) + " -c:a pcm_f64le"));
  auto decoder = FfAudioDecoder::open(clip, 65535, std::nullopt);
  // Opening succeeds for this format; the refusal comes with the first decode.
  ASSERT_TRUE(decoder);
  const auto block = decoder->decode(2'400);
  ASSERT_FALSE(block);
  EXPECT_EQ(block.error().message(), "unsupported audio sample format: F64(Packed)");
}

TEST(FfAudioDecoder, EndStaysUntilASeekAndZeroFramesReadNothing) {
  auto decoder = FfAudioDecoder::open(h264_aac_mp4(), 65535, std::nullopt);
  ASSERT_TRUE(decoder);
  EXPECT_EQ(decoder->sample_rate(), 48'000u);
  // An empty block also marks the end, so the packet count on the next line is what shows that
  // nothing was read.
  EXPECT_TRUE(decoder->decode(0)->empty());
  EXPECT_EQ(decoder->packets_since_seek(), 0u);
  const auto all = decode_all(*decoder);
  // Two channels at 48,000 Hz should give 2 s. The 0.05 s of leeway is 2,400 frames, a little over
  // two AAC frames of 1,024.
  EXPECT_NEAR(static_cast<double>(all.size()) / 2 / 48'000, 2.0, 0.05);
  EXPECT_TRUE(decoder->decode(2'400)->empty());
  ASSERT_TRUE(decoder->seek(nanoseconds(0)));
  EXPECT_FALSE(decoder->decode(2'400)->empty());
}

TEST(FfAudioDecoder, OpeningFailuresInTheirWords) {
  EXPECT_EQ(FfAudioDecoder::open(no_audio_mkv(), 65535, std::nullopt).error(), "no audio track");
  // An in-memory source has no directory, so only its name stands in the text.
  EXPECT_EQ(FfAudioDecoder::open(memory_copy(garbage_mp4()), 65535, std::nullopt).error(),
            "couldn't open the video (garbage-video.mp4): Invalid data found when processing "
            "input");
}

}  // namespace
}  // namespace rk::media
