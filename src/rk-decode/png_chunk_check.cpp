/*
 * Steps from chunk to chunk by the declared lengths alone; neither the signature nor a checksum is
 * looked at.
 */
#include "rk-decode/png_chunk_check.h"

#include <cstring>

#include "rk-decode/byte_reader.h"

namespace rk::decode {

bool png_header_chunks_fit(std::span<const std::uint8_t> bytes) {
  std::size_t pos = 8;  // the signature
  while (bytes.size() >= pos + 8) {
    const std::uint32_t length = read_be32(bytes, pos);
    if (std::memcmp(bytes.data() + pos + 4, "IDAT", 4) == 0) return true;
    // Compared by subtraction, so no declared length can overflow a sum.
    if (length > bytes.size() - pos - 8 || bytes.size() - pos - 8 - length < 4) return false;
    pos += 12 + std::size_t{length};
  }
  return true;
}

}  // namespace rk::decode
