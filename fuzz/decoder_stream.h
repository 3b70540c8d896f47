#pragma once
// The packed-stream targets' driver: a decoder read to its end through DecoderReader, the
// reader the archive sources use, with the input handed over in chunks of a chosen size and
// the output taken in buffers of a chosen size, up to a cap.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "arcflux/decoder_reader.h"

namespace rk::fuzz {

// Hands out at most chunk bytes a read.
struct ChunkedSource {
  std::span<const std::uint8_t> data;
  std::size_t chunk = 65536;
  std::expected<std::size_t, int> read(std::span<std::uint8_t> buf) {
    const std::size_t n = std::min({buf.size(), data.size(), chunk});
    std::copy_n(data.begin(), n, buf.begin());
    data = data.subspan(n);
    return n;
  }
};

// Input chunk sizes a selector of 0..3 picks: odd sizes split symbols and headers.
inline std::size_t chunk_size(unsigned selector) {
  constexpr std::size_t kSizes[] = {65536, 1, 777, 4096};
  return kSizes[selector & 3];
}

// Reads until the end, an error or the cap; answers whether the stream ended cleanly.
template <class Decoder>
bool drain(Decoder decoder, std::span<const std::uint8_t> input, std::size_t chunk,
           std::size_t buffer_size, std::uint64_t cap) {
  arcflux::DecoderReader reader(std::move(decoder), ChunkedSource{input, chunk});
  std::vector<std::uint8_t> buffer(buffer_size);
  std::uint64_t total = 0;
  while (total < cap) {
    auto n = reader.read(buffer);
    if (!n) return false;
    if (*n == 0) return true;
    total += *n;
  }
  return false;
}

}  // namespace rk::fuzz
