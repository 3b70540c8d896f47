#pragma once
// The text of a ZIP member's name. The central directory stores names as bytes: UTF-8 when the
// record's general-purpose flag bit 11 says so, code page 437 otherwise, and Info-ZIP's Unicode
// path extra field (0x7075) may carry a UTF-8 form of a name stored in another code page. Names
// are decoded lossily, as file names are elsewhere: bytes that are not UTF-8 under the flag
// become U+FFFD, so one badly written record never costs the archive its other members.
// Pure functions; callable from any thread.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rk::archive {

inline constexpr std::uint16_t kZipUtf8Flag = 1 << 11;

// The name as text: the Unicode path field's name when the field is there for exactly this
// stored name (its CRC-32 matches) and is UTF-8; else the stored bytes, as lossy UTF-8 under
// the flag and as code page 437 without it. extra: the record's extra fields.
std::string zip_name_text(std::string_view stored, std::uint16_t flags,
                          std::span<const std::uint8_t> extra);

// Code page 437 as UTF-8 (bytes below 0x80 are ASCII).
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace rk::archive
