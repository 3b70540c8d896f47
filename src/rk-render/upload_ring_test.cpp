// The UploadRing on a real device: tall pictures in chunks, read back identical; the staging
// pool's exact-size reuse and its bound; refusals.
#include "rk-render/upload_ring.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "rk-render/render_test_support.h"

namespace rk::render {
namespace {

using platform::BufferUsage;
using platform::TextureFormat;
using rk::testing::make_test_device;
using test::texture_from;

std::vector<std::uint8_t> noise(std::size_t size, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = std::uint8_t(x);
  }
  return bytes;
}

platform::GpuTexture blank_texture(platform::GpuDevice& device, std::uint32_t w, std::uint32_t h,
                                   TextureFormat format = TextureFormat::Rgba8Unorm) {
  return *device.create_texture(
      {.label = "target",
       .width = w,
       .height = h,
       .format = format,
       .usage = platform::TextureUsage::CopyDst | platform::TextureUsage::CopySrc});
}

TEST(UploadRing, ATallPictureCrossesChunksAndReadsBackIdentical) {
  // 4000-texel rows have a pitch of 16,128 bytes. With buffers of 1,664 pitches, 2,000 rows go as
  // 1,664 + 336: the split of 20,000 rows in 256 MiB buffers, at a tenth of the size (a 20,000-row
  // texture is beyond this rasteriser's 16,384).
  platform::GpuDevice device =
      make_test_device({.label = "chunked", .limits = {0, 16128ull * 1664}});
  UploadRing ring;
  const auto pixels = noise(4000ull * 2000 * 4, 1);
  auto texture = blank_texture(device, 4000, 2000);
  ASSERT_TRUE(ring.upload(device, texture, pixels, 4000, 2000));
  EXPECT_EQ(ring.created_buffer_count(), 2u);
  auto back = platform::read_texture_level(device, texture);  // waits, so the maps complete
  ASSERT_TRUE(back) << back.error().text;
  EXPECT_TRUE(*back == pixels) << "the picture read back differs";

  auto pooled = ring.pooled_sizes();
  std::sort(pooled.begin(), pooled.end());
  EXPECT_EQ(pooled, (std::vector<std::uint64_t>{336ull * 16128, 1664ull * 16128}));
}

TEST(UploadRing, PlanesOfEveryFormatKeepTheirRows) {
  platform::GpuDevice device = make_test_device();
  UploadRing ring;
  struct Case {
    TextureFormat format;
    std::uint32_t width;
  };
  // Row lengths of 1,920 (pitch 2,048), 1,920 (Rg8, pitch 2,048), 257 (pitch 512) and 2,000 bytes.
  const Case cases[] = {{TextureFormat::R8Unorm, 1920},
                        {TextureFormat::Rg8Unorm, 960},
                        {TextureFormat::R8Unorm, 257},
                        {TextureFormat::Rgba16Float, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::texture_format_name(c.format));
    auto pixels = noise(std::size_t(c.width) * 3 * platform::bytes_per_texel(c.format), c.width);
    if (c.format == TextureFormat::Rgba16Float) {
      for (std::size_t i = 1; i < pixels.size(); i += 2) pixels[i] &= 0x3B;  // finite halves
    }
    auto texture = blank_texture(device, c.width, 3, c.format);
    ASSERT_TRUE(ring.upload(device, texture, pixels, c.width, 3));
    EXPECT_EQ(*platform::read_texture_level(device, texture), pixels);
  }
}

TEST(UploadRing, EqualSizesReuseTheirStagingBuffers) {
  platform::GpuDevice device = make_test_device();
  UploadRing ring;
  const auto frame = noise(64 * 16 * 4, 3);
  auto texture = blank_texture(device, 64, 16);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(ring.upload(device, texture, frame, 64, 16));
    device.poll(platform::PollMode::Wait);  // the frame has been shown
  }
  EXPECT_EQ(ring.created_buffer_count(), 1u) << "a stream of equal frames allocates once";
  EXPECT_EQ(ring.pooled_sizes(), (std::vector<std::uint64_t>{16 * 256}));

