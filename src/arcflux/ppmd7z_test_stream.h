#pragma once
// Test support: PPMd (variant H) streams written by Debian's 7-Zip, for tests and benchmarks of
// the model driven by 7z's range decoder.

#include <cstdint>
#include <string>
#include <vector>

namespace arcflux::testing {

// Text-like bytes with enough variety that a small model fills up and restarts.
std::vector<std::uint8_t> make_ppmd_test_text(std::size_t size, unsigned seed);

struct SevenZipPpmdStream {
  std::vector<std::uint8_t> packed;  // empty when 7zz failed
  unsigned order = 0;
  std::uint32_t memory = 0;
};

// Packs data with `7zz a -m0=PPMd:o=order:mem=memory` into a one-file archive with plain
// headers, in a temporary folder, and takes out its packed stream and coder properties.
SevenZipPpmdStream pack_with_7zz(const std::vector<std::uint8_t>& data, unsigned order,
                                 const std::string& memory);

}  // namespace arcflux::testing
