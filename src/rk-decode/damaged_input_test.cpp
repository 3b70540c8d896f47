// Damaged and hostile files: every decoder must answer with an image or an error, never crash,
// hang or read outside its input. Each fixture is mutated a few hundred times (byte flips,
// truncations, stretched size fields) and every mutation goes through the decode entry.

#include <gtest/gtest.h>

#include <random>

#include "rk-decode/decode_entry.h"
#include "rk-decode/exif_fields.h"
#include "rk-decode/exif_thumbnail.h"
#include "rk-decode/jpeg_dimensions.h"
#include "rk-decode/stills_test_fixtures.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DamagedInput, MutatedFilesOfEveryFormatNeverBringTheDecoderDown) {
  const std::string src = "-size 19x13 gradient:red-blue";
  struct Fixture {
    const char* name;
    Bytes bytes;
  };
  std::vector<Fixture> fixtures = {
      {"m.jpg",
       testing::turbo_jpeg(testing::pattern(19, 13), 19, 13, TJSAMP_420, 90, TJFLAG_PROGRESSIVE)},
      {"m.png", testing::magick(src, "m.png")},
      {"m.gif", testing::magick(src, "m.gif")},
      {"m.webp", testing::magick(src + " -define webp:lossless=true", "m.webp")},
      {"m.tif", testing::magick(src, "m.tif")},
      // the TIFF layouts read sample by sample, and BigTIFF's own IFD layout
      {"m12.tif", testing::magick(src + " -depth 12 -interlace plane -compress lzw", "m12.tif")},
      {"mlab.tif", testing::magick(src + " -colorspace Lab -depth 16 -alpha on -define "
                                         "tiff:tile-geometry=8x8",
                                   "mlab.tif")},
      {"mbig.tif", testing::tool("convert " + src +
                                     " -orient RightTop {dir}/mc.tif && "
                                     "tiffcp -8 {dir}/mc.tif {out}",
                                 "mbig.tif")},
      {"m.bmp", testing::magick(src + " -colors 8 -compress RLE -define bmp:format=bmp3", "m.bmp")},
      {"m32.bmp", testing::magick(src + " -alpha on", "m32.bmp")},
      {"m.ico", testing::magick(src, "m.ico")},
      {"m.tga", testing::magick(src + " -compress RLE", "m.tga")},
      {"m.dds", testing::magick(src + " -define dds:compression=dxt5", "m.dds")},
      {"m.hdr", testing::magick(src, "m.hdr")},
      {"m.exr", testing::magick(src, "m.exr")},
      {"m.pam", testing::magick(src, "m.pam")},
      {"m.ppm", testing::magick(src + " -compress none", "m.ppm")},
      {"m.pbm", testing::magick(src, "m.pbm")},
  };
  std::mt19937 rng(20240601);
  int decoded = 0, refused = 0;
  for (const auto& f : fixtures) {
    ASSERT_FALSE(f.bytes.empty()) << f.name;
    for (int i = 0; i < 150; ++i) {
      const Bytes bytes = testing::mutate(f.bytes, rng);
      auto image = decode_image(
          f.name, bytes, i % 2 ? std::optional<ImageSize>(ImageSize{7, 7}) : std::nullopt, false);
      if (image) {
        ++decoded;
        ASSERT_EQ(image->pixels.size(), std::size_t{image->width} * image->height * 4) << f.name;
      } else {
        ++refused;
        ASSERT_FALSE(image.error().text().empty());
      }
      (void)jpeg_dimensions(bytes);
      (void)decode_exif_thumbnail(bytes);
      (void)exif_fields(bytes);
    }
  }
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace rk::decode
