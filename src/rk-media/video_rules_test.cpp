// The small rules of the video path: output sizes, the hardware branch, frame byte counts,
// quarter turns, the diagnostics switch and the seek line's duration form.
#include <gtest/gtest.h>

#include "rk-media/frame_rotation.h"
#include "rk-media/hardware_choice.h"
#include "rk-media/media_runtime.h"
#include "rk-media/output_size.h"
#include "rk-media/video_producer.h"

namespace rk::media {
namespace {

TEST(FittedOutputSize, NeverEnlargesAndStaysEven) {
  const struct {
    std::uint32_t w, h;
    FrameSize box, expected;
  } cases[] = {
      {1920, 1080, {1280, 1280}, {1280, 720}},
      {1080, 1920, {1280, 1280}, {720, 1280}},  // a quarter-turned display
      {1920, 1080, {1, 1}, {2, 2}},
      {320, 240, {4096, 4096}, {320, 240}},  // no enlarging
      {321, 241, {4096, 4096}, {320, 240}},  // made even
      {0, 240, {640, 1}, {640, 2}},          // unknown side: the box, small sides raised
      {0, 0, {641, 480}, {641, 480}},        // ... and not made even
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitted_output_size(c.w, c.h, c.box), c.expected) << c.w << "x" << c.h;
  }
  EXPECT_EQ(producer_wanted_size(1920, 1080, std::nullopt), std::nullopt);
}

TEST(HardwareBranch, PixelRateRuleAndSwitch) {
  EXPECT_EQ(hardware_choice(std::nullopt), HardwareChoice::Automatic);
  EXPECT_EQ(hardware_choice("1"), HardwareChoice::Force);
  EXPECT_EQ(hardware_choice("0"), HardwareChoice::Forbid);
  EXPECT_EQ(hardware_choice("yes"), HardwareChoice::Automatic);
  EXPECT_EQ(hardware_choice(std::string("\xff", 1)), HardwareChoice::Automatic);
  // 3840 x 2160 x 30 = 248,832,000 stays in software; 4096 x 2160 x 30 = 265,420,800 does not.
  EXPECT_FALSE(use_hardware_branch(HardwareChoice::Automatic, 3840, 2160, 0));
  EXPECT_TRUE(use_hardware_branch(HardwareChoice::Automatic, 4096, 2160, 0));
  EXPECT_FALSE(use_hardware_branch(HardwareChoice::Automatic, 4096, 2160, 25));
  EXPECT_TRUE(use_hardware_branch(HardwareChoice::Force, 16, 16, 1));
  EXPECT_FALSE(use_hardware_branch(HardwareChoice::Forbid, 8192, 4320, 60));
}

TEST(FrameByteCount, PerLayout) {
  EXPECT_EQ(frame_byte_count(OutputKind::Rgb32, 320, 240), 320u * 240 * 4);
  EXPECT_EQ(frame_byte_count(OutputKind::Nv12, 320, 240), 320u * 240 * 3 / 2);
  EXPECT_EQ(frame_byte_count(OutputKind::P010, 320, 240), 320u * 240 * 3);
  EXPECT_EQ(frame_byte_count(OutputKind::Rgb32, UINT32_MAX, UINT32_MAX), UINT64_MAX);
}

TEST(RotatePlane, QuarterTurnsClockwise) {
  // 3 x 2:  a b c / d e f
  const std::uint8_t src[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  std::uint8_t dst[6] = {};
  rotate_plane(src, 3, 2, 1, 1, dst);  // 2 x 3: d a / e b / f c
  EXPECT_EQ(std::string(dst, dst + 6), "daebfc");
  rotate_plane(src, 3, 2, 1, 2, dst);
  EXPECT_EQ(std::string(dst, dst + 6), "fedcba");
  rotate_plane(src, 3, 2, 1, 3, dst);  // c f / b e / a d
  EXPECT_EQ(std::string(dst, dst + 6), "cfbead");
  const std::uint8_t pairs[] = {1, 2, 3, 4};  // 2 x 1 of two-byte elements
  std::uint8_t turned[4] = {};
  rotate_plane(pairs, 2, 1, 2, 1, turned);
  EXPECT_EQ(std::vector<std::uint8_t>(turned, turned + 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(VideoDiag, SetAndNotZero) {
  EXPECT_FALSE(video_diag_value_enables(std::nullopt));
  EXPECT_FALSE(video_diag_value_enables("0"));
  EXPECT_TRUE(video_diag_value_enables("1"));
  EXPECT_TRUE(video_diag_value_enables("00"));
  EXPECT_TRUE(video_diag_value_enables(""));
  EXPECT_FALSE(video_diag_value_enables(std::string("\xc3", 1)));
}

TEST(DebugDurationText, LargestUnitWithTheDecimalsNeeded) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(debug_duration_text(nanoseconds(0)), "0ns");
  EXPECT_EQ(debug_duration_text(nanoseconds(999)), "999ns");
  EXPECT_EQ(debug_duration_text(nanoseconds(1'500)), "1.5µs");
  EXPECT_EQ(debug_duration_text(nanoseconds(12'345'000)), "12.345ms");
  EXPECT_EQ(debug_duration_text(nanoseconds(2'000'000'000)), "2s");
  EXPECT_EQ(debug_duration_text(nanoseconds(1'000'000'123)), "1.000000123s");
}

}  // namespace
}  // namespace rk::media
