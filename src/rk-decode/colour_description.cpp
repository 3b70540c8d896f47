/*
 * Reduces the colour information of a picture to a matrix into linear sRGB and a seven-number tone
 * curve, with a flag that tells whether converting is worthwhile. ICC bytes are opened with Little
 * CMS; CICP codes and gamma or chromaticity values are first built into an RGB profile, so these
 * sources meet in colour_transform_from_profile. The HEIF scan finds colour boxes in raw bytes and
 * hands them to the ICC or CICP path. Input that cannot be described this way yields a default
 * ColourTransform instead of an error.
 */
#include "rk-decode/colour_description.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>

#include "rk-decode/byte_reader.h"
#include "rk-decode/colour_profile.h"
#include "rk-decode/hdr_signal.h"
#include "rk-decode/icc_limits.h"

namespace rk::decode {
namespace {

using Matrix = std::array<double, 9>;  // row-major

Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
    }
  }
  return r;
}

double determinant(const Matrix& m) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// Adjugate over determinant. It divides without a test, so the matrix must not be singular; here
// it is used on the sRGB colorants alone.
Matrix inverse(const Matrix& m) {
  const double d = determinant(m);
  Matrix r{};
  r[0] = (m[4] * m[8] - m[5] * m[7]) / d;
  r[1] = (m[2] * m[7] - m[1] * m[8]) / d;
  r[2] = (m[1] * m[5] - m[2] * m[4]) / d;
  r[3] = (m[5] * m[6] - m[3] * m[8]) / d;
  r[4] = (m[0] * m[8] - m[2] * m[6]) / d;
  r[5] = (m[2] * m[3] - m[0] * m[5]) / d;
  r[6] = (m[3] * m[7] - m[4] * m[6]) / d;
  r[7] = (m[1] * m[6] - m[0] * m[7]) / d;
  r[8] = (m[0] * m[4] - m[1] * m[3]) / d;
  return r;
}

struct Colorants {
  bool present = false;
  Matrix m{};  // red, green, blue XYZ as columns
};

// The tag pointers belong to the profile, so the numbers are copied out and remain valid after it
// is closed. One missing colorant makes the whole set absent.
Colorants read_colorants(cmsHPROFILE profile) {
  const auto* r = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigRedColorantTag));
  const auto* g = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigGreenColorantTag));
  const auto* b = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, cmsSigBlueColorantTag));
  if (!r || !g || !b) return {};
  return {true, {r->X, g->X, b->X, r->Y, g->Y, b->Y, r->Z, g->Z, b->Z}};
}

// The inverse colorant matrix of the sRGB profile, computed once.
const Matrix& srgb_inverse() {
  // Initialising a function-local static is thread-safe in C++, so concurrent first calls build it
  // once.
  static const Matrix inv = [] {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    const Colorants c = read_colorants(srgb);
    cmsCloseProfile(srgb);
    return inverse(c.m);
  }();
  return inv;
}

// Brings the Little CMS curve types 1 to 5 to one order g, a, b, c, d, e, f: (a*x + b)^g + e from
// d upwards and c*x + f below it. Other types, including the negative ones for inverse curves,
// fall back to the sRGB curve.
std::array<float, 7> expand_parametric(int type, const double* p) {
  switch (type) {
    case 1:
      return {float(p[0]), 1, 0, 0, 0, 0, 0};
    case 2:
      // Types 2 and 3 switch where a*x + b reaches zero, so d is -b / a: a = 1 and b = -0.1 give
      // 0.1.
      return {float(p[0]), float(p[1]), float(p[2]), 0, float(-p[2] / p[1]), 0, 0};
    case 3:
      // The constant of type 3 is added above the switch and is the whole value below it, hence
      // both e and f.
      return {float(p[0]),         float(p[1]), float(p[2]), 0,
              float(-p[2] / p[1]), float(p[3]), float(p[3])};
    case 4:
      return {float(p[0]), float(p[1]), float(p[2]), float(p[3]), float(p[4]), 0, 0};
    case 5:
      return {float(p[0]), float(p[1]), float(p[2]), float(p[3]),
              float(p[4]), float(p[5]), float(p[6])};
    default:
      return kSrgbCurve;
  }
}

// ---- CICP ----

constexpr double kD65x = 0.3127, kD65y = 0.3290;
constexpr Chromaticities kSrgbChromaticities{0.64, 0.33, 0.30, 0.60, 0.15, 0.06, kD65x, kD65y};

