// PSD: composites (raw and PackBits, 8 and 16 bits, grey and RGB, with and without alpha),
// the thumbnail fallback and its rules, files written by ImageMagick, hostile sizes.

#include "rk-decode/psd_decoder.h"

#include <gtest/gtest.h>

#include "rk-decode/decode_entry.h"
#include "rk-decode/stills_test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xFFFF);
}

Bytes resource(std::uint16_t id, const Bytes& data) {
  Bytes b = {'8', 'B', 'I', 'M'};
  put16(b, id);
  b.push_back(0);  // empty name, padded to two bytes
  b.push_back(0);
  put32(b, static_cast<std::uint32_t>(data.size()));
  testing::append(b, data);
  if (data.size() % 2) b.push_back(0);
  return b;
}

Bytes thumbnail_resource(const Bytes& jpeg, std::uint16_t id = 0x040C, std::uint32_t format = 1) {
  Bytes data;
  put32(data, format);
  data.resize(28, 0);
  testing::append(data, jpeg);
  return resource(id, data);
}

Bytes version_info(bool merged) {
  Bytes data;
  put32(data, 1);
  data.push_back(merged ? 1 : 0);
  return resource(0x0421, data);
}

struct Psd {
  std::uint16_t version = 1;
  std::uint16_t channels = 3;
  std::uint32_t width = 4, height = 2;
  std::uint16_t depth = 8;
  std::uint16_t mode = 3;
  Bytes resources;
  std::uint16_t compression = 0;
  Bytes data;

  Bytes file() const {
    Bytes b = {'8', 'B', 'P', 'S'};
    put16(b, version);
    b.resize(b.size() + 6, 0);
    put16(b, channels);
    put32(b, height);
    put32(b, width);
    put16(b, depth);
    put16(b, mode);
    put32(b, 0);  // colour mode data
    put32(b, static_cast<std::uint32_t>(resources.size()));
    testing::append(b, resources);
    put32(b, 0);  // layer and mask information
    put16(b, compression);
    testing::append(b, data);
    return b;
  }
};

// Planes whose sample at (channel c, pixel i) is 10 * c + i (16-bit samples: that value in the
// high byte and 0x77 in the low one).
Bytes planes(std::uint32_t channels, std::uint32_t pixels, std::uint32_t sample_bytes) {
  Bytes b;
  for (std::uint32_t c = 0; c < channels; ++c) {
    for (std::uint32_t i = 0; i < pixels; ++i) {
      b.push_back(static_cast<std::uint8_t>(10 * c + i));
      if (sample_bytes == 2) b.push_back(0x77);
    }
  }
  return b;
}

Bytes small_jpeg() { return testing::turbo_jpeg(testing::pattern(24, 16), 24, 16, TJSAMP_444); }

