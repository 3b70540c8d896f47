// The system-imaging decoder (libvips) on its own and as the registry's first fallback: labels,
// colour contexts, embedded thumbnails, blocked loaders, hostile sizes, the HDR maths and the
// half-float conversion.

#include "rk-decode/system_imaging_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "rk-decode/decode_entry.h"
#include "rk-decode/half_float.h"
#include "rk-decode/hdr_signal.h"
#include "rk-decode/jpeg_decoder.h"
#include "rk-decode/stills_test_fixtures.h"
#include "rk-platform/linux_texts.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SystemImagingDecoder, RefusedJpegIsReadByTheFallbackAndKeepsTheFirstError) {
  // Wider than the JPEG decoder takes (16,384 pixels a side): libvips reads it.
  const std::uint32_t w = kJpegMaxSide + 1, h = 8;
  const Bytes jpeg = testing::turbo_jpeg(testing::pattern(w, h), w, h, TJSAMP_444);
  const auto first = decode_jpeg({jpeg, std::nullopt, false});
  ASSERT_FALSE(first);

  auto image = decode_image("wide.jpg", jpeg, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->format_label, "JPEG");
  ASSERT_TRUE(image->fallback_note);
  EXPECT_EQ(*image->fallback_note, first.error().text());
  EXPECT_EQ(image->width, w);
  EXPECT_EQ(image->height, h);
  const auto* right = testing::pixel_at(*image, w - 1, 4);
  EXPECT_GT(right[0], 230);  // the pattern's red ramp ends bright

  auto boxed = decode_image("wide.jpg", jpeg, ImageSize{1024, 1024}, false);
  ASSERT_TRUE(boxed) << boxed.error().text();
  EXPECT_EQ(boxed->width, 1024u);
  EXPECT_EQ(boxed->height, 1u);
  EXPECT_EQ(boxed->full_width, w);
}

TEST(SystemImagingDecoder, LabelsComeFromTheHeifBrandSniff) {
  const Bytes png = testing::magick("-size 6x4 xc:lime", "system-imaging.png");
  ASSERT_FALSE(png.empty());
  auto image = decode_system_imaging({png, std::nullopt, false});
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->format_label, "HEIF");
  EXPECT_EQ(image->width, 6u);
  const auto* p = testing::pixel_at(*image, 3, 2);
  EXPECT_EQ(p[1], 255);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[3], 255);
}

// Grey TIFFs of 32-bit samples, which the TIFF decoder refuses: float samples run 0..1 and
// integers use their whole range, and both come out as the same white-to-black ramp.
TEST(SystemImagingDecoder, WideGreySamplesKeepTheirRange) {
  // 32-bit integer samples reach the fallback (libtiff's RGBA interface refuses them); float
  // samples the TIFF decoder reads itself.
  const std::pair<const char*, bool> kinds[] = {
      {"-define quantum:format=floating-point -depth 32", false}, {"-depth 32", true}};
  for (const auto& [kind, through_fallback] : kinds) {
    // ImageMagick writes float TIFFs whole but exits non-zero over its predictor tag.
    const Bytes tiff = testing::tool(std::string("convert -size 8x11 gradient:white-black ") +
                                         kind + " {out} 2>/dev/null" + " || test -s {out}",
                                     "wide-grey.tif");
    ASSERT_FALSE(tiff.empty()) << kind;
    auto image = decode_image("wide-grey.tif", tiff, std::nullopt, false);
    ASSERT_TRUE(image) << kind << ": " << image.error().text();
    EXPECT_EQ(image->fallback_note.has_value(), through_fallback) << kind;
    EXPECT_EQ(image->format_label, "TIFF");
    const auto* top = testing::pixel_at(*image, 4, 0);
    const auto* middle = testing::pixel_at(*image, 4, 5);
    const auto* bottom = testing::pixel_at(*image, 4, 10);
    EXPECT_EQ(top[0], 255) << kind;
    EXPECT_NEAR(middle[0], 128, 2) << kind;
    EXPECT_EQ(bottom[0], 0) << kind;
    EXPECT_EQ(middle[1], middle[0]) << kind;
    EXPECT_EQ(middle[3], 255) << kind;
  }
}

