// Hostile ICC profiles inside real PNG and JPEG files, through the decode entry: a tag that
// declares a colour lookup table or a tone curve beyond the parser limits makes the whole profile
// unusable, so the image decodes as sRGB, and a profile within the limits still describes it.
// The profiles come from Little CMS's own writer; the lookup tables' grid sizes are then raised
// in place, as a crafted file would declare them.

#include "rk-decode/icc_limits.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <zlib.h>

#include <functional>
#include <string>

#include "rk-decode/colour_description.h"
#include "rk-decode/decode_entry.h"
#include "rk-decode/png_encoder.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t icc_u32(const Bytes& b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 |
         std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}

void append_u32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(std::uint8_t(v >> shift));
}

Bytes saved_profile(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(p, nullptr, &size));
  Bytes bytes(size);
  EXPECT_TRUE(cmsSaveProfileToMem(p, bytes.data(), &size));
  cmsCloseProfile(p);
  return bytes;
}

// The offset of the tag `signature` in a saved profile (0 when it has none).
std::size_t tag_offset(const Bytes& profile, const char (&signature)[5]) {
  const std::uint32_t wanted = icc_u32(Bytes(signature, signature + 4), 0);
  for (std::uint32_t i = 0, n = icc_u32(profile, 128); i < n; ++i) {
    if (icc_u32(profile, 132 + i * 12) == wanted) return icc_u32(profile, 136 + i * 12);
  }
  return 0;
}

// A Display P3 profile (so a used profile shows in the colour) carrying an A2B0 lookup table of
// `grid` points a side, written as lut16Type by a version 2 profile and as lutAtoBType by a
// version 4 one.
Bytes p3_with_lookup_table(double version, std::uint32_t grid) {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE p = cmsCreateRGBProfile(&d65, &testing::kP3Primaries, curves);
  cmsSetProfileVersion(p, version);
  cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocCLut16bit(nullptr, grid, 3, 3, nullptr));
  cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  EXPECT_TRUE(cmsWriteTag(p, cmsSigAToB0Tag, lut));
  cmsPipelineFree(lut);
  cmsFreeToneCurve(gamma);
  return saved_profile(p);
}

// The A2B0 table's grid raised to `grid` points on each of its three inputs: 255 declares
// 255^3 x 3 = 49,744,125 entries.
Bytes with_declared_grid(Bytes profile, std::uint8_t grid) {
  const std::size_t tag = tag_offset(profile, "A2B0");
  EXPECT_NE(tag, 0u);
  const std::string type(profile.begin() + tag, profile.begin() + tag + 4);
  if (type == "mft2") {
    profile[tag + 10] = grid;
  } else {
    EXPECT_EQ(type, "mAB ");
    const std::size_t clut = tag + icc_u32(profile, tag + 24);
    for (int i = 0; i < 3; ++i) profile[clut + i] = grid;
  }
  return profile;
}

// sRGB primaries with a red curve of `red_points` samples (Little CMS writes any length up to
// 65,530) and a gamma of 1.8 on green and blue, so that any curve read shows as a conversion.
Bytes long_red_curve(std::uint32_t red_points) {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const std::size_t n = red_points;
  std::vector<cmsUInt16Number> table(n);
  for (std::size_t i = 0; i < n; ++i) table[i] = cmsUInt16Number(i * 65535 / (n - 1));
  cmsToneCurve* red = cmsBuildTabulatedToneCurve16(nullptr, red_points, table.data());
  cmsToneCurve* rest = cmsBuildGamma(nullptr, 1.8);
  cmsToneCurve* curves[3] = {red, rest, rest};
  Bytes bytes = saved_profile(cmsCreateRGBProfile(&d65, &testing::kSrgbPrimaries, curves));
  cmsFreeToneCurve(red);
  cmsFreeToneCurve(rest);
  return bytes;
}

