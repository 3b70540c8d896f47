#pragma once
// The ICC profile of a JPEG file: the APP2 "ICC_PROFILE" chunks joined in sequence order.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rk::decode {

struct IccChunk {
  std::uint8_t sequence = 0;  // 1-based position
  std::uint8_t count = 0;     // total number of chunks, stated by every chunk
  std::span<const std::uint8_t> data;
};

// The payload of an APP2 segment when it is an ICC_PROFILE chunk.
std::optional<IccChunk> parse_icc_chunk(std::span<const std::uint8_t> app2_payload);

// The joined profile, accepted only when there are 1..254 chunks, each stating a count equal to
// the number of chunks, and their sequence numbers are 1, 2, 3 ... in some order without gaps
// or repeats. Otherwise none.
std::optional<std::vector<std::uint8_t>> join_icc_chunks(std::span<const IccChunk> chunks);

}  // namespace rk::decode
