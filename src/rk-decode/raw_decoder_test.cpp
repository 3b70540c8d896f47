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

// A DNG holding a 2 x 2 RGGB colour filter array of 16-bit samples: the left half lit red, the
// right half blue; its colour matrix says the sensor sees linear sRGB.
Bytes dng(std::uint32_t w, std::uint32_t h, std::uint16_t orientation, const Bytes& trailing = {}) {
  const std::string path = testing::scratch_path("sensor.dng");
  TIFF* t = TIFFOpen(path.c_str(), "w");
  static const std::uint8_t version[4] = {1, 4, 0, 0};
  static const std::uint16_t pattern_dim[2] = {2, 2};
  static const std::uint8_t cfa[4] = {0, 1, 1, 2};
  // XYZ (D65) to linear sRGB, the matrix DNG wants for a sensor that sees sRGB.
  static const float xyz_to_camera[9] = {3.2406f, -1.5372f, -0.4986f, -0.9689f, 1.8758f,
                                         0.0415f, 0.0557f,  -0.2040f, 1.0570f};
  static const float neutral[3] = {1, 1, 1};
  const std::uint32_t white = 65535;
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, 32803);  // colour filter array
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(t, TIFFTAG_MAKE, "Lumora");
  TIFFSetField(t, TIFFTAG_MODEL, "Test CFA");
  TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, pattern_dim);
  TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, cfa);
  TIFFSetField(t, TIFFTAG_DNGVERSION, version);
  TIFFSetField(t, TIFFTAG_DNGBACKWARDVERSION, version);
  TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Lumora Test CFA");
  TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, xyz_to_camera);
  TIFFSetField(t, TIFFTAG_CALIBRATIONILLUMINANT1, 21);  // D65
  TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, &white);
  std::vector<std::uint16_t> row(w);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const int colour = cfa[(y & 1) * 2 + (x & 1)];  // 0 red, 1 green, 2 blue
      const bool lit = x < w / 2 ? colour == 0 : colour == 2;
      row[x] = lit ? 30000 : 1500;
    }
    TIFFWriteScanline(t, row.data(), y, 0);
  }
  TIFFClose(t);
  Bytes file = testing::read_bytes(path);
  testing::append(file, trailing);
  return file;
}

TEST(DecodeRaw, DngSensorDataIsDeveloped) {
  auto image = decode_image("sensor.dng", dng(128, 96, 1), std::nullopt, false);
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
  auto turned = decode_image("sensor.dng", dng(128, 96, 6), ImageSize{48, 48}, false);
  ASSERT_TRUE(turned) << turned.error().text();
  EXPECT_EQ(turned->full_width, 96u);
  EXPECT_EQ(turned->full_height, 128u);
  EXPECT_EQ(turned->width, 36u);
  EXPECT_EQ(turned->height, 48u);
}

TEST(DecodeRaw, ADevelopmentSmallerThanTheCameraRenderingLosesToIt) {
  const Bytes rendering = jpeg_of(200, 150);
  auto image = decode_image("sensor.dng", dng(128, 96, 1, rendering), std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->width, 200u);
  EXPECT_TRUE(image->is_preview);
  // A smaller rendering loses to the development.
  auto developed =
      decode_image("sensor.dng", dng(128, 96, 1, jpeg_of(64, 48)), std::nullopt, false);
  ASSERT_TRUE(developed) << developed.error().text();
  EXPECT_EQ(developed->width, 128u);
  EXPECT_FALSE(developed->is_preview);
}

TEST(DevelopRawOnThread, AThreadTheSystemRefusesIsAFailedDevelopment) {
  const Bytes file = dng(128, 96, 1);
  EXPECT_TRUE(develop_raw_on_thread(file));
  EXPECT_FALSE(develop_raw_on_thread(file, std::size_t{1} << 46));  // no 64 TiB stack maps
}

}  // namespace
}  // namespace rk::decode
