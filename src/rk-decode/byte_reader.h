#pragma once
// Internal to rk-decode: fixed-width integers read from a byte span. Callers check the bounds.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace rk::decode {

inline std::uint16_t read_be16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
inline std::uint32_t read_be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | b[at + 3];
}
inline std::uint16_t read_le16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
inline std::uint32_t read_le32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The text up to the next '\n' from pos, which moves past it; none when no '\n' follows.
inline std::optional<std::string_view> next_line(std::span<const std::uint8_t> b,
                                                 std::size_t& pos) {
  const std::size_t start = pos;
  std::size_t end = start;
  while (end < b.size() && b[end] != '\n') ++end;
  if (end >= b.size()) return std::nullopt;
  pos = end + 1;
  return std::string_view(reinterpret_cast<const char*>(b.data() + start), end - start);
}

}  // namespace rk::decode
