#pragma once
// Internal to rk-decode: pixels whose embedded profile is not an RGB one, converted to sRGB when
// they are decoded. The renderer's matrix and curve describe RGB profiles only, so a grey or CMYK
// profile is applied here, through Little CMS, and the image then carries the identity colour.
// Every decoder that meets grey or CMYK samples with a profile calls these. Pure functions:
// callable from any thread.

#include <atomic>
#include <cstdint>
#include <span>

namespace rk::decode {

// How a decoder's CMYK samples are stored: ink amounts (0 no ink), or inverted (255 no ink) as
// Adobe's CMYK JPEGs hold them.
enum class CmykSamples { Ink, InvertedInk };

// RGBA8 pixels (straight alpha) under a grey profile become sRGB: R, G and B each through the
// profile's grey-to-sRGB mapping, alpha as it is. False, the pixels untouched, when the profile
// is not a grey profile that parses within the parser limits.
bool convert_grey_to_srgb(std::span<std::uint8_t> rgba, std::span<const std::uint8_t> icc);

// CMYK pixels (four bytes each) become opaque sRGB RGBA8 in place: through the profile when it is
// a CMYK profile that parses within the parser limits (relative colorimetric with black point
// compensation), otherwise by the plain complement formula. An empty profile means none. The
// profile's conversion looks at the cancel flag between runs of pixels; false when it stopped
// for it, the pixels then partly converted.
bool convert_cmyk_to_srgb(std::span<std::uint8_t> pixels, CmykSamples samples,
                          std::span<const std::uint8_t> icc,
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace rk::decode
