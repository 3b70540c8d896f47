#pragma once
// The EXIF Orientation of a JPEG file, read from and written into its bytes directly, so that a
// saved rotation changes nothing else: not the compressed image, not the other tags, not the
// maker notes (whose own offsets break when a block is laid out again).
//
//   auto old = read_jpeg_orientation(bytes);           // none: no EXIF or no Orientation tag
//   auto patched = with_jpeg_orientation(bytes, 6);    // the whole file's new bytes
//
// Writing, by what the file holds:
// - an Orientation tag in IFD 0: its 12-byte entry is rewritten (one SHORT) and nothing else;
// - an EXIF block without one: IFD 0 is copied, with the tag added, to the end of the block and
//   the header points at the copy; every other byte of the block keeps its place, so every
//   offset in it stays true;
// - no EXIF block: an APP1 "Exif" segment holding only the tag is inserted after the start of
//   image and any APP0 (JFIF) segments.
// Every byte outside the APP1 "Exif" segment is kept as it was. A file that is no JPEG, or whose
// EXIF block does not parse (a bad byte order, IFD 0 outside the block), is refused: writing a
// fresh block over it would lose what it holds.
//
// Pure functions of the bytes; callable from any thread.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rk::decode {

inline constexpr std::uint16_t kOrientationTag = 0x0112;

// The first value of IFD 0's Orientation tag when it is a SHORT; none without an EXIF block,
// without the tag or with a tag of another type. Errors as above.
std::expected<std::optional<std::uint16_t>, std::string> read_jpeg_orientation(
    std::span<const std::uint8_t> jpeg);

std::expected<std::vector<std::uint8_t>, std::string> with_jpeg_orientation(
    std::span<const std::uint8_t> jpeg, std::uint16_t orientation);

}  // namespace rk::decode
