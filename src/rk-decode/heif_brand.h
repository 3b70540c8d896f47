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

// True when the first "colr" box of type "nclx" carries the PQ (16) or HLG (18) transfer:
// such images keep their high dynamic range through the system-imaging decoder.
bool first_nclx_is_pq_or_hlg(std::span<const std::uint8_t> bytes);

// True when a "thmb" reference occurs in the first 64 KiB (an embedded thumbnail item).
bool has_thumbnail_reference(std::span<const std::uint8_t> bytes);

}  // namespace rk::decode
