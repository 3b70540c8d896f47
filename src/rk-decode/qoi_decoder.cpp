// QOI, the "Quite OK Image" format. A file flagged as linear is described as such rather than
// shown as sRGB.

#include <cstring>

#include "rk-decode/byte_reader.h"
#include "rk-decode/raster_decoders.h"

namespace rk::decode {

// Turns a QOI byte stream into an RGBA8 raster in one pass. Header fields, size limit and a
// minimum stream length are checked before the pixel buffer is allocated. Each chunk then updates
// the running pixel px, which is stored in a 64-entry table that later chunks can refer back to,
// and is written out one or more times. Bytes left over once the last pixel is written are
// ignored.
RasterResult decode_qoi_raster(std::span<const std::uint8_t> b, const std::atomic<bool>* cancel) {
  constexpr std::size_t kHeader = 14;
  if (b.size() < kHeader || std::memcmp(b.data(), "qoif", 4) != 0) {
    return std::unexpected(DecodeError::corrupt("QOI: bad header"));
  }
  const std::uint32_t w = read_be32(b, 4), h = read_be32(b, 8);
  const std::uint8_t channels = b[12], colourspace = b[13];
  if ((channels != 3 && channels != 4) || colourspace > 1) {
    return std::unexpected(DecodeError::corrupt("QOI: bad header"));
  }
  if (auto refusal = refuse_size(w, h)) return std::unexpected(*refusal);
  // Every chunk is at least one byte and covers at most 62 pixels.
  const std::uint64_t pixels = static_cast<std::uint64_t>(w) * h;
  // A 100x100 image needs at least 162 bytes after the header, since 161 * 62 = 9982 falls short
  // of 10000.
  if ((b.size() - kHeader) * 62 < pixels) {
    return std::unexpected(DecodeError::corrupt("QOI: truncated data"));
  }

  RasterImage image = make_raster(w, h);
  if (channels == 3) image.alpha = AlphaHint::Opaque;
  if (colourspace == 1) {
    ColourTransform linear;
    linear.needs_conversion = true;  // the default curve is the identity: linear light
    image.colour = linear;
  }
  std::uint8_t index[64][4] = {};
  std::uint8_t px[4] = {0, 0, 0, 255};
  std::size_t pos = kHeader;
  std::uint8_t* out = image.pixels.data();
  std::uint64_t done = 0;
  auto truncated = [] { return std::unexpected(DecodeError::corrupt("QOI: truncated data")); };
  for (std::size_t chunk = 0; done < pixels; ++chunk) {
    if (cancel_due(chunk, cancel)) return std::unexpected(DecodeError::cancelled());
    if (pos >= b.size()) return truncated();
    const std::uint8_t tag = b[pos++];
    std::uint32_t run = 1;
    // 0xFE and 0xFF also have both top bits set, so they must be tested before the run case.
    if (tag == 0xFE) {
      if (pos + 3 > b.size()) return truncated();
      px[0] = b[pos], px[1] = b[pos + 1], px[2] = b[pos + 2];
      pos += 3;
    } else if (tag == 0xFF) {
      if (pos + 4 > b.size()) return truncated();
      std::memcpy(px, &b[pos], 4);
      pos += 4;
    } else if ((tag & 0xC0) == 0x00) {
      std::memcpy(px, index[tag], 4);
    } else if ((tag & 0xC0) == 0x40) {
      // Two-bit fields 0..3 mean -2..1, and the cast wraps modulo 256: 0 with field 1 becomes 255.
      px[0] = static_cast<std::uint8_t>(px[0] + ((tag >> 4) & 3) - 2);
      px[1] = static_cast<std::uint8_t>(px[1] + ((tag >> 2) & 3) - 2);
      px[2] = static_cast<std::uint8_t>(px[2] + (tag & 3) - 2);
    } else if ((tag & 0xC0) == 0x80) {
      if (pos >= b.size()) return truncated();
      const int dg = (tag & 0x3F) - 32;
      const std::uint8_t next = b[pos++];
      // Red and blue move relative to green: dg = 5 with a high nibble of 9 changes red by 6.
      px[0] = static_cast<std::uint8_t>(px[0] + dg - 8 + (next >> 4));
      px[1] = static_cast<std::uint8_t>(px[1] + dg);
      px[2] = static_cast<std::uint8_t>(px[2] + dg - 8 + (next & 0x0F));
    } else {
      run = (tag & 0x3F) + 1u;
    }
    const int slot = (px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64;
    std::memcpy(index[slot], px, 4);
    // The table and its hash keep the decoded alpha; only the output is forced opaque.
    const std::uint8_t shown[4] = {px[0], px[1], px[2], channels == 3 ? std::uint8_t{255} : px[3]};
    // The done test cuts off a run that would overrun the buffer.
    for (std::uint32_t i = 0; i < run && done < pixels; ++i, ++done, out += 4) {
      std::memcpy(out, shown, 4);
    }
  }
  return image;
}

}  // namespace rk::decode
