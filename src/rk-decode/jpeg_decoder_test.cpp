#include "rk-decode/jpeg_decoder.h"

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>

#include "rk-decode/decode_entry.h"
#include "rk-decode/exif_thumbnail.h"
#include "rk-decode/fit_within.h"
#include "rk-decode/jpeg_dimensions.h"
#include "rk-decode/jpeg_icc.h"
#include "rk-decode/jpeg_test_fixtures.h"
#include "rk-decode/system_imaging_decoder.h"
#include "rk-decode/test_fixtures.h"
#include "support/largest_allocation.h"
#include "support/testdata.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<int, 3>;
using testing::declaring;
using testing::pattern;
using testing::turbo_jpeg;

// A libjpeg encode of w x h samples of `components` channels in `space`, every row the same
// function of its index; `configure` runs after the defaults are set.
template <typename Configure, typename Row>
Bytes libjpeg_encode(int w, int h, int components, J_COLOR_SPACE space, Configure configure,
                     Row fill_row) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = components;
  c.in_color_space = space;
  jpeg_set_defaults(&c);
  configure(c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(w) * components);
  while (c.next_scanline < c.image_height) {
    fill_row(row, c.next_scanline);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

// A progressive JPEG whose scan script has one scan for the DC coefficients and then one scan
// for every AC coefficient of every component.
Bytes many_scan_jpeg(int components, int w, int h) {
  std::vector<jpeg_scan_info> scans;
  jpeg_scan_info dc{};
  dc.comps_in_scan = components;
  for (int i = 0; i < components; ++i) dc.component_index[i] = i;
  scans.push_back(dc);
  for (int comp = 0; comp < components; ++comp) {
    for (int k = 1; k < 64; ++k) {
      jpeg_scan_info s{};
      s.comps_in_scan = 1;
      s.component_index[0] = comp;
      s.Ss = k;
      s.Se = k;
      scans.push_back(s);
    }
  }
  return libjpeg_encode(
      w, h, components, components == 1 ? JCS_GRAYSCALE : JCS_RGB,
      [&](jpeg_compress_struct& c) {
        c.scan_info = scans.data();
        c.num_scans = static_cast<int>(scans.size());
      },
      [](std::vector<unsigned char>& row, unsigned y) {
        for (std::size_t x = 0; x < row.size(); ++x) row[x] = static_cast<unsigned char>(x * 3 + y);
      });
}

// The mean colour of a 9 x 9 block around (fx, fy) given as fractions of the image size.
std::array<double, 3> sample(const DecodedImage& img, double fx, double fy) {
  const auto cx = static_cast<std::uint32_t>(fx * img.width);
  const auto cy = static_cast<std::uint32_t>(fy * img.height);
  std::array<double, 3> sum{};
  for (std::uint32_t y = cy - 4; y <= cy + 4; ++y) {
    for (std::uint32_t x = cx - 4; x <= cx + 4; ++x) {
      for (int k = 0; k < 3; ++k) sum[k] += testing::pixel_at(img, x, y)[k];
    }
  }
  for (auto& s : sum) s /= 81.0;
  return sum;
}

TEST(JpegDecoder, AllExifOrientationsShowTheSameUprightPicture) {
  const auto dir = rk::testing::outside_folder("jpeg/exif-orientation");
  for (const std::string set : {"Landscape", "Portrait"}) {
    const bool landscape = set == "Landscape";
    for (const std::optional<ImageSize> box :
         {std::optional<ImageSize>{}, std::optional<ImageSize>{ImageSize{450, 450}}}) {
      std::optional<DecodedImage> reference;
      for (int n = 0; n <= 8; ++n) {
        const std::string name = set + "_" + std::to_string(n) + ".jpg";
        const Bytes bytes = testing::read_bytes(dir / name);
        ASSERT_FALSE(bytes.empty()) << name;
        auto image = decode_image(name, bytes, box, false);
        ASSERT_TRUE(image) << name << ": " << image.error().text();
        EXPECT_EQ(image->full_width, landscape ? 1800u : 1200u) << name;
        EXPECT_EQ(image->full_height, landscape ? 1200u : 1800u) << name;
        if (box) {
          EXPECT_EQ(std::max(image->width, image->height), 450u) << name;
        }
        if (!reference) {
          reference = std::move(*image);
          continue;
        }
        ASSERT_EQ(image->width, reference->width) << name;
        // Away from the centre, where each file shows its own orientation number, and from
        // the side labels.
        for (const auto& [fx, fy] : {std::pair{0.25, 0.3}, {0.75, 0.3}, {0.3, 0.75}, {0.7, 0.75}}) {
          const auto a = sample(*image, fx, fy), b = sample(*reference, fx, fy);
          for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(a[k], b[k], 16.0) << name << " at " << fx << "," << fy;
          }
        }
      }
    }
  }
}

