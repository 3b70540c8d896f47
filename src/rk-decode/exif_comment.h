#pragma once
// The text of an EXIF comment value (UserComment, GPSProcessingMethod, GPSAreaInformation): eight
// bytes naming the character set, then the text in it. Pure; callable from any thread.

#include <bit>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rk::decode {

// The text alone, decoded by the set its code declares: "ASCII" and the undefined code (eight
// zero bytes) as UTF-8 (invalid sequences replaced), "UNICODE" as UTF-16 in the EXIF block's
// byte order (a byte-order mark that some writers put first wins), "JIS" as JIS X 0208 (as
// UTF-8 when it is not); each up to its first NUL and trimmed of white space. A code padded with
// spaces counts as the code. None for a value with another code or shorter than one.
std::optional<std::string> exif_comment_text(std::span<const std::uint8_t> value,
                                             std::endian block_order);

}  // namespace rk::decode