TEST(SystemImagingDecoder, NoCodecAndBlockedLoadersGiveTheMissingCodecText) {
  const std::string no_codec(platform::texts::kSystemImagingNoCodec);
  const Bytes garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  auto result = decode_system_imaging({garbage, std::nullopt, false});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), no_codec);
  // PCX is read only by ImageMagick's loader, which libvips marks as unfit for untrusted input.
  const Bytes pcx = testing::magick("-size 5x2 xc:blue", "blocked.pcx");
  ASSERT_FALSE(pcx.empty());
  auto blocked = decode_system_imaging({pcx, std::nullopt, false});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message(), no_codec);
  EXPECT_EQ(decode_image("a.pcx", pcx, std::nullopt, false).error().text(), "unsupported format");
}

TEST(SystemImagingDecoder, HostileSizesAreRefusedBeforeThePixelsAreRead) {
  // A PNG whose header claims 100,000 x 100,000 pixels and whose data stops at once.
  Bytes png = testing::magick("-size 2x2 xc:red", "huge.png");
  ASSERT_GT(png.size(), 33u);
  for (int i = 0; i < 2; ++i) {
    const std::size_t at = 16 + 4 * i;
    png[at] = 0x00, png[at + 1] = 0x01, png[at + 2] = 0x86, png[at + 3] = 0xA0;
  }
  const unsigned long crc = crc32(0, &png[12], 17);  // the IHDR chunk's type and data
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  auto result = decode_system_imaging({png, std::nullopt, false});
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message().find("exceeds the decoding memory limit"), std::string::npos)
      << result.error().message();
}

// A PNG whose first IDAT chunk carries a wrong CRC; small, so the damaged rows fall in the
// image's last strip.
Bytes png_with_bad_idat_crc() {
  Bytes png = testing::magick("-size 32x32 gradient:red-blue -depth 8", "bad-crc.png");
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0 && at + 12 + length <= png.size()) {
      png[at + 8 + length] ^= 0xFF;
      return png;
    }
    at += 12 + length;
  }
  return {};
}

