#pragma once
// CRC-32 (IEEE 802.3, reflected, as in zip and RAR), computed incrementally.

#include <cstdint>
#include <span>

namespace arcflux {

// Continues crc (0 for a new checksum) over bytes and returns the new value.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

inline std::uint32_t crc32(std::span<const std::uint8_t> bytes) { return crc32_update(0, bytes); }

}  // namespace arcflux
