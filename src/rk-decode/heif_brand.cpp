/*
 * Answers quick questions about HEIF and AVIF files by comparing four-character codes in the raw
 * bytes, without building a box tree. The brand sniff looks only at the leading ftyp box, while
 * the colour and thumbnail lookups scan byte by byte. The functions keep no state and can be
 * called in any order.
 */
#include "rk-decode/heif_brand.h"

#include <algorithm>
#include <cstring>

#include "rk-decode/byte_reader.h"

namespace rk::decode {
namespace {

// Reads four bytes, so the caller must have checked that they exist.
bool is_heic_brand(const std::uint8_t* b) {
  for (const char* brand : {"hevc", "hevx", "heic", "heim", "heis", "heix"}) {
    if (std::memcmp(b, brand, 4) == 0) return true;
  }
  return false;
}

bool is_avif_brand(const std::uint8_t* b) {
  return std::memcmp(b, "avif", 4) == 0 || std::memcmp(b, "avis", 4) == 0;
}

}  // namespace

// A HEIC or AVIF major brand decides at once. Otherwise the first specific brand in the compatible
// list wins, and a generic one only counts if the list names neither.
std::optional<std::string_view> sniff_heif_brand(std::span<const std::uint8_t> b) {
  if (b.size() < 16 || std::memcmp(&b[4], "ftyp", 4) != 0) return std::nullopt;
  const std::uint8_t* major = &b[8];
  if (is_heic_brand(major)) return "HEIC";
  if (is_avif_brand(major)) return "AVIF";
  bool image_file = std::memcmp(major, "mif1", 4) == 0 || std::memcmp(major, "msf1", 4) == 0;
  const std::size_t end = std::min<std::uint64_t>(b.size(), read_be32(b, 0));
  // Compatible brands start at 16, after the size, type, major brand and minor version. A box size
  // of 24 gives entries at 16 and 20.
  for (std::size_t at = 16; at + 4 <= end; at += 4) {
    const std::uint8_t* brand = &b[at];
    if (std::memcmp(brand, "mif1", 4) == 0 || std::memcmp(brand, "msf1", 4) == 0 ||
        std::memcmp(brand, "miaf", 4) == 0) {
      image_file = true;
    } else if (is_heic_brand(brand)) {
      return "HEIC";
    } else if (is_avif_brand(brand)) {
      return "AVIF";
    }
  }
  if (image_file) return "HEIF";
  return std::nullopt;
}

}  // namespace rk::decode

namespace rk::decode {

std::optional<NclxColour> first_nclx(std::span<const std::uint8_t> b) {
  if (b.size() < 16) return std::nullopt;
  // Starts at 4 because a box's size field precedes its type. The bound guarantees the bytes up to
  // the transfer code; matrix and range are checked separately and keep their defaults when cut
  // off.
  for (std::size_t j = 4; j + 12 <= b.size(); ++j) {
    if (std::memcmp(&b[j], "colr", 4) != 0 || std::memcmp(&b[j + 4], "nclx", 4) != 0) continue;
    // "colr", "nclx", then primaries, transfer and matrix as big-endian 16-bit codes and the
    // full-range flag in the top bit of the next byte.
    NclxColour c;
    // Only the low byte of each 16-bit code is kept: 0x00 0x10 at j + 10 gives transfer 16.
    c.primaries = b[j + 9];
    c.transfer = b[j + 11];
    if (j + 13 < b.size()) c.matrix = b[j + 13];
    if (j + 14 < b.size()) c.full_range = (b[j + 14] & 0x80) != 0;
    return c;
  }
  return std::nullopt;
}

bool first_nclx_is_pq_or_hlg(std::span<const std::uint8_t> b) {
  const auto nclx = first_nclx(b);
  return nclx && is_pq_or_hlg(nclx->transfer);
}

bool has_thumbnail_reference(std::span<const std::uint8_t> b) {
  const std::size_t end = std::min<std::size_t>(b.size(), 65536);
  for (std::size_t k = 0; k + 4 <= end; ++k) {
    if (std::memcmp(&b[k], "thmb", 4) == 0) return true;
  }
  return false;
}

}  // namespace rk::decode