// Each row is red, green, blue and then white, as x, y pairs. Codes 11 and 12 share their
// primaries and differ in the white point alone.
std::optional<Chromaticities> primaries_of(std::uint8_t code) {
  switch (code) {
    case 1:
      return kSrgbChromaticities;
    case 4:
      return Chromaticities{0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.310, 0.316};
    case 5:
      return Chromaticities{0.64, 0.33, 0.29, 0.60, 0.15, 0.06, kD65x, kD65y};
    case 6:
    case 7:
      return Chromaticities{0.630, 0.340, 0.310, 0.595, 0.155, 0.070, kD65x, kD65y};
    case 8:
      return Chromaticities{0.681, 0.319, 0.243, 0.692, 0.145, 0.049, 0.310, 0.316};
    case 9:
      return Chromaticities{0.708, 0.292, 0.170, 0.797, 0.131, 0.046, kD65x, kD65y};
    case 10:
      return Chromaticities{1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0 / 3, 1.0 / 3};
    case 11:
      return Chromaticities{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351};
    case 12:
      return Chromaticities{0.680, 0.320, 0.265, 0.690, 0.150, 0.060, kD65x, kD65y};
    case 22:
      return Chromaticities{0.630, 0.340, 0.295, 0.605, 0.155, 0.077, kD65x, kD65y};
    default:
      return std::nullopt;  // unspecified or reserved: stays sRGB
  }
}

// Encoded value to linear light for the transfers that have no closed parametric form.
double transfer_to_linear(std::uint8_t code, double v) {
  switch (code) {
    case 7:  // SMPTE 240M
      // The two parts meet at 4 * 0.0228 = 0.0912, where both give about 0.0228.
      return v < 4 * 0.0228 ? v / 4 : std::pow((v + 0.1115) / 1.1115, 1 / 0.45);
    case 9:  // logarithmic, 100:1
      // 0.5 gives 10^-1 = 0.1. Zero is set apart because the formula would still give 0.01 there.
      return v <= 0 ? 0 : std::pow(10.0, 2 * (v - 1));
    case 10:  // logarithmic, 316.22777:1
      return v <= 0 ? 0 : std::pow(10.0, 2.5 * (v - 1));
    case 11:  // IEC 61966-2-4 and BT.1361: the BT.709 curve over 0..1
    case 12:
      return v < 0.081 ? v / 4.5 : std::pow((v + 0.099) / 1.099, 1 / 0.45);
    case 16:  // SMPTE ST 2084 (PQ), 1.0 = 10,000 nits
      return pq_to_linear(v);
    case 17:  // SMPTE ST 428-1
      // Reaches about 1.09 at v = 1; the caller clamps it.
      return std::pow(v, 2.6) * 52.37 / 48.0;
    case 18:  // ARIB STD-B67 (HLG), inverse OETF
      return hlg_to_scene_linear(v);
    default:
      return v;
  }
}

// The caller owns the curve returned and must free it; it is null if Little CMS fails to build it.
// Transfers with a closed form become parametric curves, the others a sampled table that is later
// reduced to one fitted gamma.
cmsToneCurve* curve_for_transfer(std::uint8_t code) {
  switch (code) {
    case 1:
    case 6:
    case 14:
    case 15: {
      // The inverse of the BT.709 curve in Little CMS type 4 order g, a, b, c, d. Below 0.08124 it
      // is linear: 0.045 / 4.5 = 0.01.
      const double p[5] = {1 / 0.45, 1 / 1.09929682680944, 0.09929682680944 / 1.09929682680944,
                           1 / 4.5, 0.0812428582986315};
      return cmsBuildParametricToneCurve(nullptr, 4, p);
    }
    case 4:
      // 563/256 and 717/256 are the nearest steps of 1/256 to 2.2 and 2.8.
      return cmsBuildGamma(nullptr, 563 / 256.0);
    case 5:
      return cmsBuildGamma(nullptr, 717 / 256.0);
    case 8:
      return cmsBuildGamma(nullptr, 1.0);
    case 7:
    case 9:
    case 10:
    case 11:
    case 12:
    case 16:
    case 17:
    case 18: {
      std::array<cmsUInt16Number, 1024> table;
      for (std::size_t i = 0; i < table.size(); ++i) {
        // Without the clamp a value above 1 would overflow the 16-bit entry and wrap to a dark
        // one.
        const double y = std::clamp(transfer_to_linear(code, i / 1023.0), 0.0, 1.0);
        table[i] = static_cast<cmsUInt16Number>(std::lround(y * 65535));
      }
      return cmsBuildTabulatedToneCurve16(nullptr, table.size(), table.data());
    }
    default: {  // 13, unspecified and reserved: sRGB
      const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
      return cmsBuildParametricToneCurve(nullptr, 4, p);
    }
  }
}

