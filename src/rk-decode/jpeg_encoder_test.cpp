/*
 * Exercises encode_jpeg from both sides: some tests decode its output again and compare pixels and
 * size, others read the raw bytes to pin down the header layout. The markers helper walks the
 * segments so that a test can compare their exact sequence. The remaining checks cover alpha,
 * quality clamping and error texts.
 */
#include "rk-decode/jpeg_encoder.h"

#include <gtest/gtest.h>

#include "rk-decode/decode_entry.h"
#include "rk-decode/jpeg_dimensions.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The marker codes of the file's segments up to the scan.
std::vector<std::uint8_t> markers(const Bytes& jpeg) {
  std::vector<std::uint8_t> found;
  // Starts after the two-byte start of image. A segment's length counts its own two bytes but not
  // the marker, hence the step of 2 + length.
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const std::uint8_t m = jpeg[pos + 1];
    found.push_back(m);
    if (m == 0xDA) break;
    pos += 2 + ((jpeg[pos + 2] << 8) | jpeg[pos + 3]);
  }
  return found;
}

TEST(EncodeJpeg, RoundTripKeepsThePicture) {
  const auto px = testing::pattern(120, 80);
  auto jpeg = encode_jpeg(px, 120, 80, 85);
  ASSERT_TRUE(jpeg) << jpeg.error();
  auto back = decode_image("x.jpg", *jpeg, std::nullopt, false);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->width, 120u);
  EXPECT_EQ(back->height, 80u);
  EXPECT_LT(testing::mean_abs_diff(back->pixels, px), 3.0);
}

TEST(EncodeJpeg, BaselineJfifWithTheStandardSegmentsOnly) {
  auto jpeg = encode_jpeg(testing::pattern(16, 16), 16, 16, 85);
  ASSERT_TRUE(jpeg);
  // APP0, two quantization tables, the baseline frame, four Huffman tables, then the scan. An EXIF
  // or ICC segment would show up here as 0xE1 or 0xE2.
  EXPECT_EQ(markers(*jpeg),
            (std::vector<std::uint8_t>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  // JFIF 1.02, no density units, 1 x 1.
  EXPECT_EQ(Bytes(jpeg->begin() + 6, jpeg->begin() + 18),
            (Bytes{'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1}));
  // Three components, none subsampled.
  const std::size_t sof = 2 + 18 + 2 * 69;
  // Offset 158: 2 bytes of start of image, 18 of APP0 and two table segments of 69 (marker 2,
  // length 2, table id 1, values 64).
  ASSERT_EQ((*jpeg)[sof + 1], 0xC0);
  EXPECT_EQ((*jpeg)[sof + 9], 3);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ((*jpeg)[sof + 10 + c * 3], c + 1);
    EXPECT_EQ((*jpeg)[sof + 11 + c * 3], 0x11);
    EXPECT_EQ((*jpeg)[sof + 12 + c * 3], c == 0 ? 0 : 1);
  }
}

TEST(EncodeJpeg, AlphaIsDroppedAndQualityClamped) {
  // Fully transparent red: compositing would lose the colour, dropping alpha keeps it.
  const std::vector<std::uint8_t> clear_red = {255, 0, 0, 0};
  auto jpeg = encode_jpeg(clear_red, 1, 1, 90);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg_dimensions(*jpeg), (ImageSize{1, 1}));
  auto red = decode_image("x.jpg", *jpeg, std::nullopt, false);
  ASSERT_TRUE(red);
  EXPECT_GT(red->pixels[0], 240);
  EXPECT_LT(red->pixels[1], 20);
  EXPECT_EQ(red->pixels[3], 255);

  const auto px = testing::pattern(24, 24);
  EXPECT_EQ(*encode_jpeg(px, 24, 24, 0), *encode_jpeg(px, 24, 24, 1));
  EXPECT_EQ(*encode_jpeg(px, 24, 24, 150), *encode_jpeg(px, 24, 24, 100));
  EXPECT_NE(*encode_jpeg(px, 24, 24, 50), *encode_jpeg(px, 24, 24, 100));
}

TEST(EncodeJpeg, RefusesWrongBuffers) {
  EXPECT_EQ(encode_jpeg(std::vector<std::uint8_t>(3), 1, 1, 85).error(),
            "Invalid buffer length: expected 4 got 3 for 1x1 image");
  EXPECT_EQ(encode_jpeg({}, 0, 5, 85).error(),
            "Invalid buffer length: expected 0 got 0 for 0x5 image");
  // The buffer length matches here, so the refusal comes from the encoding step: JPEG stores each
  // side in 16 bits, and 70000 exceeds 65535.
  EXPECT_TRUE(encode_jpeg(std::vector<std::uint8_t>(70000u * 4u), 70000, 1, 85)
                  .error()
                  .starts_with("jpeg encode failed: "));
}

}  // namespace
}  // namespace rk::decode
