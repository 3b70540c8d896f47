#pragma once
// Colour descriptions of decoded pixels: from an embedded ICC profile, from CICP code points
// (ITU-T H.273), from a gamma and chromaticities, and from the colour boxes of an ISO-BMFF file.
// Every failure degrades to the identity (shown as sRGB); nothing is reported. Pure functions:
// callable from any thread.

#include <cstdint>
#include <optional>
#include <span>

#include "rk-decode/colour_transform.h"

namespace rk::decode {

// Limits that bound the work on hostile profiles: the profile's size, the entries of a colour
// lookup table, the points of a tone curve.
inline constexpr std::size_t kMaxIccProfileBytes = 10'485'760;
inline constexpr std::size_t kMaxLookupTableEntries = 10'000'000;
inline constexpr std::size_t kMaxToneCurveEntries = 40'000;

// A profile that does not parse within the limits gives the identity: one with a tag that
// declares a larger table than the limits allow is refused before it is parsed.
ColourTransform colour_transform_from_icc(std::span<const std::uint8_t> profile);

// The description of CICP code points; also used for video streams' colour descriptions.
ColourTransform colour_transform_from_cicp(std::uint8_t colour_primaries,
                                           std::uint8_t transfer_characteristics,
                                           std::uint8_t matrix_coefficients, bool full_range);

// Chromaticity coordinates (CIE 1931 x, y) of the red, green and blue primaries and the white.
struct Chromaticities {
  double rx, ry, gx, gy, bx, by, wx, wy;
};

// The description a file states without a profile, as PNG's gAMA and cHRM chunks do: its
// decoding gamma (the exponent that takes its values to linear light) and its primaries; the
// sRGB curve and primaries stand in for the one it does not state. Neither: the identity.
ColourTransform colour_transform_from_gamma(std::optional<double> decoding_gamma,
                                            std::optional<Chromaticities> chromaticities);

// The first "colr" box (nclx or ICC) of an ISO-BMFF file whose description needs a conversion,
// found by a single pass over the bytes wherever it lies.
std::optional<ColourTransform> heif_colour_from_boxes(std::span<const std::uint8_t> file);

// The sRGB-likeness test: false when the matrix is within 0.001 of the identity and the curve is
// a gamma near 2.2 or the sRGB curve.
bool colour_needs_conversion(const ColourTransform& colour);

// Pure gamma fitted to a sampled curve (16-bit entries, 0..65535 meaning 0..1): the mean of
// ln(y) / ln(x) over the inner points; 2.2 when none contributes.
double fit_gamma(std::span<const std::uint16_t> table);

}  // namespace rk::decode