TEST(JpegDecoder, GreyImagesComeOutWithEqualChannels) {
  const Bytes jpeg = turbo_jpeg(pattern(64, 48), 64, 48, TJSAMP_GRAY);
  auto image = decode_image("grey.jpg", jpeg, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
    ASSERT_EQ(image->pixels[i], image->pixels[i + 1]);
    ASSERT_EQ(image->pixels[i], image->pixels[i + 2]);
    ASSERT_EQ(image->pixels[i + 3], 255);
  }
}

TEST(JpegDecoder, SidesBeyondTheLimitAreRefusedInBothPasses) {
  const Bytes wide = turbo_jpeg(Bytes(20000u * 16u * 4u, 90), 20000, 16, TJSAMP_420, 50);
  auto refused = decode_jpeg_rgba(wide);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "image size 20000x16 exceeds the limit of 16384x16384 pixels");
  const Bytes at_limit = turbo_jpeg(Bytes(16384u * 8u * 4u, 90), 16384, 8, TJSAMP_420, 50);
  EXPECT_TRUE(decode_jpeg_rgba(at_limit));
}

TEST(JpegDecoder, MoreThanAHundredScansAreRefused) {
  const Bytes colour = many_scan_jpeg(3, 32, 32);  // 1 + 3 x 63 = 190 scans
  EXPECT_EQ(jpeg_scan_count(colour), 190u);
  auto refused = decode_image("scans.jpg", colour, std::nullopt, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "corrupt image: too many progressive scans (more than 100)");
  // The system-imaging fallback keeps the same limit.
  EXPECT_EQ(decode_system_imaging({colour, std::nullopt, false}).error().text(),
            refused.error().text());
  const Bytes grey = many_scan_jpeg(1, 32, 32);  // 64 scans
  EXPECT_EQ(jpeg_scan_count(grey), 64u);
  auto decoded = decode_image("scans.jpg", grey, std::nullopt, false);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(decoded->width, 32u);
}

TEST(JpegDecoder, TruncatedFileDecodesLenientlyWithTheStrictRefusalAsNote) {
  Bytes jpeg = turbo_jpeg(pattern(256, 256), 256, 256, TJSAMP_420);
  jpeg.resize(jpeg.size() * 2 / 3);
  EXPECT_FALSE(decode_jpeg_pass(jpeg, {.strict = true, .fit_box = std::nullopt}));
  auto image = decode_image("cut.jpg", jpeg, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(image->format_label, "JPEG");
  ASSERT_TRUE(image->fallback_note);
  EXPECT_TRUE(image->fallback_note->starts_with("Corrupt JPEG data") ||
              image->fallback_note->starts_with("Premature end"))
      << *image->fallback_note;
  // Garbage is refused by both passes with the library's text.
  Bytes garbage = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x03, 0x01};
  auto refused = decode_image("x.jpg", garbage, std::nullopt, false);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().text().starts_with("corrupt image: ")) << refused.error().text();
}

