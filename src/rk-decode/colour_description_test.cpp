/*
 * Checks colour descriptions built from ICC profiles, CICP code points and HEIF colour boxes
 * against known numbers. The ICC profiles are made in memory and turned into bytes first, so they
 * pass through the same parsing as embedded ones. Matrices and curves are mostly compared within
 * tolerances, while a fallback to the identity is compared exactly. The tests share no state, only
 * the helpers that build their input.
 */
#include "rk-decode/colour_description.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rk-decode/colour_profile.h"
#include "rk-decode/test_fixtures.h"

namespace rk::decode {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::rgb_profile;

// Takes ownership of the profile and closes it, so a caller can pass a freshly created one
// straight in. The first save, with a null buffer, only yields the size; the second fills the
// buffer.
Bytes saved(cmsHPROFILE p) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(p, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(p, bytes.data(), &size);
  cmsCloseProfile(p);
  return bytes;
}

// An sRGB-primaries profile whose curves are one sampled entry (an 8.8 gamma).
Bytes one_entry_profile(std::uint16_t entry) {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  // A one-entry curve in an ICC file is read as a gamma in 8.8 fixed point, not as a sample:
  // 0x0200 means 512 / 256 = 2.0.
  cmsToneCurve* curve = cmsBuildTabulatedToneCurve16(nullptr, 1, &entry);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  Bytes bytes = saved(cmsCreateRGBProfile(&d65, &testing::kSrgbPrimaries, curves));
  // One curve stands in all three slots, so it is freed once, and only after the profile has been
  // written out.
  cmsFreeToneCurve(curve);
  return bytes;
}

TEST(ColourFromIcc, SrgbIsLeftAloneAndWideGamutsNeedConversion) {
  const Bytes srgb = saved(cmsCreate_sRGBProfile());
  const ColourTransform s = colour_transform_from_icc(srgb);
  EXPECT_FALSE(s.needs_conversion);
  // The matrix is row-major, so indices 0, 4 and 8 are the diagonal.
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(s.matrix[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-3);

  const ColourTransform p3 = colour_transform_from_icc(rgb_profile(testing::kP3Primaries));
  EXPECT_TRUE(p3.needs_conversion);
  EXPECT_NEAR(p3.matrix[0], 1.2249f, 2e-3);  // P3 red in sRGB's linear terms
  EXPECT_NEAR(p3.matrix[1], -0.2247f, 2e-3);
  // Each row's sum is what linear white (1, 1, 1) maps to in that channel.
  for (int row = 0; row < 3; ++row) {  // white stays white
    EXPECT_NEAR(p3.matrix[row * 3] + p3.matrix[row * 3 + 1] + p3.matrix[row * 3 + 2], 1.0f, 2e-3);
  }
  EXPECT_NEAR(p3.trc[0], 2.4f, 1e-4);

  // Red and blue are sRGB's own primaries and the gamma, 563 / 256 = 2.199, passes as sRGB's, so
  // the green primary alone must force the conversion.
  const cmsCIExyYTRIPLE adobe = {{0.64, 0.33, 1}, {0.21, 0.71, 1}, {0.15, 0.06, 1}};
  EXPECT_TRUE(colour_transform_from_icc(rgb_profile(adobe, 563 / 256.0)).needs_conversion);
}

TEST(ColourFromIcc, GammaCurvesNearTwoPointTwoCountAsSrgb) {
  // 0x01CD is 461, so the gamma is 461 / 256 = 1.80, about 0.4 below 2.2 and too far to pass. The
  // 2.0 below is only 0.2 away and does pass.
  const ColourTransform g18 = colour_transform_from_icc(one_entry_profile(0x01CD));
  EXPECT_NEAR(g18.trc[0], 461 / 256.0f, 1e-4);
  EXPECT_TRUE(g18.needs_conversion);
  const ColourTransform g20 = colour_transform_from_icc(one_entry_profile(0x0200));
  EXPECT_NEAR(g20.trc[0], 2.0f, 1e-4);
  EXPECT_FALSE(g20.needs_conversion);
}

TEST(ColourFromIcc, SampledCurvesAreFittedToAGamma) {
  std::vector<std::uint16_t> table(1024);
  for (std::size_t i = 0; i < table.size(); ++i) {
    // Rounding to 16 bits turns the entries at 1 to 4 into 0, which has no logarithm; the fit must
    // still land within 0.01 of 2.2.
    table[i] = static_cast<std::uint16_t>(std::lround(std::pow(i / 1023.0, 2.2) * 65535));
  }
  EXPECT_NEAR(fit_gamma(table), 2.2, 0.01);
  EXPECT_EQ(fit_gamma(std::vector<std::uint16_t>(16, 0)), 2.2);  // nothing contributes
}

TEST(ColourFromIcc, UnusableProfilesGiveTheIdentity) {
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  // A grey profile parses, but it has no RGB primaries to build a matrix from.
  const Bytes grey = saved(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
  cmsFreeToneCurve(gamma);
  EXPECT_EQ(colour_transform_from_icc(grey), ColourTransform::identity());
  EXPECT_EQ(colour_transform_from_icc(Bytes{1, 2, 3, 4}), ColourTransform::identity());
  EXPECT_EQ(colour_transform_from_icc({}), ColourTransform::identity());
  Bytes huge(kMaxIccProfileBytes + 1, 0);
  EXPECT_EQ(colour_transform_from_icc(huge), ColourTransform::identity());
}

TEST(ColourFromCicp, CodePointCases) {
  EXPECT_FALSE(colour_transform_from_cicp(1, 13, 0, true).needs_conversion);
  EXPECT_FALSE(colour_transform_from_cicp(2, 2, 2, false).needs_conversion);
  // Primaries and transfer are the same as in the PQ case below; matrix code 15 alone turns the
  // answer into the identity.
  EXPECT_EQ(colour_transform_from_cicp(9, 16, 15, false), ColourTransform::identity());

  const ColourTransform pq = colour_transform_from_cicp(9, 16, 9, false);
  EXPECT_TRUE(pq.needs_conversion);
  EXPECT_NEAR(pq.matrix[0], 1.6605f, 3e-3);  // BT.2020 red in sRGB's linear terms
  EXPECT_NEAR(pq.matrix[1], -0.5876f, 3e-3);
  EXPECT_EQ(pq.trc[1], 1.0f);  // a pure gamma fitted to the sampled PQ curve
  EXPECT_EQ(pq.trc[2], 0.0f);
  EXPECT_GT(pq.trc[0], 3.0f);

  // Reserved codes fall back to sRGB; BT.709's curve is kept as its parametric form.
  EXPECT_FALSE(colour_transform_from_cicp(3, 3, 0, true).needs_conversion);
  const ColourTransform bt709 = colour_transform_from_cicp(1, 1, 1, false);
  EXPECT_NEAR(bt709.trc[0], 1 / 0.45f, 1e-4);
  // trc[4] is d, the encoded value where the linear segment ends: 4.5 * 0.018054 = 0.08124.
  EXPECT_NEAR(bt709.trc[4], 0.0812428f, 1e-5);
  // Pure gamma transfers by code: 4 is 2.2 (563/256), 8 is linear.
  EXPECT_NEAR(colour_transform_from_cicp(1, 4, 0, true).trc[0], 2.19921875f, 1e-5);
  // The primaries match sRGB here, so the linear curve alone calls for the conversion.
  EXPECT_TRUE(colour_transform_from_cicp(1, 8, 0, true).needs_conversion);
}

Bytes heif_box(const char* type, const Bytes& payload) {
  // The size field is big-endian and counts its own 4 bytes and the 4 of the type as well as the
  // payload.
  const std::size_t size = payload.size() + 8;
  Bytes b = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
             static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  testing::append(b, type, 4);
  testing::append(b, payload);
  return b;
}

TEST(HeifColourFromBoxes, FirstBoxThatNeedsConversionWins) {
  // After the nclx tag come primaries 1, transfer 13 and matrix 0 as 16-bit big-endian numbers,
  // then the full-range flag in the top bit of the last byte. This box describes sRGB, so the
  // search must go on to the ICC box behind it.
  const Bytes nclx_srgb = heif_box("colr", {'n', 'c', 'l', 'x', 0, 1, 0, 13, 0, 0, 0x80});
  Bytes icc = {'r', 'I', 'C', 'C'};
  const Bytes p3 = rgb_profile(testing::kP3Primaries);
  testing::append(icc, p3);
  const Bytes icc_box = heif_box("colr", icc);
  Bytes file = heif_box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0});
  file.insert(file.end(), nclx_srgb.begin(), nclx_srgb.end());
  file.insert(file.end(), icc_box.begin(), icc_box.end());
  const auto found = heif_colour_from_boxes(file);
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->needs_conversion);
  EXPECT_NEAR(found->matrix[0], 1.2249f, 2e-3);

  // A profile whose own size field disagrees with the box is passed over.
  Bytes bad = icc_box;
  // The profile starts at offset 12, after the 8-byte box header and the 4-byte rICC tag. Its
  // first four bytes are its big-endian size, so flipping the lowest bit of the fourth puts it off
  // by one.
  bad[12 + 3] ^= 0x01;
  Bytes only_bad = heif_box("ftyp", {'h', 'e', 'i', 'c', 0, 0, 0, 0});
  only_bad.insert(only_bad.end(), bad.begin(), bad.end());
  EXPECT_FALSE(heif_colour_from_boxes(only_bad));
  // A file with only an sRGB description gives no value at all, not an identity transform.
  EXPECT_FALSE(heif_colour_from_boxes(nclx_srgb));
  // An nclx box for BT.2020 PQ is the answer.
  EXPECT_TRUE(heif_colour_from_boxes(heif_box("colr", {'n', 'c', 'l', 'x', 0, 9, 0, 16, 0, 9, 0})));
}

}  // namespace
}  // namespace rk::decode
