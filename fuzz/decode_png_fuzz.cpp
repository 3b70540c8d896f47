// Fuzz target: PNG files (libpng, and the one-pass path of the common layouts) straight to its
// common-format decoder. Control byte as in decode_format.h; variant 1 (bit 4): every chunk's CRC
// is set right before decoding, so that a mutation of the header, the palette, the profile or
// the image data reaches the decoders instead of stopping at the checksum.

#include <array>
#include <vector>

#include "decode_format.h"
#include "rk-decode/common_decoder.h"

namespace {

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (const std::uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// The file with the CRC of every whole chunk after the signature recomputed; the bytes past the
// last whole chunk stay as they are.
std::vector<std::uint8_t> with_chunk_crcs_set(std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> out(file.begin(), file.end());
  std::size_t pos = 8;
  while (out.size() >= pos + 12) {
    const std::uint32_t length = std::uint32_t{out[pos]} << 24 | std::uint32_t{out[pos + 1]} << 16 |
                                 std::uint32_t{out[pos + 2]} << 8 | out[pos + 3];
    if (length > out.size() - pos - 12) break;
    const std::uint32_t crc = crc32(std::span(out).subspan(pos + 4, std::size_t{length} + 4));
    std::uint8_t* at = out.data() + pos + 8 + length;
    at[0] = static_cast<std::uint8_t>(crc >> 24);
    at[1] = static_cast<std::uint8_t>(crc >> 16);
    at[2] = static_cast<std::uint8_t>(crc >> 8);
    at[3] = static_cast<std::uint8_t>(crc);
    pos += 12 + std::size_t{length};
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace rk::decode;
  return rk::fuzz::fuzz_one_decoder(data, size, [](const DecodeInput& input, int variant) {
    if (variant & 1) {
      const std::vector<std::uint8_t> fixed = with_chunk_crcs_set(input.bytes);
      return decode_common(fixed, ImageFormat::Png, input.max_size);
    }
    return decode_common(input.bytes, ImageFormat::Png, input.max_size);
  });
}
