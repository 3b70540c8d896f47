#pragma once
// Every EXIF field of a file as display text, for the image-details panel. Callable from any
// thread.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace rk::decode {

// (tag name, value) in the order the EXIF reader yields the fields: the standard EXIF / TIFF tag
// names (the reader's numeric form for unknown tags), ASCII values cleaned of NULs and white
// space, comments (UserComment and the GPS texts) as their text alone decoded by their declared
// character set, other values as the reader prints them with their units. Empty when the file
// has no readable EXIF.
std::vector<std::pair<std::string, std::string>> exif_fields(std::span<const std::uint8_t> file);

// Bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace rk::decode
