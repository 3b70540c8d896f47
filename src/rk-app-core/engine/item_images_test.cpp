#include "rk-app-core/engine/item_images.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace rk::app {
namespace {

using rk::decode::DecodedImage;
using rk::decode::PixelFormat;

std::uint16_t half_of(float value) {
  // Exact for the values used here.
  if (value == 0.0f) return 0;
  if (value == 4.0f) return 0x4400;
  if (value == 1.0f) return 0x3C00;
  if (value == -1.0f) return 0xBC00;
  if (value == 0.5f) return 0x3800;
  if (value == INFINITY) return 0x7C00;
  return 0x7E00;  // NaN
}

DecodedImage half_float_row(std::initializer_list<float> reds, float peak) {
  DecodedImage image;
  image.pixel_format = PixelFormat::Rgba16F;
  image.width = static_cast<std::uint32_t>(reds.size());
  image.height = 1;
  image.peak = peak;
  for (float r : reds) {
    for (float v : {r, 0.0f, 0.0f, 0.5f}) {
      const std::uint16_t h = half_of(v);
      image.pixels.push_back(static_cast<std::uint8_t>(h & 0xFF));
      image.pixels.push_back(static_cast<std::uint8_t>(h >> 8));
    }
  }
  return image;
}

TEST(ItemImages, VideoPlaceholderAndArchiveMarker) {
  const DecodedImage p = placeholder_image(rk::source::MediaKind::QuickTime);
  EXPECT_EQ(p.format_label, "QuickTime");
  EXPECT_EQ(p.width, 320u);
  EXPECT_EQ(p.full_height, 180u);
  ASSERT_EQ(p.pixels.size(), 230'400u);
  EXPECT_EQ(p.pixels[4 * 1000 + 0], 0x18);
  EXPECT_EQ(p.pixels[4 * 1000 + 2], 0x1A);
  EXPECT_EQ(p.pixels[4 * 1000 + 3], 0xFF);
  EXPECT_FALSE(p.is_preview);
  EXPECT_EQ(p.tag, rk::decode::kNoTag);
  EXPECT_FALSE(p.colour.needs_conversion);

  const DecodedImage m = archive_marker_image(rk::source::ArchiveKind::TarZst);
  EXPECT_EQ(m.format_label, "TAR.ZST");
  EXPECT_EQ(m.pixels.size(), 4u);
  EXPECT_EQ(m.pixels[3], 0);
  EXPECT_EQ(m.full_width, 1u);
  EXPECT_EQ(archive_label(rk::source::ArchiveKind::SevenZ), "7z");
}

TEST(ItemImages, HalfFloatsAreToneMappedIntoOpaqueRgba8) {
  const auto out = to_rgba8(half_float_row({4.0f, 0.0f, -1.0f, NAN, 1.0f}, 4.0f));
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out[0], 255);  // the peak maps to white
  EXPECT_EQ(out[4], 0);
  EXPECT_EQ(out[8], 0);   // negative
  EXPECT_EQ(out[12], 0);  // NaN
  // 1.0 under a peak of 4: 1 x (1 + 1/16) / 2 = 0.53125, sRGB-encoded.
  EXPECT_EQ(out[16], 193);
  for (int i = 3; i < 20; i += 4) EXPECT_EQ(out[i], 255);
  // An infinite highlight is brighter than any peak: white, as the largest finite value is.
  EXPECT_EQ(to_rgba8(half_float_row({INFINITY}, 4.0f))[0], 255);
  EXPECT_EQ(to_rgba8(half_float_row({INFINITY}, 1.0f))[0], 255);
  // A peak that is no number tone maps as the SDR white of 1.0.
  EXPECT_EQ(to_rgba8(half_float_row({1.0f, 0.5f}, NAN)),
            to_rgba8(half_float_row({1.0f, 0.5f}, 1.0f)));
  // A short buffer leaves the missing pixels zero instead of reading past it.
  DecodedImage truncated = half_float_row({4.0f}, 4.0f);
  truncated.width = 3;
  EXPECT_EQ(to_rgba8(truncated),
            (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ItemImages, Rgba8IsCopied) {
  DecodedImage image;
  image.width = 1;
  image.height = 1;
  image.pixels = {1, 2, 3, 4};
  EXPECT_EQ(to_rgba8(image), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(ItemImages, QuarterTurns) {
  // 3 x 2, pixel value = its index: row 0 is 0 1 2, row 1 is 3 4 5.
  std::vector<std::uint8_t> src;
  for (std::uint8_t i = 0; i < 6; ++i) src.insert(src.end(), {i, i, i, 255});
  auto reds = [](const Rgba8Buffer& b) {
    std::vector<int> r;
    for (std::size_t i = 0; i < b.bytes.size(); i += 4) r.push_back(b.bytes[i]);
    return r;
  };
  const auto cw = rotate_rgba_quarter_turns(src, 3, 2, 1);
  EXPECT_EQ(cw.width, 2u);
  EXPECT_EQ(cw.height, 3u);
  EXPECT_EQ(reds(cw), (std::vector<int>{3, 0, 4, 1, 5, 2}));  // top-left was bottom-left
  EXPECT_EQ(reds(rotate_rgba_quarter_turns(src, 3, 2, 2)), (std::vector<int>{5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(reds(rotate_rgba_quarter_turns(src, 3, 2, 3)), (std::vector<int>{2, 5, 1, 4, 0, 3}));
  EXPECT_EQ(reds(rotate_rgba_quarter_turns(src, 3, 2, 0)), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(rotate_rgba_quarter_turns(src, 3, 2, 0).bytes, src);
}

}  // namespace
}  // namespace rk::app
