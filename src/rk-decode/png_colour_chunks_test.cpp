/*
 * Puts hand-built colour chunks into small PNGs, decodes them and compares the colour transform of
 * the result with the one an equivalent ICC profile gives. The helpers build the chunks and join
 * them, so that a case is one line of a table. The table runs twice, over a plain and an
 * interlaced pair of images made by ImageMagick, and the two runs must agree with the same
 * expected transforms.
 */
#include "rk-decode/png_colour_chunks.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "rk-decode/colour_description.h"
#include "rk-decode/decode_entry.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes be32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

Bytes gama(std::uint32_t file_gamma) { return testing::png_chunk("gAMA", be32(file_gamma)); }

// A cHRM chunk of Display P3: P3 primaries, D65 white.
Bytes chrm_p3() {
  Bytes data;
  // In the chunk's order: white, red, green, blue, x before y, so 31270 and 32900 are a white
  // point of 0.3127, 0.3290.
  for (const std::uint32_t v : {31270u, 32900u, 68000u, 32000u, 26500u, 69000u, 15000u, 6000u}) {
    testing::append(data, be32(v));
  }
  return testing::png_chunk("cHRM", data);
}

Bytes operator+(Bytes a, const Bytes& b) {
  testing::append(a, b);
  return a;
}

// The tolerance covers the rounding of the chunks' integers: a file gamma of 45455 is an exponent
// of 2.19998, where the profile it is compared with was made for 2.2.
void expect_near(const ColourTransform& got, const ColourTransform& want, const std::string& what) {
  EXPECT_EQ(got.needs_conversion, want.needs_conversion) << what;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(got.matrix[i], want.matrix[i], 1e-3) << what << " m" << i;
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(got.trc[i], want.trc[i], 1e-3) << what << " trc" << i;
}

// gAMA and cHRM describe a file that has neither iCCP nor sRGB, as the same gamma and primaries
// in a profile would; iCCP and sRGB take precedence, and values libpng refuses are passed over.
// Both roads: the one-pass reader (8-bit, not interlaced) and libpng (interlaced).
TEST(PngColourChunks, GammaAndChromaticitiesWithoutAProfileDescribeTheColours) {
  const Bytes srgb_profile = testing::rgb_profile(testing::kSrgbPrimaries);
  const ColourTransform identity;
  const ColourTransform linear =
      colour_transform_from_icc(testing::rgb_profile(testing::kSrgbPrimaries, 1.0));
  const ColourTransform p3_gamma18 =
      colour_transform_from_icc(testing::rgb_profile(testing::kP3Primaries, 1.8));
  // Were these two not to need a conversion, a decoder that ignored the chunks could pass the
  // cases that expect them.
  ASSERT_TRUE(linear.needs_conversion);
  ASSERT_TRUE(p3_gamma18.needs_conversion);
  // The value is that of the first case, so reading this chunk despite its checksum would give the
  // linear transform instead of the identity.
  Bytes damaged = gama(100000);
  damaged.back() ^= 1;  // its checksum
  struct Case {
    const char* name;
    bool grey;
    Bytes chunks;
    ColourTransform want;
  };
  const Case cases[] = {
      {"gAMA 1.0", false, gama(100000), linear},
      {"gAMA 1/2.2", false, gama(45455),
       colour_transform_from_icc(testing::rgb_profile(testing::kSrgbPrimaries, 2.2))},
      {"gAMA 1/1.8 and cHRM of P3", false, gama(55556) + chrm_p3(), p3_gamma18},
      {"gAMA 1.0 of a grey image, its cHRM passed over", true, gama(100000) + chrm_p3(), linear},
      {"gAMA 1.0 beside sRGB", false, gama(100000) + testing::png_chunk("sRGB", {0}), identity},
      {"gAMA 1.0 beside an sRGB profile", false, gama(100000) + testing::iccp_chunk(srgb_profile),
       colour_transform_from_icc(srgb_profile)},
      {"gAMA 0", false, gama(0), identity},
      {"gAMA with a damaged checksum", false, damaged, identity},
  };
  for (const char* road : {"", "-interlace PNG"}) {
    // Excluding all optional chunks keeps ImageMagick's own colour chunks from overruling the
    // inserted ones. Colour type 2 is forced because a uniform grey could otherwise be stored as a
    // grey image, whose cHRM is passed over.
    const Bytes rgb =
        testing::magick(fmt::format("-size 8x8 xc:'rgb(96,96,96)' -define png:color-type=2 -define "
                                    "png:exclude-chunk=all {}",
                                    road),
                        "rgb.png");
    const Bytes grey = testing::magick(
        fmt::format("-size 8x8 xc:'gray(96)' -define png:exclude-chunk=all {}", road), "grey.png");
    ASSERT_FALSE(rgb.empty() || grey.empty());
    for (const Case& c : cases) {
      const std::string what = fmt::format("{} {}", c.name, road);
      auto image = decode_image("c.png", testing::with_png_chunks(c.grey ? grey : rgb, c.chunks),
                                std::nullopt, false);
      ASSERT_TRUE(image) << what << ": " << image.error().text();
      EXPECT_EQ(testing::pixel_at(*image, 4, 4)[0], 96) << what;  // converted by the renderer
      expect_near(image->colour, c.want, what);
    }
  }
}

}  // namespace
}  // namespace rk::decode
