#pragma once
// Small inputs for the decoder tests: a byte span read in chunks, and text as bytes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace arcflux::testing {

// A decoder input over a span, handing out at most chunk bytes a read.
struct SpanSource {
  std::span<const std::uint8_t> data;
  std::size_t chunk = 4096;
  std::expected<std::size_t, int> read(std::span<std::uint8_t> buf) {
    std::size_t n = std::min({buf.size(), data.size(), chunk});
    std::copy_n(data.begin(), n, buf.begin());
    data = data.subspan(n);
    return n;
  }
};

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

}  // namespace arcflux::testing
