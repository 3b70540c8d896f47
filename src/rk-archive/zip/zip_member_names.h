#pragma once
// The text of ZIP members' names. The central directory stores names as bytes: UTF-8 when the
// record's general-purpose flag bit 11 says so, and Info-ZIP's Unicode path extra field (0x7075)
// may carry a UTF-8 form of a name stored in another code page. Without either, the format says
// code page 437, but archivers write the names in the code page of their system (Shift-JIS on
// Japanese Windows, IBM866 on Russian) or, on Linux and macOS, in UTF-8 without setting the
// flag: such a name is taken as UTF-8 when it is valid UTF-8, and the others of the archive are
// read together in one code page (legacy_names.h). Names are decoded lossily, as file names are
// elsewhere: bytes that are not UTF-8 under the flag, or do not convert, become U+FFFD, so one
// badly written record never costs the archive its other members.
// Pure functions; callable from any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rk::archive {

inline constexpr std::uint16_t kZipUtf8Flag = 1 << 11;

// What one central-directory record says of its name: the stored bytes, the general-purpose
// flags and the record's extra fields.
struct ZipNameRecord {
  std::string_view stored;
  std::uint16_t flags = 0;
  std::span<const std::uint8_t> extra;
};

// The names as text, in record order: the Unicode path field's name when the field is there for
// exactly this stored name (its CRC-32 matches) and is UTF-8; else the stored bytes, as lossy
// UTF-8 under the flag, as UTF-8 without it when they are valid UTF-8, and otherwise read in the
// archive's legacy code page.
std::vector<std::string> zip_name_texts(std::span<const ZipNameRecord> records);

}  // namespace rk::archive
