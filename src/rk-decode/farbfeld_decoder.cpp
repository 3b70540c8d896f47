// farbfeld: "farbfeld", big-endian width and height, then 16-bit big-endian RGBA samples.

#include "rk-decode/byte_reader.h"
#include "rk-decode/raster_decoders.h"

namespace rk::decode {

// The size checks run before make_raster, so a short file or a refused size ends here without a
// pixel buffer being made.
RasterResult decode_farbfeld_raster(std::span<const std::uint8_t> bytes,
                                    const std::atomic<bool>* cancel) {
  if (bytes.size() < 16) return std::unexpected(DecodeError::corrupt("farbfeld: truncated header"));
  const std::uint32_t w = read_be32(bytes, 8), h = read_be32(bytes, 12);
  if (auto refusal = refuse_size(w, h)) return std::unexpected(*refusal);
  // Widened before multiplying, since 65536 x 65536 would already wrap to 0 in 32 bits.
  const std::uint64_t needed = static_cast<std::uint64_t>(w) * h * 8;
  // The header's 16 bytes are known to be present, so this subtraction cannot wrap. Bytes after
  // the last sample are ignored.
  if (bytes.size() - 16 < needed) {
    return std::unexpected(DecodeError::corrupt("farbfeld: truncated pixel data"));
  }
  RasterImage image = make_raster(w, h);
  const std::uint8_t* in = bytes.data() + 16;
  // 16-bit samples keep their high byte.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    if (cancel_due(i, cancel)) return std::unexpected(DecodeError::cancelled());
    // Big-endian puts the high byte first: 0x80FF becomes 0x80, cut and not rounded.
    image.pixels[i] = in[i * 2];
  }
  return image;
}

}  // namespace rk::decode
