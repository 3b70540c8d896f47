// BMP / DIB: core, info and V2..V5 headers; 1, 2, 4, 8, 16, 24 and 32 bits a pixel; plain,
// bit-field and run-length (RLE4, RLE8) data; an embedded V5 profile. Also the bitmaps stored in
// icons, with their AND mask.

#include <cstring>

#include "rk-decode/bit_mask.h"
#include "rk-decode/byte_reader.h"
#include "rk-decode/raster_decoders.h"

namespace rk::decode {
namespace {

constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;

DecodeError bad(const char* what) { return DecodeError::corrupt(std::string("BMP: ") + what); }

// The header fields decode_dib works from. Fields a shorter header lacks keep their zeros, so a
// 12-byte header reads as uncompressed with a full palette.
struct Dib {
  std::uint32_t header_size = 0;
  // 64 bits wide so that a height of -2^31 can be negated; a negative height means the rows are
  // stored top-down.
  std::int64_t width = 0, height = 0;
  std::uint32_t bits = 0, compression = 0, colours_used = 0;
  std::uint32_t masks[4] = {};  // red, green, blue, alpha
  bool have_masks = false;
  std::uint32_t profile_offset = 0, profile_size = 0;
  bool embedded_profile = false;
};

// `d` starts at the DIB header itself, not at the BMP file header. The size the header declares
// picks the layout and is checked against the data before the longer fields are read.
std::optional<Dib> parse_dib_header(std::span<const std::uint8_t> d) {
  Dib h;
  if (d.size() < 4) return std::nullopt;
  h.header_size = read_le32(d, 0);
  if (h.header_size == 12) {
    if (d.size() < 12) return std::nullopt;
    h.width = read_le16(d, 4);
    h.height = static_cast<std::int16_t>(read_le16(d, 6));
    h.bits = read_le16(d, 10);
    return h;
  }
  if (h.header_size < 40 || d.size() < h.header_size) return std::nullopt;
  h.width = static_cast<std::int32_t>(read_le32(d, 4));
  h.height = static_cast<std::int32_t>(read_le32(d, 8));
  h.bits = read_le16(d, 14);
  h.compression = read_le32(d, 16);
  h.colours_used = read_le32(d, 32);
  if (h.header_size == 64 && h.compression >= 3) return std::nullopt;  // OS/2: Huffman, RLE24
  if (h.header_size >= 52) {
    // Red, green and blue lie at 40, 44 and 48; the alpha mask at 52 exists only from 56 bytes on.
    for (int i = 0; i < (h.header_size >= 56 ? 4 : 3); ++i) h.masks[i] = read_le32(d, 40 + i * 4);
    h.have_masks = true;
  }
  if (h.header_size >= 124) {
    h.embedded_profile = read_le32(d, 56) == 0x4D424544;  // 'MBED'
    // Counted from the start of the DIB header, so it indexes `d` directly.
    h.profile_offset = read_le32(d, 112);
    h.profile_size = read_le32(d, 116);
  }
  return h;
}

// Run-length data in 8 or 4 bits a pixel, bottom-up; pixels the runs skip stay transparent.
bool decode_rle(std::span<const std::uint8_t> d, std::size_t pos, const Dib& h,
                const std::vector<std::uint8_t>& palette, RasterImage& image,
                const std::atomic<bool>* cancel) {
  const std::uint32_t w = image.width, ht = image.height;
  const bool four = h.compression == kRle4;
  std::uint32_t x = 0, y = 0;
  auto put = [&](std::uint32_t index) {
    // Pixels past the row end or above the picture are dropped, so an overlong run cannot write
    // outside the image or spill into the next row.
    if (x >= w || y >= ht) return;
    // y counts rows from the bottom: y = 0 is the last row of the image.
    std::uint8_t* out = image.pixels.data() + (static_cast<std::size_t>(ht - 1 - y) * w + x) * 4;
    if (index * 4 + 3 < palette.size()) {
      std::memcpy(out, &palette[index * 4], 3);
    } else {
      out[0] = out[1] = out[2] = 0;
    }
    out[3] = 255;
    ++x;
  };
  while (pos + 2 <= d.size()) {
    const std::uint8_t count = d[pos], value = d[pos + 1];
    pos += 2;
    if (count > 0) {
      // In RLE4 the two nibbles alternate, high one first: count 5 with value 0x12 draws 1 2 1 2
      // 1.
      for (std::uint32_t i = 0; i < count; ++i)
        put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
      // False stands for both cancelling and truncation; the caller looks at the flag again to
      // tell them apart.
      if (cancel_requested(cancel)) return false;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      if (pos + 2 > d.size()) return false;
      x += d[pos];
      y += d[pos + 1];
      pos += 2;
    } else {  // absolute run of `value` pixels, padded to 16 bits
      // Five RLE4 pixels take (5 + 1) / 2 = 3 bytes, and pos then moves on by 4. That may step
      // past the end of the data, which the loop condition catches.
      const std::size_t bytes = four ? (value + 1u) / 2 : value;
      if (pos + bytes > d.size()) return false;
      for (std::uint32_t i = 0; i < value; ++i) {
        put(four ? ((i & 1) ? d[pos + i / 2] & 15 : d[pos + i / 2] >> 4) : d[pos + i]);
      }
      pos += (bytes + 1) & ~std::size_t{1};
    }
    if (y >= ht) return true;
  }
  return true;  // data ending without an end marker keeps what was drawn
}

// Shared by BMP files and icon bitmaps. Without `pixel_offset` the pixels are taken to follow the
// masks and palette directly. The header checks come before the image is allocated, and the size
// checks before rows are read through raw pointers.
RasterResult decode_dib(std::span<const std::uint8_t> d, bool in_icon,
                        std::optional<std::size_t> pixel_offset, const std::atomic<bool>* cancel) {
  const auto header = parse_dib_header(d);
  if (!header) return std::unexpected(bad("unsupported or damaged header"));
  const Dib& h = *header;
  std::int64_t height = h.height;
  const bool top_down = height < 0;
  if (top_down) height = -height;
  // A 32 x 32 icon states a height of 64.
  if (in_icon) height /= 2;  // the XOR bitmap, then the AND mask
  if (h.width <= 0 || height <= 0) return std::unexpected(bad("bad dimensions"));
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  if (h.compression != kRgb && !rle && h.compression != kBitFields &&
      h.compression != kAlphaBitFields) {
    return std::unexpected(bad("unsupported compression"));
  }
  // Each run-length scheme has one bit depth, and decode_rle draws from the bottom up only.
  if ((h.compression == kRle8 && h.bits != 8) || (h.compression == kRle4 && h.bits != 4) ||
      (rle && top_down)) {
    return std::unexpected(bad("bad run-length header"));
  }
  switch (h.bits) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return std::unexpected(bad("unsupported bit depth"));
  }
  if (auto refusal =
          refuse_size(static_cast<std::uint64_t>(h.width), static_cast<std::uint64_t>(height))) {
    return std::unexpected(*refusal);
  }
  // Both casts keep the value: the width is at most 2^31 - 1 and the height at most 2^31.
  const auto w = static_cast<std::uint32_t>(h.width);
  const auto ht = static_cast<std::uint32_t>(height);

