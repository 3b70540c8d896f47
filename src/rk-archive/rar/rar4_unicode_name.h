#pragma once
// The Unicode name of a RAR 4 file header: when the header's Unicode flag is set, the name field
// holds a plain name, a zero byte, and then the UTF-16 name encoded against the plain one (a
// high byte shared by runs of characters, and runs copied from the plain name with an optional
// correction). Pure function; callable from any thread.

#include <cstdint>
#include <span>
#include <string>

#include "rk-archive/source_terms.h"

namespace rk::archive {

// The decoded name as UTF-8 (unpaired surrogates become U+FFFD); empty when the encoded part
// yields no character. Decoding stops at a zero character or after kMaxRar4NameUnits units.
std::string decode_rar4_unicode_name(std::span<const std::uint8_t> plain,
                                     std::span<const std::uint8_t> encoded);

inline constexpr std::size_t kMaxRar4NameUnits = 8192;

}  // namespace rk::archive