TEST(DecodePsd, RawCompositesOfEveryLayout) {
  struct Case {
    std::uint16_t mode, channels, depth;
    std::array<std::uint8_t, 4> pixel1;  // the RGBA of pixel 1
  };
  const Case cases[] = {
      {3, 3, 8, {1, 11, 21, 255}}, {3, 4, 8, {1, 11, 21, 31}},
      {1, 1, 8, {1, 1, 1, 255}},   {1, 2, 16, {1, 1, 1, 11}},  // grey and alpha from the high bytes
      {3, 2, 8, {1, 1, 1, 11}},  // the channel count alone decides the layout
      {3, 4, 16, {1, 11, 21, 31}},
  };
  for (const auto& c : cases) {
    Psd psd;
    psd.mode = c.mode;
    psd.channels = c.channels;
    psd.depth = c.depth;
    psd.data = planes(c.channels, 8, c.depth / 8);
    auto image = decode_image("a.psd", psd.file(), std::nullopt, false);
    ASSERT_TRUE(image) << c.mode << "/" << c.channels << "/" << c.depth << ": "
                       << image.error().text();
    EXPECT_EQ(image->format_label, "PSD");
    EXPECT_EQ(image->width, 4u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_FALSE(image->is_preview);
    const auto* p = testing::pixel_at(*image, 1, 0);
    EXPECT_EQ((std::array{p[0], p[1], p[2], p[3]}), c.pixel1) << c.mode << "/" << c.channels;
  }
}

// Each row of a 4 x 2 RGB image as PackBits: a literal run of the first two samples, a no-op
// header (128), then a repeat of the third sample twice.
Bytes packbits_data(std::uint32_t channels, std::uint32_t height, bool long_row) {
  Bytes rows;
  std::vector<std::uint16_t> counts;
  for (std::uint32_t r = 0; r < channels * height; ++r) {
    const std::uint8_t v = static_cast<std::uint8_t>(r * 16);
    Bytes row = {1,   v,   static_cast<std::uint8_t>(v + 1),
                 128, 255, static_cast<std::uint8_t>(v + 2)};
    if (long_row && r == 3) row[4] = 254;  // repeats three times: one byte too many
    counts.push_back(static_cast<std::uint16_t>(row.size()));
    testing::append(rows, row);
  }
  Bytes b;
  for (auto n : counts) put16(b, n);
  testing::append(b, rows);
  return b;
}

TEST(DecodePsd, PackBitsComposites) {
  Psd psd;
  psd.compression = 1;
  psd.data = packbits_data(3, 2, false);
  auto image = decode_image("rle.psd", psd.file(), std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  // Row r of channel c is plane row c * 2 + y: samples 16r, 16r + 1, 16r + 2, 16r + 2.
  const auto* p = testing::pixel_at(*image, 3, 1);
  EXPECT_EQ(p[0], 16 * 1 + 2);
  EXPECT_EQ(p[1], 16 * 3 + 2);
  EXPECT_EQ(p[2], 16 * 5 + 2);
  EXPECT_EQ(p[3], 255);

  // One row decompressing a byte long: no composite, and without a thumbnail that is the error.
  psd.data = packbits_data(3, 2, true);
  auto refused = decode_image("long.psd", psd.file(), std::nullopt, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "psd: no merged composite and no embedded thumbnail");
  psd.resources = thumbnail_resource(small_jpeg());
  auto thumb = decode_image("long.psd", psd.file(), std::nullopt, false);
  ASSERT_TRUE(thumb) << thumb.error().text();
  EXPECT_EQ(thumb->width, 24u);
  EXPECT_EQ(thumb->format_label, "JPEG");
}

TEST(UnpackPsdRle, TableAndRunFaults) {
  const Bytes good = packbits_data(1, 2, false);
  auto rows = unpack_psd_rle(good, 1, 2, 4);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, (PixelBuffer{0, 1, 2, 2, 16, 17, 18, 18}));
  EXPECT_FALSE(unpack_psd_rle(std::span(good).first(3), 1, 2, 4));                // table cut short
  EXPECT_FALSE(unpack_psd_rle(std::span(good).first(good.size() - 1), 1, 2, 4));  // rows short
  EXPECT_FALSE(unpack_psd_rle(good, 1, 2, 5));  // a row ends before it is complete
  EXPECT_FALSE(unpack_psd_rle(good, 1, 2, 3));  // a row decompresses too long
}

TEST(DecodePsd, ThumbnailFallbackRules) {
  const Bytes jpeg = small_jpeg();
  struct Case {
    const char* name;
    Psd psd;
    bool thumbnail;  // shown by its thumbnail, else the no-composite error
  };
  auto with = [](Psd p, Bytes resources) {
    p.resources = std::move(resources);
    return p;
  };
  Psd rgb;
  rgb.data = planes(3, 8, 1);
  Psd cmyk = rgb;
  cmyk.mode = 4;
  cmyk.channels = 4;
  cmyk.data = planes(4, 8, 1);
  Psd psb = rgb;
  psb.version = 2;
  Psd spot = rgb;
  spot.channels = 5;
  spot.data = planes(5, 8, 1);
  Bytes saved_flat = version_info(false);
  testing::append(saved_flat, thumbnail_resource(jpeg));
  Bytes small_first = thumbnail_resource({}, 0x040C);  // 28 data bytes: skipped
  testing::append(small_first, thumbnail_resource(jpeg, 0x0409));
  Bytes raw_format = thumbnail_resource(jpeg, 0x040C, 0);  // not JPEG: skipped
  Case cases[] = {
      {"cmyk with thumbnail", with(cmyk, thumbnail_resource(jpeg)), true},
      {"cmyk without", cmyk, false},
      {"saved without composite", with(rgb, saved_flat), true},
      {"28-byte block skipped", with(cmyk, small_first), true},
      {"raw-format thumbnail skipped", with(cmyk, raw_format), false},
      {"psb", with(psb, thumbnail_resource(jpeg)), true},
      {"fifth channel", with(spot, thumbnail_resource(jpeg)), true},
  };
  for (const auto& c : cases) {
    auto image = decode_image("t.psd", c.psd.file(), ImageSize{12, 12}, true);
    if (c.thumbnail) {
      ASSERT_TRUE(image) << c.name << ": " << image.error().text();
      EXPECT_EQ(image->format_label, "JPEG") << c.name;
      EXPECT_EQ(image->width, 12u) << c.name;
      EXPECT_EQ(image->full_width, 24u) << c.name;
      EXPECT_FALSE(image->is_preview) << c.name;
    } else {
      ASSERT_FALSE(image) << c.name;
      EXPECT_EQ(image.error().message(), "psd: no merged composite and no embedded thumbnail")
          << c.name;
    }
  }
  // With a real merged-data flag the composite is shown.
  auto merged = decode_image("m.psd", with(rgb, version_info(true)).file(), std::nullopt, false);
  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->format_label, "PSD");
}