// A PNG of a pattern with the profile in its iCCP chunk, right after IHDR.
Bytes png_with_profile(const Bytes& profile) {
  auto png = encode_png(testing::pattern(16, 16), 16, 16);
  EXPECT_TRUE(png);
  uLongf packed_size = compressBound(uLong(profile.size()));
  Bytes packed(packed_size);
  EXPECT_EQ(compress(packed.data(), &packed_size, profile.data(), uLong(profile.size())), Z_OK);
  packed.resize(packed_size);
  Bytes chunk = {'i', 'C', 'C', 'P', 'i', 'c', 'c', 0, 0};
  chunk.insert(chunk.end(), packed.begin(), packed.end());
  Bytes out(png->begin(), png->begin() + 33);  // signature and IHDR
  append_u32(out, std::uint32_t(chunk.size() - 4));
  out.insert(out.end(), chunk.begin(), chunk.end());
  append_u32(out, std::uint32_t(crc32(0, chunk.data(), uInt(chunk.size()))));
  out.insert(out.end(), png->begin() + 33, png->end());
  return out;
}

// A JPEG of a pattern with the profile in as many APP2 segments as it needs.
Bytes jpeg_with_profile(const Bytes& profile) {
  return testing::with_icc_profile(
      testing::turbo_jpeg(testing::pattern(16, 16), 16, 16, TJSAMP_444), profile);
}

struct Container {
  const char* name;
  std::function<Bytes(const Bytes&)> wrap;
};

const Container kContainers[] = {{"profile.png", png_with_profile},
                                 {"profile.jpg", jpeg_with_profile}};

TEST(IccLimits, ProfilesDeclaringTablesBeyondTheLimitsAreNotUsed) {
  const struct {
    const char* what;
    Bytes profile;
  } kHostile[] = {
      {"lut16 with a 255-point grid", with_declared_grid(p3_with_lookup_table(2.1, 9), 255)},
      {"lutAtoB with a 255-point grid", with_declared_grid(p3_with_lookup_table(4.3, 9), 255)},
      {"lutAtoB with a 150-point grid (10,125,000 entries)",
       with_declared_grid(p3_with_lookup_table(4.3, 9), 150)},
      {"a red curve of 50,000 points", long_red_curve(50'000)},
  };
  for (const auto& hostile : kHostile) {
    EXPECT_FALSE(icc_within_limits(hostile.profile)) << hostile.what;
    for (const Container& container : kContainers) {
      auto image =
          decode_image(container.name, container.wrap(hostile.profile), std::nullopt, false);
      ASSERT_TRUE(image) << hostile.what << " in " << container.name << ": "
                         << image.error().text();
      EXPECT_EQ(image->colour, ColourTransform::identity())
          << hostile.what << " in " << container.name;
      EXPECT_EQ(image->width, 16u);
    }
  }
}

TEST(IccLimits, ProfilesWithinTheLimitsDescribeTheColours) {
  const struct {
    const char* what;
    Bytes profile;
  } kFine[] = {
      {"lut16 with a 9-point grid", p3_with_lookup_table(2.1, 9)},
      {"lutAtoB with a 9-point grid", p3_with_lookup_table(4.3, 9)},
      // 149^3 x 3 = 9,923,847 entries: just within.
      {"lutAtoB declaring a 149-point grid", with_declared_grid(p3_with_lookup_table(4.3, 9), 149)},
  };
  for (const auto& fine : kFine) {
    EXPECT_TRUE(icc_within_limits(fine.profile)) << fine.what;
  }
  for (const Container& container : kContainers) {
    auto image =
        decode_image(container.name, container.wrap(kFine[1].profile), std::nullopt, false);
    ASSERT_TRUE(image) << container.name << ": " << image.error().text();
    EXPECT_TRUE(image->colour.needs_conversion) << container.name;
    EXPECT_GT(image->colour.matrix[0], 1.1f) << container.name;  // P3 red lies outside sRGB
  }
  // A curve of the largest length allowed is measured, not refused.
  EXPECT_TRUE(icc_within_limits(long_red_curve(kMaxToneCurveEntries)));
  EXPECT_FALSE(icc_within_limits(long_red_curve(kMaxToneCurveEntries + 1)));
}

}  // namespace
}  // namespace rk::decode
