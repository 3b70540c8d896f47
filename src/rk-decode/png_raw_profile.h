#pragma once
// Internal to rk-decode: the EXIF block a PNG keeps in a text chunk, as ImageMagick and Exiv2
// write it where the file has no eXIf chunk: the keyword "Raw profile type exif" or "Raw profile
// type APP1" (any letter case) in a tEXt, zTXt or iTXt chunk, whose text is a line feed, the
// profile's name, its length in decimal, then the bytes in hexadecimal over many lines. Pure
// functions; callable from any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace rk::decode {

// The most a raw profile may hold: what is larger, or declares more, is no EXIF of ours.
inline constexpr std::size_t kMaxRawProfileBytes = std::size_t{1} << 20;

// The profile's bytes when `type` ("tEXt", "zTXt" or "iTXt") and `data` (the chunk's data) are
// such a text chunk whose text reads whole; none otherwise (another keyword, damaged or
// truncated text, a compressed text that inflates past the limit, a length past the limit or
// beyond the digits that follow).
std::optional<std::vector<std::uint8_t>> png_raw_exif_profile(std::string_view type,
                                                              std::span<const std::uint8_t> data);

}  // namespace rk::decode