// A damaged file that the format's own decoder refuses stays refused: the system-imaging
// fallback must not hand back a picture that is blank where its data is missing.
TEST(SystemImagingDecoder, DamagedFilesAreErrorsNotPartlyBlankPictures) {
  struct Case {
    std::string name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  const std::string picture = "-size 300x200 plasma:fractal -seed 7";
  for (const char* name : {"cut.png", "cut.gif", "cut.webp", "cut.tif", "cut.jpg"}) {
    const Bytes whole = testing::magick("-seed 7 " + picture, name);
    ASSERT_GT(whole.size(), 1000u) << name;
    ASSERT_TRUE(decode_system_imaging({whole, std::nullopt, false})) << name;
    cases.push_back({name, Bytes(whole.begin(), whole.begin() + 500)});
    cases.push_back({name, Bytes(whole.begin(), whole.begin() + whole.size() / 2)});
  }
  const Bytes interlaced = testing::magick(picture + " -interlace PNG", "cut-adam7.png");
  cases.push_back({"cut-adam7.png", Bytes(interlaced.begin(), interlaced.begin() + 500)});
  cases.push_back({"bad-crc.png", png_with_bad_idat_crc()});
  ASSERT_FALSE(cases.back().bytes.empty());

  for (const auto& c : cases) {
    const std::string what = fmt::format("{} of {} bytes", c.name, c.bytes.size());
    EXPECT_FALSE(decode_system_imaging({c.bytes, std::nullopt, false})) << what;
    // A JPEG cut short is the JPEG decoder's to judge: its lenient pass shows what is there and
    // notes why (see jpeg_decoder_test.cpp).
    if (c.name.ends_with(".jpg")) continue;
    auto entry = decode_image(c.name, c.bytes, std::nullopt, false);
    EXPECT_FALSE(entry) << what << " decoded, note: " << entry->fallback_note.value_or("none");
    if (!entry) {
      EXPECT_EQ(entry.error().kind(), DecodeError::Kind::Corrupt) << what;
    }
  }
  // libvips can lose a loader's error between its worker threads; asked again and again, the
  // damaged file is refused every time.
  for (int i = 0; i < 200; ++i) {
    ASSERT_FALSE(decode_system_imaging({cases.back().bytes, std::nullopt, false}))
        << "attempt " << i;
  }
}

Bytes jpeg_with_exif(const Exiv2::ExifData& exif) {
  return testing::with_segment(testing::turbo_jpeg(testing::pattern(32, 24), 32, 24, TJSAMP_420),
                               0xE1, testing::exif_payload(exif));
}

TEST(SystemImagingColourContexts, ExifColourSpaceAndIccProfiles) {
  Exiv2::ExifData adobe;
  adobe["Exif.Photo.ColorSpace"] = std::uint16_t{2};
  Exiv2::ExifData uncalibrated_r03;
  uncalibrated_r03["Exif.Photo.ColorSpace"] = std::uint16_t{65535};
  uncalibrated_r03["Exif.Iop.InteroperabilityIndex"] = "R03";
  Exiv2::ExifData srgb;
  srgb["Exif.Photo.ColorSpace"] = std::uint16_t{1};
  struct Case {
    const char* name;
    Bytes bytes;
    bool converts;
  };
  const Case cases[] = {
      {"colour space 2", jpeg_with_exif(adobe), true},
      {"uncalibrated with R03", jpeg_with_exif(uncalibrated_r03), true},
      {"colour space 1", jpeg_with_exif(srgb), false},
  };
  for (const auto& c : cases) {
    auto image = decode_system_imaging({c.bytes, std::nullopt, false});
    ASSERT_TRUE(image) << c.name << ": " << image.error().text();
    EXPECT_EQ(image->colour.needs_conversion, c.converts) << c.name;
    if (c.converts) {
      // Adobe RGB's green primary lies far outside sRGB: its red share in sRGB is negative.
      EXPECT_LT(image->colour.matrix[1], -0.1f) << c.name;
      EXPECT_NEAR(image->colour.trc[0], 563.0f / 256.0f, 0.01f) << c.name;
    }
  }

  // An ICC profile is the answer whatever the EXIF says.
  const Bytes p3 = testing::rgb_profile(testing::kP3Primaries);
  Bytes icc_payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  testing::append(icc_payload, p3);
  const Bytes tagged = testing::with_segment(jpeg_with_exif(adobe), 0xE2, icc_payload);
  auto image = decode_system_imaging({tagged, std::nullopt, false});
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_TRUE(image->colour.needs_conversion);
  EXPECT_GT(image->colour.matrix[0], 1.1f);  // P3 red is redder than sRGB red
  EXPECT_NEAR(image->colour.trc[0], 2.4f, 0.01f);
}

TEST(SystemImagingDecoder, ExifThumbnailServesAPreviewWhenOneWillDo) {
  const Bytes thumb = testing::turbo_jpeg(testing::pattern(40, 30), 40, 30, TJSAMP_420);
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "TestCam";
  Exiv2::ExifThumb(exif).setJpegThumbnail(thumb.data(), static_cast<long>(thumb.size()));
  const Bytes jpeg =
      testing::with_segment(testing::turbo_jpeg(testing::pattern(320, 240), 320, 240, TJSAMP_420),
                            0xE1, testing::exif_payload(exif));
  auto preview = decode_system_imaging({jpeg, std::nullopt, true});
  ASSERT_TRUE(preview) << preview.error().text();
  EXPECT_TRUE(preview->is_preview);
  EXPECT_EQ(preview->width, 40u);
  EXPECT_EQ(preview->full_width, 320u);
  EXPECT_EQ(preview->full_height, 240u);
  auto full = decode_system_imaging({jpeg, std::nullopt, false});
  ASSERT_TRUE(full);
  EXPECT_FALSE(full->is_preview);
  EXPECT_EQ(full->width, 320u);
}

TEST(SystemImagingDecoder, ManyThreadsAtOnce) {
  const Bytes png =
      testing::magick("-size 300x200 gradient:red-blue", "system-imaging-threads.png");
  ASSERT_FALSE(png.empty());
  const auto reference = decode_system_imaging({png, ImageSize{64, 64}, false});
  ASSERT_TRUE(reference) << reference.error().text();
  std::atomic<int> same{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        auto image = decode_system_imaging({png, ImageSize{64, 64}, false});
        if (image && image->pixels == reference->pixels) ++same;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(same.load(), 30);
}

TEST(HdrSignal, PeakIsTheBrightestColourAndAtLeastOne) {
  const std::vector<float> dim = {0.9f, 0.2f, 0.1f, 1.0f, 0.3f, 0.5f, 0.7f, 5.0f};
  EXPECT_EQ(rgb_peak(dim), 1.0f);  // alpha (5.0) is not looked at
  const std::vector<float> bright = {0.9f, 3.5f, 0.1f, 1.0f};
  EXPECT_EQ(rgb_peak(bright), 3.5f);
}

TEST(HdrSignal, TransferReferencePoints) {
  // PQ: 0.5807 is 203 nits; 1.0 is 10,000 nits. HLG: reference white 0.75 is 203 nits.
  EXPECT_NEAR(pq_to_linear(0.5807) * 10000, 203, 1.0);
  EXPECT_NEAR(pq_to_linear(1.0), 1.0, 1e-9);
  std::vector<float> px = {0.5807f, 0.5807f, 0.5807f, 0.25f, 0.75f, 0.75f, 0.75f, 1.0f};
  hdr_signal_to_linear(std::span(px).first(4), NclxColour{1, 16, 1, true});
  hdr_signal_to_linear(std::span(px).subspan(4), NclxColour{1, 18, 1, true});
  for (int i : {0, 1, 2, 4, 5, 6}) EXPECT_NEAR(px[i], 1.0f, 0.01f) << i;
  EXPECT_EQ(px[3], 0.25f);  // alpha untouched
  // BT.2020 primaries: pure 2020 red lies outside sRGB, so green and blue go negative.
  std::vector<float> red = {1.0f, 0.0f, 0.0f, 1.0f};
  hdr_signal_to_linear(red, NclxColour{9, 16, 9, true});
  EXPECT_GT(red[0], 49.0f);
  EXPECT_LT(red[1], 0.0f);
}

TEST(FloatToHalf, RoundingAndSpecialValues) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float value;
    std::uint16_t half;
  };
  const Case cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {0.5f, 0x3800},
      {65504.0f, 0x7BFF},  // the largest half
      {65519.0f, 0x7BFF},  // still rounds down
      {65520.0f, 0x7C00},  // rounds to infinity
      {1e10f, 0x7C00},
      {-inf, 0xFC00},
      {1.0f + 1.0f / 2048, 0x3C00},        // a tie rounds to even (down)
      {1.0f + 3.0f / 2048, 0x3C02},        // a tie rounds to even (up)
      {6.103515625e-05f, 0x0400},          // the smallest normal half
      {5.9604644775390625e-08f, 0x0001},   // the smallest subnormal
      {2.98023223876953125e-08f, 0x0000},  // half of it: a tie, to even (zero)
      {1e-12f, 0x0000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(float_to_half(c.value), c.half) << c.value;
  }
  const std::uint16_t nan = float_to_half(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(nan & 0x7C00, 0x7C00);
  EXPECT_NE(nan & 0x03FF, 0);
  // Every half survives the round trip.
  for (std::uint32_t h = 0; h < 0x7C00; ++h) {
    ASSERT_EQ(float_to_half(half_to_float(static_cast<std::uint16_t>(h))), h);
  }
}

}  // namespace
}  // namespace rk::decode
