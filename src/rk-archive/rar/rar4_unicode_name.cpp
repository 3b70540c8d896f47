/*
 * Decodes the compact Unicode name of a RAR 4 header into 16-bit units, then passes them on as
 * little-endian bytes for conversion to UTF-8. Truncated input is not an error: the units decoded
 * up to that point are kept.
 */
#include "rk-archive/rar/rar4_unicode_name.h"

#include <vector>

#include "rk-archive/source_terms.h"
#include "rk-archive/utf16_text.h"

namespace rk::archive {

namespace {

// The number of units already written is also the index into the plain name, so a copied run
// continues at the same character position.
std::vector<char16_t> decode_units(std::span<const std::uint8_t> plain,
                                   std::span<const std::uint8_t> enc) {
  std::vector<char16_t> units;
  const auto plain_at = [&](std::size_t i) -> std::uint8_t {
    return i < plain.size() ? plain[i] : 0;
  };
  std::size_t pos = 0;
  if (enc.empty()) return units;
  const std::uint8_t high = enc[pos++];
  std::uint8_t flags = 0;
  unsigned flag_bits = 0;
  while (pos < enc.size() && units.size() < kMaxRar4NameUnits) {
    if (flag_bits == 0) {
      flags = enc[pos++];
      flag_bits = 8;
    }
    switch (flags >> 6) {
      case 0:  // one low byte, high byte 0
        // This break leaves just the switch; the loop then ends because pos has reached the end.
        if (pos >= enc.size()) break;
        units.push_back(enc[pos++]);
        break;
      case 1:  // one low byte with the shared high byte
        if (pos >= enc.size()) break;
        units.push_back(static_cast<char16_t>(enc[pos++] | high << 8));
        break;
      case 2:  // a whole unit, little-endian
        // One leftover byte cannot form a unit, so it is skipped, which ends the loop.
        if (pos + 1 >= enc.size()) {
          pos = enc.size();
          break;
        }
        units.push_back(static_cast<char16_t>(enc[pos] | enc[pos + 1] << 8));
        pos += 2;
        break;
      case 3: {  // a run taken from the plain name
        if (pos >= enc.size()) break;
        unsigned length = enc[pos++];
        if (length & 0x80) {
          if (pos >= enc.size()) break;
          const std::uint8_t correction = enc[pos++];
          // A length byte of 0x83 gives 3 + 2 = 5 units, each a plain byte plus the correction,
          // modulo 256, under the shared high byte.
          for (length = (length & 0x7F) + 2; length > 0 && units.size() < kMaxRar4NameUnits;
               --length) {
            const std::uint8_t low = static_cast<std::uint8_t>(plain_at(units.size()) + correction);
            units.push_back(static_cast<char16_t>(low | high << 8));
          }
        } else {
          for (length += 2; length > 0 && units.size() < kMaxRar4NameUnits; --length)
            units.push_back(plain_at(units.size()));
        }
        break;
      }
    }
    // Each flag byte holds four operations, highest bits first: 0x1B stands for 0, 1, 2, 3.
    flags = static_cast<std::uint8_t>(flags << 2);
    flag_bits -= 2;
  }
  return units;
}

}  // namespace

std::string decode_rar4_unicode_name(std::span<const std::uint8_t> plain,
                                     std::span<const std::uint8_t> encoded) {
  const std::vector<char16_t> units = decode_units(plain, encoded);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(units.size() * 2);
  for (const char16_t u : units) {
    // Runs that go past the plain name can yield zeros, and these end the name here.
    if (u == 0) break;
    bytes.push_back(static_cast<std::uint8_t>(u));
    bytes.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  return utf16le_to_utf8(bytes);
}

}  // namespace rk::archive