bool kept_transfer(std::uint8_t code) {
  return code == 1 || code == 2 || (code >= 4 && code <= 18);
}

// An RGB profile of the chromaticities and the curve (taken over) reduced to a description.
ColourTransform colour_transform_from_curve(const Chromaticities& p, cmsToneCurve* curve) {
  // A failed curve needs no freeing, so returning here leaks nothing.
  if (!curve) return {};
  const cmsCIExyY white{p.wx, p.wy, 1.0};
  const cmsCIExyYTRIPLE triple{{p.rx, p.ry, 1.0}, {p.gx, p.gy, 1.0}, {p.bx, p.by, 1.0}};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const ProfileHandle profile(cmsCreateRGBProfile(&white, &triple, curves));
  // The profile holds its own copies of the curve. Freeing before the test below releases it on
  // the failure path too.
  cmsFreeToneCurve(curve);
  if (!profile) return {};
  return colour_transform_from_profile(profile.get());
}

}  // namespace

// Averages log y / log x, the exponent each sample implies. The table needs at least 2 entries, as
// n - 1 is a divisor. For {0, 16384, 65535} only the middle sample counts: x = 0.5, y = 0.25,
// gamma 2.
double fit_gamma(std::span<const std::uint16_t> table) {
  const std::size_t n = table.size();
  double sum = 0.0;
  std::size_t used = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = static_cast<double>(i) / static_cast<double>(n - 1);
    const double y = table[i] / 65535.0;
    // Leaves out the ends, where log x is zero or either logarithm is infinite.
    if (x > 0.001 && x < 0.999 && y > 1e-6) {
      sum += std::log(y) / std::log(x);
      ++used;
    }
  }
  return used == 0 ? 2.2 : sum / static_cast<double>(used);
}

// No conversion is needed when the matrix is the identity within 0.001 and the curve is either
// sRGB or a plain power near 2.2. A gamma of 2.4 passes as near enough; 1.8 is 0.4 away and asks
// for conversion.
bool colour_needs_conversion(const ColourTransform& c) {
  static constexpr std::array<float, 9> kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) {
    if (std::abs(c.matrix[i] - kIdentity[i]) > 0.001f) return true;
  }
  const auto& t = c.trc;
  const bool gamma_like = std::abs(t[0] - 2.2f) <= 0.3f && std::abs(t[1] - 1.0f) < 0.001f &&
                          std::abs(t[2]) < 0.001f && std::abs(t[3]) < 0.001f;
  bool srgb_like = true;
  for (int i = 0; i < 7; ++i) srgb_like = srgb_like && std::abs(t[i] - kSrgbCurve[i]) < 0.001f;
  return !(gamma_like || srgb_like);
}

// Borrows the profile and leaves closing it to the caller. Only RGB profiles with three colorants
// and a tone curve can be described.
ColourTransform colour_transform_from_profile(cmsHPROFILE profile) {
  if (profile == nullptr || cmsGetColorSpace(profile) != cmsSigRgbData) return {};
  const Colorants colorants = read_colorants(profile);
  if (!colorants.present) return {};
  const double det = determinant(colorants.m);
  // Colorants that lie in one plane, or are not finite, span no usable colour space.
  if (!std::isfinite(det) || std::abs(det) < 1e-9) return {};
  // Device RGB goes to the profile's XYZ and from there to linear sRGB, so a profile with sRGB's
  // own colorants gives the identity.
  const Matrix m = multiply(srgb_inverse(), colorants.m);

  const cmsToneCurve* curve = nullptr;
  // The first curve found stands for all three channels.
  for (const auto tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag}) {
    curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile, tag));
    if (curve) break;
  }
  if (!curve) return {};

  ColourTransform out;
  for (int i = 0; i < 9; ++i) out.matrix[i] = static_cast<float>(m[i]);
  const int type = cmsGetToneCurveParametricType(curve);
  // Type 0 means the curve is not a single parametric segment, so its table is used.
  if (type != 0) {
    out.trc = expand_parametric(type, cmsGetToneCurveParams(curve));
  } else {
    const std::size_t entries = cmsGetToneCurveEstimatedTableEntries(curve);
    if (entries > kMaxToneCurveEntries) return {};
    const cmsUInt16Number* table = cmsGetToneCurveEstimatedTable(curve);
    if (entries >= 2 && table) {
      out.trc = {static_cast<float>(fit_gamma({table, entries})), 1, 0, 0, 0, 0, 0};
    } else if (entries == 1 && table) {
      // A lone entry is a gamma in 1/256 steps: 512 means 2.0.
      out.trc = {static_cast<float>(table[0] / 256.0), 1, 0, 0, 0, 0, 0};
    }
  }
  // Has to come last, since it judges both the matrix and the curve.
  out.needs_conversion = colour_needs_conversion(out);
  return out;
}

