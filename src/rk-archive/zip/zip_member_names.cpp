#include "rk-archive/zip/zip_member_names.h"

#include <array>

#include "arcflux/crc32.h"
#include "rk-archive/little_endian.h"
#include "rk-archive/source_terms.h"
#include "rk-archive/utf16_text.h"

namespace rk::archive {

namespace {

constexpr std::uint16_t kUnicodePathField = 0x7075;

// The characters of the bytes 0x80 to 0xFF.
constexpr std::array<std::uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  //
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  //
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  //
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  //
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  //
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  //
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  //
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  //
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

// The UTF-8 name of the Unicode path field written for this stored name; empty when there is
// none, it was written for another name, or it is not UTF-8.
std::string_view unicode_path_name(std::string_view stored, std::span<const std::uint8_t> extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = le16(&extra[at]);
    const std::size_t length = le16(&extra[at + 2]);
    if (at + 4 + length > extra.size()) break;
    const std::uint8_t* field = &extra[at + 4];
    if (id == kUnicodePathField && length >= 5 && field[0] == 1 &&
        le32(field + 1) ==
            arcflux::crc32(
                std::span(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()))) {
      const std::string_view name(reinterpret_cast<const char*>(field + 5), length - 5);
      return is_valid_utf8(name) ? name : std::string_view{};
    }
    at += 4 + length;
  }
  return {};
}

}  // namespace

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      append_utf8(kCp437High[b - 0x80], out);
    }
  }
  return out;
}

std::string zip_name_text(std::string_view stored, std::uint16_t flags,
                          std::span<const std::uint8_t> extra) {
  if (const std::string_view unicode = unicode_path_name(stored, extra); !unicode.empty()) {
    return std::string(unicode);
  }
  return (flags & kZipUtf8Flag) != 0 ? lossy_utf8(stored) : cp437_to_utf8(stored);
}

}  // namespace rk::archive