  // Masks of info headers follow the header.
  std::size_t pos = h.header_size;
  std::uint32_t masks[4] = {h.masks[0], h.masks[1], h.masks[2], h.masks[3]};
  const bool bitfields = h.compression == kBitFields || h.compression == kAlphaBitFields;
  // These masks lie between header and palette, so pos must pass them before the palette is read.
  if (bitfields && !h.have_masks) {
    const int n = h.compression == kAlphaBitFields ? 4 : 3;
    if (pos + 4u * n > d.size()) return std::unexpected(bad("truncated header"));
    for (int i = 0; i < n; ++i) masks[i] = read_le32(d, pos + 4u * i);
    pos += 4u * n;
  }

  std::vector<std::uint8_t> palette;  // RGBA entries
  if (h.bits <= 8) {
    const std::size_t entry = h.header_size == 12 ? 3 : 4;
    // Zero means a full palette, such as 16 entries at 4 bits.
    std::size_t count = h.colours_used ? h.colours_used : (1u << h.bits);
    count = std::min<std::size_t>(count, 256);
    // A cut-off palette keeps the whole entries that are there; indexes beyond them are drawn
    // black.
    if (pos + entry * count > d.size()) count = (d.size() - std::min(pos, d.size())) / entry;
    palette.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
      // Entries are stored blue first and turned to red first here.
      palette[i * 4 + 0] = d[pos + i * entry + 2];
      palette[i * 4 + 1] = d[pos + i * entry + 1];
      palette[i * 4 + 2] = d[pos + i * entry + 0];
      palette[i * 4 + 3] = 255;
    }
    pos += entry * count;
  }
  if (pixel_offset) pos = *pixel_offset;
  // Also keeps d.size() - pos from wrapping in the length test below.
  if (pos > d.size()) return std::unexpected(bad("pixel data outside the file"));

  // A profile that does not lie inside the data is ignored and the picture still decodes.
  const bool has_profile = h.embedded_profile && h.profile_size > 0 &&
                           h.profile_offset <= d.size() &&
                           h.profile_size <= d.size() - h.profile_offset;
  // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, 16
  // bytes.
  const std::size_t stride = ((static_cast<std::size_t>(w) * h.bits + 31) / 32) * 4;
  if (!rle && d.size() - pos < stride * ht) return std::unexpected(bad("truncated pixel data"));
  RasterImage image = make_raster(w, ht);
  if (has_profile) {
    image.icc.emplace(d.begin() + h.profile_offset, d.begin() + h.profile_offset + h.profile_size);
  }
  if (rle) {
    if (!decode_rle(d, pos, h, palette, image, cancel)) {
      if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
      return std::unexpected(bad("truncated run-length data"));
    }
    return image;
  }

