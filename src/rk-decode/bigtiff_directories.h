#pragma once
// Internal to rk-decode: the directories of a BigTIFF file in the classic TIFF layout, for the
// EXIF reader (Exiv2 0.27 reads classic TIFF only). Any thread; no state.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rk::decode {

// Whether the bytes begin with a BigTIFF header (either byte order, magic 43, 8-byte offsets).
bool is_bigtiff(std::span<const std::uint8_t> file);

// IFD 0 of a BigTIFF file and the EXIF, GPS and interoperability directories it points to, in
// the file's byte order as a classic TIFF structure of their own: 12-byte entries, 32-bit
// offsets into the new block, 64-bit integers narrowed to 32 where every value fits (entries
// whose values do not fit, or whose type is unknown, are left out). Values that point into the
// file (strip offsets) keep their numbers. None when the header or IFD 0 does not parse.
std::optional<std::vector<std::uint8_t>> bigtiff_directories_as_classic(
    std::span<const std::uint8_t> file);

}  // namespace rk::decode
