#include "rk-app-core/playback/audio_feed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "rk-media/media_test_clips.h"
#include "rk-media/rate_converter.h"
#include "rk-platform/audio_output.h"
#include "support/scoped_env.h"

namespace rk::app {
namespace {

using rk::platform::SampleKind;
using rk::platform::SinkFormat;

template <class T>
std::vector<T> frame_of(std::vector<float> source, std::vector<int> slots, SinkFormat sink) {
  std::vector<std::uint8_t> bytes(sink.channels * rk::platform::bytes_per_sample(sink.kind), 0xAB);
  convert_frame(source, slots, sink, bytes.data());
  std::vector<T> out(sink.channels);
  std::memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

TEST(ConvertFrame, KindsClampAndMap) {
  // Float as it is; integers clamped to the range first.
  EXPECT_EQ(frame_of<float>({1.5f, -0.25f}, {0, 1}, {48'000, 2, SampleKind::F32}),
            (std::vector<float>{1.5f, -0.25f}));
  EXPECT_EQ(frame_of<std::int16_t>({1.5f, -2.0f}, {0, 1}, {48'000, 2, SampleKind::I16}),
            (std::vector<std::int16_t>{32767, -32767}));
  EXPECT_EQ(frame_of<std::int16_t>({0.5f, std::nanf("")}, {0, 1}, {48'000, 2, SampleKind::I16}),
            (std::vector<std::int16_t>{16383, 0}));
  EXPECT_EQ(frame_of<std::int32_t>({1.0f, -1.0f}, {0, 1}, {48'000, 2, SampleKind::I32}),
            (std::vector<std::int32_t>{2'147'483'647, std::numeric_limits<std::int32_t>::min()}));
  // Mono plays on both front outputs, the rest silent.
  EXPECT_EQ(frame_of<float>({0.5f}, {0}, {48'000, 4, SampleKind::F32}),
            (std::vector<float>{0.5f, 0.5f, 0, 0}));
  // 5.1 on a stereo output: only its first two channels.
  EXPECT_EQ(frame_of<float>({1, 2, 3, 4, 5, 6}, rk::platform::channel_slots(6, 0x3F, 2),
                            {48'000, 2, SampleKind::F32}),
            (std::vector<float>{1, 2}));
  // Three front channels in a six-channel output: the centre in its slot, the rest silent.
  EXPECT_EQ(frame_of<float>({1, 2, 3}, rk::platform::channel_slots(3, 0x7, 6),
                            {48'000, 6, SampleKind::F32}),
            (std::vector<float>{1, 2, 3, 0, 0, 0}));
}

TEST(ChannelSlots, SoundSystemOrder) {
  struct Row {
    std::uint16_t channels;
    std::optional<std::uint64_t> mask;
    std::uint16_t sink;      // sink_channels_for
    std::vector<int> slots;  // in that many channels
  };
  const Row rows[] = {
      {1, std::nullopt, 1, {0}},
      {2, std::nullopt, 2, {0, 1}},
      {3, std::nullopt, 6, {0, 1, 2}},              // FL FR FC: the order's 3 is FL FR LFE
      {3, 0xB, 3, {0, 1, 2}},                       // FL FR LFE
      {4, std::nullopt, 4, {0, 1, 2, 3}},           // quad
      {5, std::nullopt, 6, {0, 1, 2, 4, 5}},        // FL FR FC BL BR
      {6, 0x3F, 6, {0, 1, 2, 3, 4, 5}},             // 5.1 (back)
      {6, 0x60F, 6, {0, 1, 2, 3, 4, 5}},            // 5.1 (side)
      {7, std::nullopt, 7, {0, 1, 2, 3, 5, 6, 4}},  // 6.1: back centre moves before the sides
      {8, 0x63F, 8, {0, 1, 2, 3, 4, 5, 6, 7}},      // 7.1
      {10, std::nullopt, 8, {0, 1, 2, 3, 4, 5, 6, 7, -1, -1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.channels);
    const std::uint16_t sink = rk::platform::sink_channels_for(row.channels, row.mask);
    EXPECT_EQ(sink, row.sink);
    EXPECT_EQ(rk::platform::channel_slots(row.channels, row.mask, sink), row.slots);
  }
}

TEST(AudioClock, WrittenLessQueuedFromTheSeekBase) {
  AudioFeed feed{AudioDecoder{}};
  feed.seek_base = std::chrono::seconds(12);
  feed.frames_written = 48'000;
  EXPECT_EQ(audio_clock_position(feed, 48'000, 9'600), std::chrono::milliseconds(12'800));
  EXPECT_EQ(audio_clock_position(feed, 48'000, 60'000), std::chrono::seconds(12));
  EXPECT_EQ(audio_clock_position(feed, 0, 0), std::chrono::seconds(48'012));  // rate 0 counts as 1
}

// Sound leaves SDL's queue for the device's own buffer before it is heard: the clock counts
// neither as played. SDL's disk driver plays a buffer of the size the output asks for, 10 ms.
TEST(AudioClock, WhatTheDeviceStillHoldsHasNotBeenPlayed) {
  const auto out =
      rk::media::testing::clip_dir() / ("clock-" + std::to_string(::getpid()) + ".raw");
  rk::testing::DiskAudio disk_audio(out.c_str());
  {
    auto sink = rk::platform::AudioOutput::open_source_format(48'000, 2, std::nullopt);
    ASSERT_TRUE(sink) << sink.error();
    ASSERT_EQ(sink->device_buffer_frames(), 480u);
    // Stopped, the output keeps in its queue all it is given.
    ASSERT_TRUE(sink->write(std::vector<std::uint8_t>(4'800 * 2 * 4, 0)));
    ASSERT_EQ(sink->queued_frames(), 4'800u);
    AudioFeed feed{AudioDecoder{}};
    feed.seek_base = std::chrono::seconds(12);
    feed.frames_written = 14'400;
    // 9,600 frames have left the queue, the last 480 of them for the device's buffer.
    EXPECT_EQ(audio_clock_position(feed, *sink), std::chrono::milliseconds(12'190));
  }
  std::error_code ignored;
  std::filesystem::remove(out, ignored);
}

TEST(RateConverter, KeepsTheTonesPitchAtTheNewRate) {
  auto converter = rk::media::RateConverter::create(44'100, 48'000, 1);
  ASSERT_TRUE(converter);
  std::vector<float> tone(44'100);
  for (std::size_t i = 0; i < tone.size(); ++i) tone[i] = std::sin(2 * M_PI * 1000 * i / 44'100.0);
  std::vector<float> out;
  for (std::size_t at = 0; at < tone.size(); at += 2400) {
    auto part =
        converter->push(std::span(tone).subspan(at, std::min<std::size_t>(2400, tone.size() - at)));
    out.insert(out.end(), part.begin(), part.end());
  }
  // One second in is about one second out, at the new rate.
  EXPECT_NEAR(static_cast<double>(out.size()), 48'000.0, 200.0);
  int crossings = 0;
  for (std::size_t i = 1; i < out.size(); ++i) crossings += (out[i - 1] < 0) != (out[i] < 0);
  EXPECT_NEAR(crossings * 48'000.0 / out.size(), 2000.0, 6.0);
}

}  // namespace
}  // namespace rk::app