  // Without bit fields 16-bit pixels are 5-5-5 and the wider ones 8-8-8. The top byte of a 32-bit
  // pixel counts as alpha in icons only.
  if (!bitfields) {
    masks[0] = h.bits == 16 ? 0x7C00 : 0xFF0000;
    masks[1] = h.bits == 16 ? 0x03E0 : 0x00FF00;
    masks[2] = h.bits == 16 ? 0x001F : 0x0000FF;
    masks[3] = (in_icon && h.bits == 32) ? 0xFF000000 : 0;
  }
  const MaskChannel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  const bool has_alpha = masks[3] != 0 && h.bits >= 16;
  for (std::uint32_t y = 0; y < ht; ++y) {
    if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
    const std::uint8_t* row = d.data() + pos + stride * (top_down ? y : ht - 1 - y);
    std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x, out += 4) {
      if (h.bits <= 8) {
        const std::size_t bit = static_cast<std::size_t>(x) * h.bits;
        // Leftmost pixel in the highest bits: at 4 bits, x = 3 gives bit 12, so byte 1 shifted by
        // 0, its low nibble.
        const std::uint32_t index = (row[bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
        if (index * 4 + 3 < palette.size()) {
          std::memcpy(out, &palette[index * 4], 4);
        } else {
          out[0] = out[1] = out[2] = 0;
          out[3] = 255;
        }
        continue;
      }
      std::uint32_t v = 0;
      if (h.bits == 16) v = read_le16({row + x * 2, 2}, 0);
      // Blue is the first byte and ends up lowest, which matches the default masks above.
      if (h.bits == 24)
        v = row[x * 3] | (row[x * 3 + 1] << 8) | (static_cast<std::uint32_t>(row[x * 3 + 2]) << 16);
      if (h.bits == 32) v = read_le32({row + x * 4, 4}, 0);
      out[0] = red.get(v);
      out[1] = green.get(v);
      out[2] = blue.get(v);
      out[3] = has_alpha ? alpha.get(v) : 255;
    }
  }
  // An alpha channel that is zero everywhere is unused, not a fully transparent picture.
  bool alpha_used = false;
  if (has_alpha) {
    for (std::size_t i = 3; i < image.pixels.size() && !alpha_used; i += 4)
      alpha_used = image.pixels[i] != 0;
    if (!alpha_used) {
      for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    }
  }
  // The mask counts only when the bitmap has no alpha of its own, or one that was zero throughout
  // and has just been set to 255.
  if (in_icon && !alpha_used) {
    // The AND mask: one bit a pixel, bottom-up; a set bit is transparent.
    const std::size_t mask_stride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
    const std::size_t mask_pos = pos + stride * ht;
    // An icon with a missing or short mask keeps the alpha it has.
    if (mask_pos + mask_stride * ht <= d.size()) {
      for (std::uint32_t y = 0; y < ht; ++y) {
        const std::uint8_t* row = d.data() + mask_pos + mask_stride * (top_down ? y : ht - 1 - y);
        std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(y) * w * 4;
        for (std::uint32_t x = 0; x < w; ++x) {
          // x = 10 reads byte 1 shifted right by 5, the third bit from the left.
          if ((row[x / 8] >> (7 - x % 8)) & 1) out[x * 4 + 3] = 0;
        }
      }
    }
  }
  if (!has_alpha && !in_icon) image.alpha = AlphaHint::Opaque;
  return image;
}

}  // namespace

RasterResult decode_dib_raster(std::span<const std::uint8_t> dib, bool in_icon,
                               const std::atomic<bool>* cancel) {
  return decode_dib(dib, in_icon, std::nullopt, cancel);
}

RasterResult decode_bmp_raster(std::span<const std::uint8_t> b, const std::atomic<bool>* cancel) {
  // 14 bytes of file header and 12 for the smallest DIB header.
  if (b.size() < 14 + 12 || b[0] != 'B' || b[1] != 'M')
    return std::unexpected(bad("bad file header"));
  const std::uint32_t offset = read_le32(b, 10);
  if (offset < 14 || offset > b.size()) return std::unexpected(bad("pixel data outside the file"));
  // The offset counts from the start of the file, decode_dib from the DIB header: 54 becomes 40.
  // The lower bound above keeps the subtraction from wrapping.
  return decode_dib(b.subspan(14), false, std::size_t{offset} - 14, cancel);
}

}  // namespace rk::decode
