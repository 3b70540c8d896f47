#pragma once
// UTF-16 text from archive headers (RAR 4 Unicode names, 7z names) as UTF-8, and the UTF-8 form
// of one code point, which the other name decoders share: the platform's text helpers under the
// names the archive readers use. Pure functions; callable from any thread.

#include <bit>
#include <cstdint>
#include <span>
#include <string>

#include "rk-platform/utf8_text.h"

namespace rk::archive {

// Little-endian UTF-16 units as UTF-8; surrogate pairs are joined, unpaired surrogates become
// U+FFFD, and a last odd byte is dropped.
inline std::string utf16le_to_utf8(std::span<const std::uint8_t> units) {
  return rk::platform::utf16_to_utf8(units, std::endian::little);
}

// Appends the UTF-8 form of the code point cp (at most U+10FFFF, not a surrogate) to out.
using rk::platform::append_utf8;

}  // namespace rk::archive
