#pragma once
// Internal to rk-decode: the EXIF block of a file, located in its container and parsed by
// Exiv2. Callable from any thread; Exiv2's process-wide set-up runs once under a once-only
// guard on first use.

#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace rk::decode {

// An EXIF block (a TIFF structure: byte-order mark, IFDs): in place in the file, or decoded from
// the text a PNG keeps it in into bytes of its own.
class ExifBlock {
 public:
  ExifBlock() = default;
  explicit ExifBlock(std::span<const std::uint8_t> in_place) : in_place_(in_place) {}
  explicit ExifBlock(std::vector<std::uint8_t> decoded) : decoded_(std::move(decoded)) {}

  std::span<const std::uint8_t> bytes() const {
    return decoded_.empty() ? in_place_ : std::span<const std::uint8_t>(decoded_);
  }

 private:
  std::span<const std::uint8_t> in_place_;
  std::vector<std::uint8_t> decoded_;
};

struct ParsedExif {
  Exiv2::ExifData data;
  // The EXIF block when it was found by the locator below; the thumbnail's offsets count from its
  // start. Empty when Exiv2 read the container itself.
  ExifBlock block;
};

// The EXIF block of a JPEG (APP1 "Exif"), TIFF (the whole file), WebP (EXIF chunk) or PNG file
// (the eXIf chunk, else a "Raw profile type exif" or "APP1" text chunk, png_raw_profile.h), found
// without parsing anything else; none for BigTIFF and other containers.
std::optional<ExifBlock> find_exif_block(std::span<const std::uint8_t> file);
// Whether the file is a JPEG, TIFF, BigTIFF, WebP or PNG file: one whose EXIF block, if any, the
// locator above finds, or (BigTIFF) whose directories parse_exif rewrites itself.
bool has_located_exif_container(std::span<const std::uint8_t> file);

// The parsed EXIF fields of a file; none when the file has no EXIF block or it does not parse.
// A BigTIFF file's directories are rewritten in the classic layout first (bigtiff_directories.h);
// formats the locator does not know are handed to Exiv2's own container readers.
std::optional<ParsedExif> parse_exif(std::span<const std::uint8_t> file);

// The Orientation field (tag 274) of IFD 0: its first value when it holds a BYTE, SHORT or LONG;
// 1 otherwise.
std::uint32_t orientation_field(const ParsedExif& exif);

}  // namespace rk::decode
