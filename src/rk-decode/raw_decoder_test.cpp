// Camera RAW: the embedded-JPEG search, the 4,000-pixel rule between the camera's rendering and
// development, and real development of DNG files written by libtiff (a colour filter array with
// the DNG tags) through LibRaw.

#include "rk-decode/raw_decoder.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include "rk-decode/decode_entry.h"
#include "rk-decode/raw_develop.h"
#include "rk-decode/raw_previews.h"
#include "rk-decode/stills_test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes jpeg_of(std::uint32_t w, std::uint32_t h, int quality = 80) {
  return testing::turbo_jpeg(testing::pattern(w, h), static_cast<int>(w), static_cast<int>(h),
                             TJSAMP_420, quality);
}

Bytes filler(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7 + seed) % 251);
  return b;
}

// A little-endian TIFF header whose IFD 0 holds only an Orientation, as RAW files begin.
Bytes tiff_head(std::uint16_t orientation) {
  return {'I',
          'I',
          42,
          0,
          8,
          0,
          0,
          0,  // header, IFD at 8
          1,
          0,  // one entry
          0x12,
          0x01,
          3,
          0,
          1,
          0,
          0,
          0,  // Orientation, SHORT, 1
          static_cast<std::uint8_t>(orientation),
          0,
          0,
          0,  // value
          0,
          0,
          0,
          0};  // no next IFD
}

Bytes raw_like(std::uint16_t orientation, const std::vector<Bytes>& jpegs) {
  Bytes file = tiff_head(orientation);
  for (const auto& j : jpegs) {
    testing::append(file, filler(300, static_cast<std::uint8_t>(j.size())));
    testing::append(file, j);
  }
  testing::append(file, filler(300, 3));
  return file;
}

TEST(FindEmbeddedJpegs, LongestFirstAndOnlyCompleteOnes) {
  const Bytes small = jpeg_of(16, 16), big = jpeg_of(64, 48);
  Bytes file = filler(50, 1);
  const std::size_t small_at = file.size();
  testing::append(file, small);
  testing::append(file, filler(20, 2));
  const std::size_t big_at = file.size();
  testing::append(file, big);
  const std::size_t same_at = file.size();
  testing::append(file, small);  // the same length as the first: stays after it
  const auto found = find_embedded_jpegs(file);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].start, big_at);
  EXPECT_EQ(found[0].end, big_at + big.size());
  EXPECT_EQ(found[1].start, small_at);
  EXPECT_EQ(found[2].start, same_at);

  // A truncated JPEG (no end marker) is not listed; a complete one after it is.
  Bytes cut(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(big.size() - 2));
  Bytes second = filler(10, 4);
  testing::append(second, cut);
  const std::size_t later = second.size();
  testing::append(second, small);
  const auto after_cut = find_embedded_jpegs(second);
  ASSERT_EQ(after_cut.size(), 1u);
  EXPECT_EQ(after_cut[0].start, later);

  // A segment length below 2 abandons the candidate; the scan resumes after its first byte.
  Bytes bad = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01};
  testing::append(bad, small);
  const auto after_bad = find_embedded_jpegs(bad);
  ASSERT_EQ(after_bad.size(), 1u);
  EXPECT_EQ(after_bad[0].start, 6u);

  // A JPEG carrying an EXIF thumbnail is one candidate.
  Exiv2::ExifData exif;
  const Bytes thumb = jpeg_of(16, 12);
  Exiv2::ExifThumb(exif).setJpegThumbnail(thumb.data(), static_cast<long>(thumb.size()));
  const Bytes nested = testing::with_segment(big, 0xE1, testing::exif_payload(exif));
  const auto one = find_embedded_jpegs(nested);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].length(), nested.size());
}