TEST(DecodePsd, HostileSizesAndTruncation) {
  Psd huge;
  huge.width = 60000;
  huge.height = 60000;
  huge.data = planes(3, 8, 1);
  auto image = decode_image("huge.psd", huge.file(), std::nullopt, false);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().message(), "psd: no merged composite and no embedded thumbnail");
  huge.compression = 1;
  huge.data.assign(16, 0);
  EXPECT_FALSE(decode_image("huge.psd", huge.file(), std::nullopt, false));
  Psd rgb;
  rgb.data = planes(3, 8, 1);
  const Bytes file = rgb.file();
  for (std::size_t n = 4; n < file.size(); ++n) {
    auto cut = decode_image("cut.psd", std::span(file).first(n), std::nullopt, false);
    EXPECT_FALSE(cut) << n;
  }
}

// A thumbnail resource whose data is itself a PSD document: nested levels deep, each with no
// composite, the innermost one with a real JPEG thumbnail. Built front to back, since every
// level's lengths only count what follows.
Bytes nested_thumbnails(std::size_t levels, const Bytes& jpeg) {
  Psd innermost;
  innermost.mode = 4;  // CMYK: no composite read here
  innermost.channels = 4;
  innermost.resources = thumbnail_resource(jpeg);
  const Bytes inner = innermost.file();
  constexpr std::size_t kLevelBytes = 26 + 4 + 4 + 12 + 28;
  Bytes b;
  b.reserve(levels * kLevelBytes + inner.size());
  for (std::size_t level = 0; level < levels; ++level) {
    const auto nested =
        static_cast<std::uint32_t>((levels - 1 - level) * kLevelBytes + inner.size());
    Psd outer;
    outer.mode = 4;
    outer.channels = 4;
    Bytes head = outer.file();
    head.resize(26 + 4);  // up to the resources length
    put32(head, 12 + 28 + nested);
    testing::append(head, Bytes{'8', 'B', 'I', 'M', 0x04, 0x0C, 0, 0});
    put32(head, 28 + nested);
    put32(head, 1);  // JPEG format
    head.resize(head.size() + 24, 0);
    testing::append(b, head);
  }
  testing::append(b, inner);
  return b;
}

TEST(DecodePsd, ThumbnailsThatAreDocumentsThemselvesAreNotFollowed) {
  const Bytes jpeg = small_jpeg();
  // One level: the nested document is no JPEG thumbnail, whatever its own resources hold.
  auto one = decode_image("n.psd", nested_thumbnails(1, jpeg), std::nullopt, false);
  ASSERT_FALSE(one);
  EXPECT_EQ(one.error().message(), "psd: no merged composite and no embedded thumbnail");
  // Many levels would otherwise recurse once a level, through the whole registry each time.
  auto deep = decode_image("deep.psd", nested_thumbnails(200'000, jpeg), std::nullopt, false);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message(), "psd: no merged composite and no embedded thumbnail");
}

TEST(DecodePsd, FilesWrittenByImageMagick) {
  const Bytes psd = testing::magick("-size 30x20 gradient:red-blue -depth 8", "magick.psd");
  const Bytes png = testing::magick("-size 30x20 gradient:red-blue -depth 8", "magick.png");
  ASSERT_FALSE(psd.empty());
  auto image = decode_image("m.psd", psd, std::nullopt, false);
  ASSERT_TRUE(image) << image.error().text();
  auto reference = decode_image("m.png", png, std::nullopt, false);
  ASSERT_TRUE(reference);
  EXPECT_EQ(image->format_label, "PSD");
  EXPECT_EQ(image->width, 30u);
  EXPECT_EQ(image->height, 20u);
  EXPECT_LT(testing::mean_abs_diff(image->pixels, reference->pixels), 1.0);

  const Bytes alpha = testing::magick(
      "-size 30x20 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel -depth 16",
      "magick-alpha.psd");
  auto translucent = decode_image("a.psd", alpha, std::nullopt, false);
  ASSERT_TRUE(translucent) << translucent.error().text();
  EXPECT_NEAR(testing::pixel_at(*translucent, 10, 10)[3], 128, 1);
}

}  // namespace
}  // namespace rk::decode
