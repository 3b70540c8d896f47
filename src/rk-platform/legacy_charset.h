#pragma once
// Text in a legacy character set that a file declares, as UTF-8, through the system's converters
// (iconv beneath). Callable from any thread.
//
//   auto text = jis_x0208_to_utf8(codes);   // EXIF text declared "JIS"
//   if (!text) ...                          // not JIS X 0208, or no converter on the system

#include <optional>
#include <string>
#include <string_view>

namespace rk::platform {

// JIS X 0208 text as two-byte codes (each byte 0x21..0x7E, the form EXIF's "JIS" text takes) as
// UTF-8; none when a pair is no JIS X 0208 character, a byte is left over, or the system cannot
// convert.
std::optional<std::string> jis_x0208_to_utf8(std::string_view codes);

}  // namespace rk::platform