TEST(FindEmbeddedJpegs, CrowdedFalseStartsStayLinear) {
  // Start markers whose walks all run to the end of the file: the scan's step budget ends it.
  Bytes hostile;
  for (int i = 0; i < 300'000; ++i) testing::append(hostile, Bytes{0xFF, 0xD8, 0xFF, 0xDA, 0, 2});
  EXPECT_TRUE(find_embedded_jpegs(hostile).empty());
}

TEST(DecodeRaw, FourThousandPixelsIsLargeEnough) {
  const Bytes large = jpeg_of(4000, 40, 50), almost = jpeg_of(3999, 40, 50);
  const Bytes small = jpeg_of(160, 120);

  auto full = decode_image("a.arw", raw_like(1, {small, large}), std::nullopt, false);
  ASSERT_TRUE(full) << full.error().text();
  EXPECT_EQ(full->format_label, "RAW");
  EXPECT_EQ(full->width, 4000u);
  EXPECT_FALSE(full->is_preview);
  EXPECT_FALSE(full->colour.needs_conversion);

  // 3,999 pixels: developed; the synthetic sensor data does not develop, so the rendering comes
  // back marked as a preview.
  auto fallback = decode_image("a.nef", raw_like(1, {almost, small}), std::nullopt, false);
  ASSERT_TRUE(fallback) << fallback.error().text();
  EXPECT_EQ(fallback->width, 3999u);
  EXPECT_TRUE(fallback->is_preview);

  // A preview will do: served at once.
  auto preview = decode_image("a.NEF", raw_like(1, {almost}), ImageSize{400, 400}, true);
  ASSERT_TRUE(preview) << preview.error().text();
  EXPECT_TRUE(preview->is_preview);
  EXPECT_EQ(preview->width, 400u);
  EXPECT_EQ(preview->full_width, 3999u);

  // The RAW file's orientation turns the camera's rendering upright.
  auto turned = decode_image("a.cr2", raw_like(6, {large}), ImageSize{100, 100}, false);
  ASSERT_TRUE(turned) << turned.error().text();
  EXPECT_EQ(turned->full_width, 40u);
  EXPECT_EQ(turned->full_height, 4000u);
  EXPECT_EQ(turned->height, 100u);
  EXPECT_FALSE(turned->is_preview);
}

TEST(DecodeRaw, NothingDecodableIsAnError) {
  auto result = decode_image("x.dng", filler(5000, 9), std::nullopt, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "no decodable embedded preview and demosaic failed");
  const Bytes jpeg = jpeg_of(64, 64);
  auto truncated = decode_image("x.raf", raw_like(1, {Bytes(jpeg.begin(), jpeg.begin() + 200)}),
                                std::nullopt, false);
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().message(), "no decodable embedded preview and demosaic failed");
}

TEST(IsRawExtension, TheElevenExtensions) {
  for (const char* ext :
       {"arw", "nef", "cr2", "cr3", "dng", "raf", "rw2", "orf", "srw", "pef", "raw"}) {
    EXPECT_TRUE(is_raw_extension(ext)) << ext;
  }
  for (const char* ext : {"tiff", "nrw", "", "ARW", "dngx"})
    EXPECT_FALSE(is_raw_extension(ext)) << ext;
}

TEST(DecodeRaw, DngSensorDataIsDeveloped) {
  auto image = decode_image("sensor.dng", testing::dng(128, 96, 1), std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->format_label, "RAW");
  EXPECT_EQ(image->width, 128u);
  EXPECT_EQ(image->height, 96u);
  EXPECT_FALSE(image->is_preview);
  const auto* left = testing::pixel_at(*image, 20, 48);
  const auto* right = testing::pixel_at(*image, 108, 48);
  EXPECT_GT(left[0], 2 * std::max(left[1], left[2])) << int(left[0]) << " " << int(left[1]);
  EXPECT_GT(right[2], 2 * std::max(right[0], right[1])) << int(right[2]) << " " << int(right[1]);
  EXPECT_EQ(left[3], 255);

  // The development is upright: the orientation is applied once.
  auto turned = decode_image("sensor.dng", testing::dng(128, 96, 6), ImageSize{48, 48}, false);
  ASSERT_TRUE(turned) << turned.error().text();
  EXPECT_EQ(turned->full_width, 96u);
  EXPECT_EQ(turned->full_height, 128u);
  EXPECT_EQ(turned->width, 36u);
  EXPECT_EQ(turned->height, 48u);
}

TEST(DecodeRaw, ADevelopmentSmallerThanTheCameraRenderingLosesToIt) {
  const Bytes rendering = jpeg_of(200, 150);
  auto image = decode_image("sensor.dng", testing::dng(128, 96, 1, rendering), std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->width, 200u);
  EXPECT_TRUE(image->is_preview);
  // A smaller rendering loses to the development.
  auto developed =
      decode_image("sensor.dng", testing::dng(128, 96, 1, jpeg_of(64, 48)), std::nullopt, false);
  ASSERT_TRUE(developed) << developed.error().text();
  EXPECT_EQ(developed->width, 128u);
  EXPECT_FALSE(developed->is_preview);
}

TEST(DevelopRawOnThread, AThreadTheSystemRefusesIsAFailedDevelopment) {
  const Bytes file = testing::dng(128, 96, 1);
  EXPECT_TRUE(develop_raw_on_thread(file));
  EXPECT_FALSE(develop_raw_on_thread(file, nullptr, std::size_t{1} << 46));  // no 64 TiB stack
}

}  // namespace
}  // namespace rk::decode
