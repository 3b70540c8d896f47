#pragma once
// The brand sniff of ISO-BMFF image files, from their ftyp box.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rk::decode {

// "HEIC", "AVIF" or "HEIF" (a generic image file without either brand); none for everything
// else, fewer than 16 bytes included.
std::optional<std::string_view> sniff_heif_brand(std::span<const std::uint8_t> bytes);

}  // namespace rk::decode

namespace rk::decode {

// The CICP code points of an "nclx" colour box (ITU-T H.273).
struct NclxColour {
  std::uint8_t primaries = 2;
  std::uint8_t transfer = 2;
  std::uint8_t matrix = 2;
  bool full_range = false;
};

// The first "colr" box of type "nclx", found by a scan over the whole file; none without one
// (or with fewer than 16 bytes). A record cut short by the end of the file reads its missing
// fields as "unspecified".
std::optional<NclxColour> first_nclx(std::span<const std::uint8_t> bytes);

inline bool is_pq_or_hlg(std::uint8_t transfer) { return transfer == 16 || transfer == 18; }

// True when the first "colr" box of type "nclx" carries the PQ (16) or HLG (18) transfer:
// such images keep their high dynamic range through the system-imaging decoder.
bool first_nclx_is_pq_or_hlg(std::span<const std::uint8_t> bytes);

// True when a "thmb" reference occurs in the first 64 KiB (an embedded thumbnail item).
bool has_thumbnail_reference(std::span<const std::uint8_t> bytes);

}  // namespace rk::decode
