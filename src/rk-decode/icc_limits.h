#pragma once
// Internal to rk-decode: the parser limits of embedded ICC profiles, checked on the bytes before
// Little CMS sees them. Little CMS allocates a tag's tables from the sizes the tag declares
// (a colour lookup table of grid points ^ inputs x outputs entries, curves of any length) and only
// then reads them, so a small hostile profile can ask for gigabytes. The walk reads the header's
// tag table and the declared sizes of every tag that holds a table; it allocates nothing. Pure:
// callable from any thread.

#include <cstdint>
#include <span>

namespace rk::decode {

// False when any tag declares a colour lookup table of more than kMaxLookupTableEntries entries
// or a tone curve of more than kMaxToneCurveEntries points (colour_description.h). Tags whose
// place lies outside the profile are passed over, as Little CMS passes them over.
bool icc_within_limits(std::span<const std::uint8_t> profile);

}  // namespace rk::decode
