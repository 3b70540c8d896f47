/*
 * Reads UTF-16 bytes two at a time, low byte first, and appends each resulting code point as one
 * to four UTF-8 bytes.
 */
#include "rk-archive/utf16_text.h"

#include "rk-archive/source_terms.h"

namespace rk::archive {

void append_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf16le_to_utf8(std::span<const std::uint8_t> units) {
  std::string out;
  out.reserve(units.size() / 2);
  for (std::size_t i = 0; i + 1 < units.size(); i += 2) {
    const std::uint32_t u = units[i] | (units[i + 1] << 8);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < units.size()) {
      const std::uint32_t low = units[i + 2] | (units[i + 3] << 8);
      if (low >= 0xDC00 && low < 0xE000) {
        // Each half carries ten bits above the 0x10000 base: 0xD83D then 0xDE00 gives 0x10000 +
        // 0xF400 + 0x200 = 0x1F600. The extra step of two skips the low half.
        append_utf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
        i += 2;
        continue;
      }
    }
    // A high half without its partner costs just its own unit; the unit after it is read afresh in
    // the next round.
    append_utf8(u >= 0xD800 && u < 0xE000 ? 0xFFFD : u, out);
  }
  return out;
}

}  // namespace rk::archive
