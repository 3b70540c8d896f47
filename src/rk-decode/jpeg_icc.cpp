/*
 * Recognises ICC chunks in APP2 payloads and joins them into one profile. Each chunk's data is a
 * view into the payload it was parsed from, so those bytes must outlive the chunk; the joined
 * profile is a copy.
 */
#include "rk-decode/jpeg_icc.h"

#include <array>
#include <cstring>

namespace rk::decode {

std::optional<IccChunk> parse_icc_chunk(std::span<const std::uint8_t> payload) {
  static constexpr char kTag[] = "ICC_PROFILE";  // 12 bytes with its NUL
  if (payload.size() < 14 || std::memcmp(payload.data(), kTag, 12) != 0) return std::nullopt;
  return IccChunk{payload[12], payload[13], payload.subspan(14)};
}

std::optional<std::vector<std::uint8_t>> join_icc_chunks(std::span<const IccChunk> chunks) {
  const std::size_t n = chunks.size();
  if (n < 1 || n > 254) return std::nullopt;
  // Indexed by the 1-based sequence number, so slot 0 stays empty.
  std::array<const IccChunk*, 255> by_sequence{};
  std::size_t total = 0;
  for (const auto& chunk : chunks) {
    if (chunk.count != n || chunk.sequence == 0 || chunk.sequence > n) return std::nullopt;
    if (by_sequence[chunk.sequence] != nullptr) return std::nullopt;
    by_sequence[chunk.sequence] = &chunk;
    total += chunk.data.size();
  }
  std::vector<std::uint8_t> profile;
  profile.reserve(total);
  // n chunks with distinct numbers within 1..n fill every slot, so no pointer here is null.
  for (std::size_t s = 1; s <= n; ++s) {
    profile.insert(profile.end(), by_sequence[s]->data.begin(), by_sequence[s]->data.end());
  }
  return profile;
}

}  // namespace rk::decode