// A few hundred bytes declaring 16384 x 16384, their scan data cut short: the library decodes
// such a file to the declared size all the same, filling in the missing data (1 GiB of RGBA for
// a flat grey picture, in each of the two passes). The size that would be decoded, the full one
// or the DCT-scaled one for a box, is checked against the decoding limit before the output is
// allocated; a picture within it shows with the note that its data ended early.
TEST(JpegDecoder, TheDecodedSizeIsCheckedAgainstTheDecodingLimitBeforeAllocation) {
  const Bytes cut = testing::cut_short_jpeg_declaring(16384, 16384);
  ASSERT_LT(cut.size(), 1000u);
  ASSERT_EQ(jpeg_dimensions(cut), (ImageSize{16384, 16384}));
  auto beyond = [](int width, int height) {
    return fmt::format(
        "corrupt image: image of {}x{} pixels exceeds the decoding memory limit of 512 MiB", width,
        height);
  };
  struct Case {
    const char* name;
    std::optional<ImageSize> box;
    bool allow_preview;
    std::string error;            // empty: decodes
    ImageSize size;               // of a decoded picture
    std::size_t largest_at_most;  // the largest heap block the decode may ask for (the
                                  // DCT-scaled picture the library writes is one)
  };
  const Case cases[] = {
      // The Original view, and the launch's decode, which accepts a preview.
      {"full size", {}, false, beyond(16384, 16384), {}, 1 << 20},
      {"full size, preview allowed", {}, true, beyond(16384, 16384), {}, 1 << 20},
      // The Fit view: decoded at 1/8 (2048 x 2048), then fitted.
      {"window box", ImageSize{1920, 1080}, false, "", {1080, 1080}, 2048u * 2048u * 4u},
      // A box whose covering DCT scale, 6/8, is itself beyond the limit.
      {"large box", ImageSize{12000, 12000}, false, beyond(12288, 12288), {}, 1 << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t largest = 0;
    std::expected<DecodedImage, DecodeError> image;
    {
      const rk::testing::LargestAllocation watch;
      image = decode_image("cut.jpg", cut, c.box, c.allow_preview);
      largest = watch.bytes();
    }
    // Allocations are watched through AddressSanitizer's hook; without it only the outcome.
    if (rk::testing::LargestAllocation::available()) {
      EXPECT_LE(largest, c.largest_at_most);
    }
    if (!c.error.empty()) {
      if (image) {
        ADD_FAILURE() << "decoded " << image->width << "x" << image->height;
      } else {
        EXPECT_EQ(image.error().text(), c.error);
      }
      continue;
    }
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_EQ((ImageSize{image->width, image->height}), c.size);
    EXPECT_EQ((ImageSize{image->full_width, image->full_height}), (ImageSize{16384, 16384}));
    EXPECT_EQ(image->fallback_note, "Premature end of JPEG file");
  }
}

TEST(JpegDecoder, AProgressiveFileHoldingItsFullSizeInCoefficientsIsCheckedToo) {
  // A progressive file keeps every coefficient of its full size while it decodes, into a box or
  // not. Refused by the JPEG decoder itself, through the decode entry: the system decoder a
  // damaged JPEG falls back to would decode these for minutes and gigabytes.
  const auto cut_progressive = [](std::uint16_t width, std::uint16_t height, int subsampling) {
    return testing::cut_into_first_scan(
        testing::declaring(turbo_jpeg(pattern(16, 16), 16, 16, subsampling, 90, TJFLAG_PROGRESSIVE),
                           width, height),
        8);
  };
  const struct {
    const char* what;
    Bytes file;
    const char* size;
  } cases[] = {
      // 16384 x 16384 at 4:2:0 would hold 768 MiB of coefficients.
      {"4:2:0", cut_progressive(16384, 16384, TJSAMP_420), "16384x16384"},
      // At 4:4:4 the coefficients of 11000 x 11000 (692 MiB) exceed the limit while its pixels
      // (462 MiB) would not.
      {"4:4:4", cut_progressive(11000, 11000, TJSAMP_444), "11000x11000"},
  };
  for (const auto& c : cases) {
    ASSERT_LT(c.file.size(), 1000u);
    for (const std::optional<ImageSize> box :
         {std::optional<ImageSize>{ImageSize{1920, 1080}}, std::optional<ImageSize>{}}) {
      SCOPED_TRACE(fmt::format("{} {}", c.what, box ? "into the window's box" : "full size"));
      std::size_t largest = 0;
      std::expected<DecodedImage, DecodeError> image;
      {
        const rk::testing::LargestAllocation watch;
        image = decode_image("cut.jpg", c.file, box, false);
        largest = watch.bytes();
      }
      if (rk::testing::LargestAllocation::available()) {
        EXPECT_LE(largest, 1u << 20);
      }
      ASSERT_FALSE(image) << "decoded " << image->width << "x" << image->height;
      EXPECT_EQ(image.error().text(),
                fmt::format("corrupt image: image of {} pixels exceeds the decoding memory limit "
                            "of 512 MiB",
                            c.size));
    }
  }
  // A progressive photo whose coefficients fit the limit decodes into the box as before.
  const Bytes photo =
      turbo_jpeg(pattern(3000, 2000), 3000, 2000, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
  auto boxed = decode_image("photo.jpg", photo, ImageSize{1920, 1080}, false);
  ASSERT_TRUE(boxed) << boxed.error().text();
  EXPECT_EQ((ImageSize{boxed->width, boxed->height}), (ImageSize{1620, 1080}));
  EXPECT_EQ((ImageSize{boxed->full_width, boxed->full_height}), (ImageSize{3000, 2000}));
}

TEST(JpegDecoder, BoxDecodesUseDctScalingAndMatchAFullDecodeThenFit) {
  const Bytes jpeg = turbo_jpeg(pattern(1600, 1200), 1600, 1200, TJSAMP_420, 95);
  auto boxed = decode_image("big.jpg", jpeg, ImageSize{400, 400}, false);
  ASSERT_TRUE(boxed);
  EXPECT_EQ(boxed->width, 400u);
  EXPECT_EQ(boxed->height, 300u);
  EXPECT_EQ(boxed->full_width, 1600u);
  EXPECT_EQ(boxed->full_height, 1200u);
  auto full = decode_image("big.jpg", jpeg, std::nullopt, false);
  ASSERT_TRUE(full);
  auto fitted = fit_within(std::move(full->pixels), 1600, 1200, 400, 400);
  ASSERT_TRUE(fitted);
  EXPECT_LT(testing::mean_abs_diff(boxed->pixels, fitted->pixels), 2.0);
  // The pass itself reduces by the smallest n/8 that still covers 400 x 300: 2/8.
  auto pass = decode_jpeg_pass(jpeg, {.strict = true, .fit_box = ImageSize{400, 400}});
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->width, 400u);
  EXPECT_EQ(pass->full_size, (ImageSize{1600, 1200}));
}

TEST(JpegDecoder, AdobeCmykBecomesRgb) {
  // Adobe files store ink inverted: full red is C=0 M=255 Y=255 K=0 ink, stored 255 0 0 255.
  const Bytes bytes = libjpeg_encode(
      16, 16, 4, JCS_CMYK, [](jpeg_compress_struct& c) { jpeg_set_quality(&c, 100, TRUE); },
      [](std::vector<unsigned char>& row, unsigned) {
        for (std::size_t x = 0; x < row.size(); x += 4) {
          row[x] = 255, row[x + 1] = 0, row[x + 2] = 0, row[x + 3] = 255;
        }
      });
  auto image = decode_image("cmyk.jpg", bytes, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  const std::uint8_t* p = testing::pixel_at(*image, 8, 8);
  EXPECT_GT(p[0], 245);
  EXPECT_LT(p[1], 10);
  EXPECT_LT(p[2], 10);
  EXPECT_EQ(p[3], 255);
}

// The same ink stored both ways, each file with a SWOP print profile: inverted with Adobe's
// marker, as ink amounts without it. Both show the profile's colour for that ink, not the
// complement formula's (19,52,255 for this blue).
TEST(JpegDecoder, CmykThroughItsProfileWhetherStoredInvertedOrNot) {
  const char* const kSwop = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
  const Bytes profile = testing::read_bytes(kSwop);
  if (profile.empty()) GTEST_SKIP() << "no SWOP profile: install Debian's libgs-common";
  const std::uint8_t ink[4] = {236, 203, 0, 0};
  Rgb shown[2];
  for (const bool adobe : {true, false}) {
    const Bytes bytes =
        testing::with_icc_profile(libjpeg_encode(
                                      16, 16, 4, JCS_CMYK,
                                      [&](jpeg_compress_struct& c) {
                                        jpeg_set_quality(&c, 100, TRUE);
                                        c.write_Adobe_marker = adobe;
                                      },
                                      [&](std::vector<unsigned char>& row, unsigned) {
                                        for (std::size_t x = 0; x < row.size(); ++x) {
                                          row[x] = adobe ? 255 - ink[x % 4] : ink[x % 4];
                                        }
                                      }),
                                  profile);
    auto image = decode_image("cmyk.jpg", bytes, std::nullopt, false);
    ASSERT_TRUE(image) << image.error().text();
    EXPECT_FALSE(image->colour.needs_conversion);
    const std::uint8_t* p = testing::pixel_at(*image, 8, 8);
    shown[adobe] = {p[0], p[1], p[2]};
    EXPECT_EQ(p[3], 255);
  }
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(shown[0][c], shown[1][c], 1) << c;
  EXPECT_NEAR(shown[1][0], 45, 3);
  EXPECT_NEAR(shown[1][1], 79, 3);
  EXPECT_NEAR(shown[1][2], 162, 3);
}

TEST(JpegIcc, ChunksJoinInSequenceOrderOnlyWhenComplete) {
  const Bytes a = {1, 1}, b = {2, 2, 2}, c = {3};
  auto chunk = [](std::uint8_t seq, std::uint8_t count, const Bytes& data) {
    return IccChunk{seq, count, data};
  };
  const IccChunk shuffled[] = {chunk(1, 3, a), chunk(3, 3, c), chunk(2, 3, b)};
  EXPECT_EQ(join_icc_chunks(shuffled), (Bytes{1, 1, 2, 2, 2, 3}));
  const IccChunk repeated[] = {chunk(1, 3, a), chunk(1, 3, c), chunk(2, 3, b)};
  EXPECT_FALSE(join_icc_chunks(repeated));
  const IccChunk miscounted[] = {chunk(1, 2, a), chunk(2, 3, b)};
  EXPECT_FALSE(join_icc_chunks(miscounted));
  const IccChunk zero[] = {chunk(0, 1, a)};
  EXPECT_FALSE(join_icc_chunks(zero));
  EXPECT_FALSE(join_icc_chunks({}));
}

TEST(JpegIcc, ProfileSplitOverSegmentsGivesTheColourDescription) {
  const Bytes profile = testing::rgb_profile(testing::kP3Primaries);
  Bytes jpeg = turbo_jpeg(pattern(32, 32), 32, 32, TJSAMP_444);
  const std::size_t third = profile.size() / 3 + 1;
  // Inserted so that the file holds them in the order 1, 3, 2.
  for (int seq : {2, 3, 1}) {
    Bytes payload = {
        'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, static_cast<std::uint8_t>(seq),
        3};
    const std::size_t from = (seq - 1) * third;
    payload.insert(payload.end(), profile.begin() + from,
                   profile.begin() + std::min(profile.size(), from + third));
    jpeg = testing::with_segment(jpeg, 0xE2, payload);
  }
  auto image = decode_image("p3.jpg", jpeg, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_TRUE(image->colour.needs_conversion);
  EXPECT_GT(image->colour.matrix[0], 1.1f);  // P3 red lies outside sRGB
}

TEST(JpegDimensions, FrameHeaderWithoutDecoding) {
  const Bytes progressive = turbo_jpeg(pattern(70, 30), 70, 30, TJSAMP_420, 90, TJFLAG_PROGRESSIVE);
  EXPECT_EQ(jpeg_dimensions(progressive), (ImageSize{70, 30}));
  // The DHT segments before the progressive frame header (C2) are skipped, not read as frames.
  const Bytes baseline = turbo_jpeg(pattern(33, 44), 33, 44, TJSAMP_444);
  EXPECT_EQ(jpeg_dimensions(baseline), (ImageSize{33, 44}));
  const Bytes dht_first = testing::with_segment(baseline, 0xC4, Bytes(30, 0));
  EXPECT_EQ(jpeg_dimensions(dht_first), (ImageSize{33, 44}));
  const Bytes sos_first = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x08, 1, 1,  0, 0, 0x3F, 0, 0xFF,
                           0xC0, 0x00, 0x0B, 8,    0,    10,   0, 10, 1, 1, 0x11, 0};
  EXPECT_FALSE(jpeg_dimensions(sos_first));
  EXPECT_FALSE(jpeg_dimensions(Bytes{0x89, 'P', 'N', 'G'}));
  EXPECT_FALSE(jpeg_dimensions(Bytes(baseline.begin(), baseline.begin() + 20)));
}

// A camera JPEG whose EXIF block holds `thumb`.
Bytes camera_jpeg_with(const Bytes& thumb, std::uint16_t orientation) {
  Exiv2::ExifData exif;
  exif["Exif.Image.Orientation"] = orientation;
  exif["Exif.Image.Make"] = "TestCam";
  Exiv2::ExifThumb(exif).setJpegThumbnail(thumb.data(), static_cast<long>(thumb.size()));
  return testing::with_segment(turbo_jpeg(pattern(640, 480), 640, 480, TJSAMP_420), 0xE1,
                               testing::exif_payload(exif));
}

Bytes camera_jpeg(std::uint32_t thumb_w, std::uint32_t thumb_h, std::uint16_t orientation) {
  return camera_jpeg_with(turbo_jpeg(pattern(thumb_w, thumb_h), thumb_w, thumb_h, TJSAMP_420),
                          orientation);
}

TEST(ExifThumbnail, PreviewTurnedUprightWithoutDecodingTheMainImage) {
  auto thumb = decode_exif_thumbnail(camera_jpeg(160, 120, 6));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width, 120u);
  EXPECT_EQ(thumb->height, 160u);
  EXPECT_TRUE(thumb->is_preview);
  EXPECT_EQ(thumb->format_label, "JPEG");
  EXPECT_EQ(thumb->full_width, 120u);
  // Thumbnails smaller than 16 pixels on a side are not worth showing.
  EXPECT_FALSE(decode_exif_thumbnail(camera_jpeg(8, 8, 1)));
  EXPECT_TRUE(decode_exif_thumbnail(camera_jpeg(16, 16, 1)));
  EXPECT_FALSE(decode_exif_thumbnail(turbo_jpeg(pattern(64, 64), 64, 64, TJSAMP_420)));
  // A thumbnail declaring more than any preview is not decoded: the fuzzer's 560-byte file
  // declared 11569 x 11039, whose lenient decode filled half a gigabyte.
  const Bytes small = turbo_jpeg(pattern(16, 16), 16, 16, TJSAMP_420);
  EXPECT_TRUE(decode_exif_thumbnail(camera_jpeg_with(declaring(small, 4096, 16), 1)));
  EXPECT_FALSE(decode_exif_thumbnail(camera_jpeg_with(declaring(small, 4097, 16), 1)));
  EXPECT_FALSE(decode_exif_thumbnail(camera_jpeg_with(declaring(small, 16, 11039), 1)));
  // The main image keeps its own orientation reading.
  auto main = decode_image("cam.jpg", camera_jpeg(160, 120, 6), std::nullopt, false);
  ASSERT_TRUE(main);
  EXPECT_EQ(main->width, 480u);
  EXPECT_EQ(main->height, 640u);
}

}  // namespace
}  // namespace rk::decode
