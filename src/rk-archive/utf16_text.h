#pragma once
// UTF-16 text from archive headers (RAR 4 Unicode names, 7z names) as UTF-8, and the UTF-8 form
// of one code point, which the other name decoders share. Pure functions; callable from any
// thread.

#include <cstdint>
#include <span>
#include <string>

#include "rk-archive/source_terms.h"

namespace rk::archive {

// Little-endian UTF-16 units as UTF-8; surrogate pairs are joined, unpaired surrogates become
// U+FFFD, and a last odd byte is dropped.
std::string utf16le_to_utf8(std::span<const std::uint8_t> units);

// Appends the UTF-8 form of the code point cp (at most U+10FFFF, not a surrogate) to out.
void append_utf8(std::uint32_t cp, std::string& out);

}  // namespace rk::archive