  // Two uploads before any completion need two buffers; both come back.
  ASSERT_TRUE(ring.upload(device, texture, frame, 64, 16));
  ASSERT_TRUE(ring.upload(device, texture, frame, 64, 16));
  device.poll(platform::PollMode::Wait);
  EXPECT_LE(ring.created_buffer_count(), 2u);
  EXPECT_LE(ring.pooled_sizes().size(), 2u);
}

TEST(UploadRing, ThePoolHoldsThreeAndNeverEvicts) {
  platform::GpuDevice device = make_test_device();
  UploadRing ring;
  const auto pixels = noise(64 * 8 * 4, 4);
  auto texture = blank_texture(device, 64, 8);
  for (std::uint32_t rows = 1; rows <= 3; ++rows) {
    ASSERT_TRUE(ring.upload(device, texture, pixels, 64, rows));
    device.poll(platform::PollMode::Wait);
  }
  EXPECT_EQ(ring.pooled_sizes().size(), 3u);
  // A fourth size finds no match and, with the pool full, is released when it returns.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(ring.upload(device, texture, pixels, 64, 8));
    device.poll(platform::PollMode::Wait);
  }
  EXPECT_EQ(ring.created_buffer_count(), 5u);
  auto pooled = ring.pooled_sizes();
  std::sort(pooled.begin(), pooled.end());
  EXPECT_EQ(pooled, (std::vector<std::uint64_t>{256, 512, 768}));
}

// An upload in two large chunks needs two large staging buffers at once; the pool keeps one of
// them for the next such upload, and small ones beside it.
TEST(UploadRing, ThePoolKeepsOneLargeBuffer) {
  constexpr std::uint32_t kWidth = 3400;
  constexpr std::uint32_t kRows = 3100;  // a chunk of 42.8 MB, above the large size
  const std::uint64_t pitch = staging_row_pitch(kWidth, 4);
  static_assert(std::uint64_t{kWidth} * 4 * kRows > kLargeStagingBufferBytes);
  platform::GpuDevice device =
      make_test_device({.label = "two large chunks", .limits = {0, pitch * kRows}});
  UploadRing ring;
  const auto pixels = noise(std::size_t{kWidth} * 2 * kRows * 4, 5);
  auto texture = blank_texture(device, kWidth, 2 * kRows);
  auto small = blank_texture(device, 64, 8);
  ASSERT_TRUE(ring.upload(device, texture, pixels, kWidth, 2 * kRows));
  ASSERT_TRUE(ring.upload(device, small, pixels, 64, 8));
  device.poll(platform::PollMode::Wait);
  EXPECT_EQ(ring.created_buffer_count(), 3u);
  auto pooled = ring.pooled_sizes();
  std::sort(pooled.begin(), pooled.end());
  EXPECT_EQ(pooled, (std::vector<std::uint64_t>{8 * 256, pitch * kRows}));
}

TEST(UploadRing, ShortSourcesAndSmallTexturesAreRefusedBeforeCopying) {
  platform::GpuDevice device = make_test_device();
  UploadRing ring;
  auto texture = blank_texture(device, 8, 8);
  const std::vector<std::uint8_t> short_source(8 * 8 * 4 - 1);
  auto refused = ring.upload(device, texture, short_source, 8, 8);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, platform::GpuErrorKind::Validation);
  const std::vector<std::uint8_t> enough(9 * 9 * 4);
  EXPECT_FALSE(ring.upload(device, texture, enough, 9, 8));
  EXPECT_EQ(ring.created_buffer_count(), 0u);
  // No rows: nothing is copied, and nothing fails.
  EXPECT_TRUE(ring.upload(device, texture, {}, 8, 0));
  EXPECT_STREQ(ring.name(), "staging-ring");
}

}  // namespace
}  // namespace rk::render