ProfileHandle open_icc_profile(std::span<const std::uint8_t> bytes) {
  // The size and structure limits are applied before Little CMS parses anything; a refused profile
  // gives an empty handle.
  if (bytes.empty() || bytes.size() > kMaxIccProfileBytes || !icc_within_limits(bytes)) return {};
  return ProfileHandle(
      cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

ColourTransform colour_transform_from_icc(std::span<const std::uint8_t> bytes) {
  const ProfileHandle profile = open_icc_profile(bytes);
  if (!profile) return {};
  return colour_transform_from_profile(profile.get());
}

ColourTransform colour_transform_from_cicp(std::uint8_t colour_primaries,
                                           std::uint8_t transfer_characteristics,
                                           std::uint8_t matrix_coefficients, bool /*full_range*/) {
  // The matrix code only decides whether the description is accepted; it does not enter the
  // result.
  if (matrix_coefficients > 14) return {};
  const auto primaries = primaries_of(colour_primaries);
  const std::uint8_t transfer =
      kept_transfer(transfer_characteristics) ? transfer_characteristics : 0;
  // Unknown primaries become those of sRGB, and transfer code 0 selects the sRGB curve.
  return colour_transform_from_curve(primaries.value_or(kSrgbChromaticities),
                                     curve_for_transfer(transfer));
}

ColourTransform colour_transform_from_gamma(std::optional<double> decoding_gamma,
                                            std::optional<Chromaticities> chromaticities) {
  if (!decoding_gamma && !chromaticities) return {};
  // Whichever half is absent is filled in from sRGB.
  return colour_transform_from_curve(
      chromaticities.value_or(kSrgbChromaticities),
      decoding_gamma ? cmsBuildGamma(nullptr, *decoding_gamma) : curve_for_transfer(13));
}

std::optional<ColourTransform> heif_colour_from_boxes(std::span<const std::uint8_t> f) {
  // Tries each byte position instead of walking the box tree. `i` is the assumed box start: size
  // at i, "colr" at i + 4, colour type at i + 8. Chance matches are weeded out by the checks
  // below.
  for (std::size_t i = 0; i + 12 <= f.size(); ++i) {
    if (std::memcmp(&f[i + 4], "colr", 4) != 0) continue;
    const std::uint64_t size = read_be32(f, i);
    if (size < 12 || i + size > f.size()) continue;
    const std::uint8_t* type = &f[i + 8];
    ColourTransform c;
    if (std::memcmp(type, "rICC", 4) == 0 || std::memcmp(type, "prof", 4) == 0) {
      // An ICC profile starts with its own length, which must equal the box less its 12 header
      // bytes: a box of 572 needs a profile of 560.
      if (size <= 15 || read_be32(f, i + 12) != size - 12) continue;
      c = colour_transform_from_icc(f.subspan(i + 12, size - 12));
    } else if (std::memcmp(type, "nclx", 4) == 0) {
      if (i + 18 >= f.size()) continue;
      // The three codes are big-endian 16-bit fields at i + 12, 14 and 16; the low byte of each is
      // taken.
      c = colour_transform_from_cicp(f[i + 13], f[i + 15], f[i + 17], (f[i + 18] & 0x80) != 0);
    } else {
      continue;
    }
    // A box that needs no conversion does not end the search, so an empty result can also mean
    // that the colours found were already close to sRGB.
    if (c.needs_conversion) return c;
  }
  return std::nullopt;
}

}  // namespace rk::decode
