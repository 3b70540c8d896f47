// DirectDraw Surface: the top level of the first surface, block-compressed (BC1 to BC5, also
// through the DX10 header) or uncompressed with bit masks.

#include <cstring>
#include <string>

#include "rk-decode/bit_mask.h"
#include "rk-decode/byte_reader.h"
#include "rk-decode/raster_decoders.h"

namespace rk::decode {
namespace {

DecodeError bad(const std::string& what) { return DecodeError::corrupt("DDS: " + what); }

// Bits of the pixel format's flags field, tested one by one because a file may set several
// together, such as RGB with alpha pixels.
constexpr std::uint32_t kAlphaPixels = 0x1, kAlphaOnly = 0x2, kFourCc = 0x4, kRgb = 0x40,
                        kLuminance = 0x20000;

// Packs the characters lowest byte first, the order read_le32 uses, so codes compare as plain
// integers: "DXT1" becomes 0x31545844. The array of five admits four characters and the
// terminator.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return static_cast<std::uint32_t>(s[0]) | (static_cast<std::uint32_t>(s[1]) << 8) |
         (static_cast<std::uint32_t>(s[2]) << 16) | (static_cast<std::uint32_t>(s[3]) << 24);
}

// The block-compressed layouts must stay first, ending with Bc5: decode_dds_raster tests for them
// with a single comparison.
enum class Layout { Bc1, Bc2, Bc3, Bc4, Bc5, Masked, Rgba8, Bgra8, Bgrx8 };

// Copies the top bits into the vacated low ones so that the full range is reached: 31 gives 255,
// where a bare shift would stop at 248, and 16 gives 132.
std::uint8_t bits5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
std::uint8_t bits6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }

// The colour half of a BC1/BC2/BC3 block into a 4x4 RGBA tile.
void colour_block(const std::uint8_t* b, bool three_colour_mode_allowed, std::uint8_t tile[16][4]) {
  const unsigned c0 = b[0] | (b[1] << 8), c1 = b[2] | (b[3] << 8);
  std::uint8_t p[4][4] = {{bits5(c0 >> 11), bits6((c0 >> 5) & 63), bits5(c0 & 31), 255},
                          {bits5(c1 >> 11), bits6((c1 >> 5) & 63), bits5(c1 & 31), 255}};
  // The order of the two endpoints selects the palette: four colours when the first is larger,
  // otherwise three and a transparent entry. BC2 and BC3 carry their own alpha and pass false, so
  // they get four colours in either order.
  if (c0 > c1 || !three_colour_mode_allowed) {
    for (int k = 0; k < 3; ++k) {
      // The added 1 rounds to nearest: endpoints 255 and 0 give 170 here and 85 for the next
      // entry.
      p[2][k] = static_cast<std::uint8_t>((2 * p[0][k] + p[1][k] + 1) / 3);
      p[3][k] = static_cast<std::uint8_t>((p[0][k] + 2 * p[1][k] + 1) / 3);
    }
    p[2][3] = p[3][3] = 255;
  } else {
    for (int k = 0; k < 3; ++k) p[2][k] = static_cast<std::uint8_t>((p[0][k] + p[1][k]) / 2);
    p[2][3] = 255;
    p[3][0] = p[3][1] = p[3][2] = p[3][3] = 0;
  }
  // Two bits per pixel, row by row from the lowest bits, so pixel 5 uses bits 10 and 11.
  const std::uint32_t indices = read_le32({b + 4, 4}, 0);
  for (int i = 0; i < 16; ++i) std::memcpy(tile[i], p[(indices >> (2 * i)) & 3], 4);
}

// A BC4 block (also BC3's alpha and BC5's channels) into one channel of the tile.
void channel_block(const std::uint8_t* b, std::uint8_t tile[16][4], int channel) {
  std::uint8_t v[8] = {b[0], b[1]};
  // A larger first endpoint gives six steps in between: 255 and 0 make v[2] 219. Otherwise there
  // are four steps, and the last two entries are fixed at 0 and 255, so both extremes are
  // available whatever the endpoints.
  if (v[0] > v[1]) {
    for (int i = 1; i < 7; ++i)
      v[i + 1] = static_cast<std::uint8_t>(((7 - i) * v[0] + i * v[1] + 3) / 7);
  } else {
    for (int i = 1; i < 5; ++i)
      v[i + 1] = static_cast<std::uint8_t>(((5 - i) * v[0] + i * v[1] + 2) / 5);
    v[6] = 0;
    v[7] = 255;
  }
  // Sixteen 3-bit indices fill 48 bits. They are gathered into one integer because some straddle
  // bytes: pixel 2 uses bits 6 to 8.
  std::uint64_t indices = 0;
  for (int i = 0; i < 6; ++i) indices |= static_cast<std::uint64_t>(b[2 + i]) << (8 * i);
  for (int i = 0; i < 16; ++i) tile[i][channel] = v[(indices >> (3 * i)) & 7];
}

// Fills the whole tile from one block, reading 8 bytes for Bc1 and Bc4 and 16 for the others;
// block_bytes in decode_dds_raster must agree with this.
void decode_block(Layout layout, const std::uint8_t* b, std::uint8_t tile[16][4]) {
  switch (layout) {
    case Layout::Bc1:
      colour_block(b, true, tile);
      break;
    case Layout::Bc2:
      // The colour half is the second 8 bytes. It also writes alpha 255, so it has to run before
      // the real alpha is stored.
      colour_block(b + 8, false, tile);
      for (int i = 0; i < 16; ++i) {
        // The low nibble belongs to the even pixel: a byte 0xF3 gives pixel 0 the value 3, scaled
        // to 51, and pixel 1 the value 15, scaled to 255.
        const unsigned a = (b[i / 2] >> (4 * (i & 1))) & 15;
        tile[i][3] = static_cast<std::uint8_t>(a * 17);
      }
      break;
    case Layout::Bc3:
      colour_block(b + 8, false, tile);
      channel_block(b, tile, 3);
      break;
    case Layout::Bc4:
      channel_block(b, tile, 0);
      for (int i = 0; i < 16; ++i) tile[i][1] = tile[i][2] = tile[i][0], tile[i][3] = 255;
      break;
    default:  // Bc5
      channel_block(b, tile, 0);
      channel_block(b + 8, tile, 1);
      for (int i = 0; i < 16; ++i) tile[i][2] = 0, tile[i][3] = 255;
      break;
  }
}

// The grey level of a luminance pixel: the red mask within the sample's bits, since writers leave
// it empty or set it wider than an 8-bit sample; without one, the whole sample, or its low byte
// beside an alpha byte.
MaskChannel luminance_channel(std::uint32_t bit_count, std::uint32_t red_mask,
                              std::uint32_t alpha_mask) {
  // Shifting a 32-bit value by 32 is undefined, so the full mask is written out for that case.
  const std::uint32_t sample = bit_count >= 32 ? 0xFFFFFFFFu : (1u << bit_count) - 1;
  const std::uint32_t mask = red_mask & sample & ~alpha_mask;
  if (mask != 0) return MaskChannel(mask);
  return MaskChannel(alpha_mask != 0 && bit_count == 16 ? 0xFFu : sample & ~alpha_mask);
}

}  // namespace

RasterResult decode_dds_raster(std::span<const std::uint8_t> b, const std::atomic<bool>* cancel) {
  // The 128 bytes are the 4-byte magic and a 124-byte header. The length is tested first, which
  // keeps the fixed-offset reads below inside the input.
  if (b.size() < 128 || std::memcmp(b.data(), "DDS ", 4) != 0 || read_le32(b, 4) != 124) {
    return std::unexpected(bad("bad header"));
  }
  const std::uint32_t h = read_le32(b, 12), w = read_le32(b, 16);
  const std::uint32_t pf_flags = read_le32(b, 80), code = read_le32(b, 84),
                      bit_count = read_le32(b, 88);
  const std::uint32_t red_mask = read_le32(b, 92), green_mask = read_le32(b, 96),
                      blue_mask = read_le32(b, 100), alpha_mask = read_le32(b, 104);
  const MaskChannel red(red_mask), green(green_mask), blue(blue_mask), alpha(alpha_mask);
  std::size_t pos = 128;
  Layout layout = Layout::Masked;
  // A four-character code takes precedence: the bit count and the masks are then not checked.
  if (pf_flags & kFourCc) {
    if (code == fourcc("DXT1")) {
      layout = Layout::Bc1;
    } else if (code == fourcc("DXT2") || code == fourcc("DXT3")) {
      layout = Layout::Bc2;
    } else if (code == fourcc("DXT4") || code == fourcc("DXT5")) {
      layout = Layout::Bc3;
    } else if (code == fourcc("ATI1") || code == fourcc("BC4U")) {
      layout = Layout::Bc4;
    } else if (code == fourcc("ATI2") || code == fourcc("BC5U")) {
      layout = Layout::Bc5;
    } else if (code == fourcc("DX10")) {
      // The DX10 header adds 20 bytes, so pixel data starts at 148 instead of 128.
      if (b.size() < 148) return std::unexpected(bad("truncated DX10 header"));
      const std::uint32_t dxgi = read_le32(b, 128);
      pos = 148;
      switch (dxgi) {
        case 71:
        case 72:
          layout = Layout::Bc1;
          break;
        case 74:
        case 75:
          layout = Layout::Bc2;
          break;
        case 77:
        case 78:
          layout = Layout::Bc3;
          break;
        case 80:
          layout = Layout::Bc4;
          break;
        case 83:
          layout = Layout::Bc5;
          break;
        case 28:
        case 29:
          layout = Layout::Rgba8;
          break;
        case 87:
        case 91:
          layout = Layout::Bgra8;
          break;
        case 88:
        case 93:
          layout = Layout::Bgrx8;
          break;
        default:
          return std::unexpected(bad("unsupported DXGI format " + std::to_string(dxgi)));
      }
    } else {
      return std::unexpected(bad("unsupported compression"));
    }
  } else if (!(pf_flags & (kRgb | kLuminance | kAlphaOnly)) ||
             (bit_count != 8 && bit_count != 16 && bit_count != 24 && bit_count != 32)) {
    // What passes has one to four whole bytes per pixel, so a pixel fits the 32-bit value
    // assembled in the loop below.
    return std::unexpected(bad("unsupported pixel format"));
  }
  // Must come before the size products and the allocation, so that a refused size never reaches
  // them.
  if (auto refusal = refuse_size(w, h)) return std::unexpected(*refusal);

  const bool compressed = layout <= Layout::Bc5;
  const std::size_t block_bytes = (layout == Layout::Bc1 || layout == Layout::Bc4) ? 8 : 16;
  // Partial blocks at the right and bottom edges are stored whole, hence the rounding up: 19x13
  // pixels take 5x4 blocks, or 320 bytes at 16 bytes each.
  const std::size_t bx = (w + 3u) / 4, by = (h + 3u) / 4;
  const std::size_t pixel_bytes = layout == Layout::Masked ? bit_count / 8 : 4;
  const std::uint64_t needed =
      compressed ? bx * by * block_bytes : static_cast<std::uint64_t>(w) * h * pixel_bytes;
  // The subtraction cannot wrap, since the input is already known to reach pos. Every read below
  // relies on this check.
  if (b.size() - pos < needed) return std::unexpected(bad("truncated pixel data"));

  RasterImage image = make_raster(w, h);
  const std::uint8_t* data = b.data() + pos;
  std::uint8_t* out = image.pixels.data();
  if (compressed) {
    std::uint8_t tile[16][4];
    for (std::size_t y = 0; y < by; ++y) {
      if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
      for (std::size_t x = 0; x < bx; ++x) {
        decode_block(layout, data + (y * bx + x) * block_bytes, tile);
        // Clips the tile to the image: at width 19 the last block column starts at 16 and gives
        // three pixels per row.
        for (std::size_t ty = 0; ty < 4 && y * 4 + ty < h; ++ty) {
          for (std::size_t tx = 0; tx < 4 && x * 4 + tx < w; ++tx) {
            std::memcpy(out + ((y * 4 + ty) * w + x * 4 + tx) * 4, tile[ty * 4 + tx], 4);
          }
        }
      }
    }
    // Both layouts write alpha 255 to every pixel. The other block formats can hold transparency,
    // so their hint stays as make_raster left it.
    if (layout == Layout::Bc4 || layout == Layout::Bc5) image.alpha = AlphaHint::Opaque;
    return image;
  }
  const std::size_t count = static_cast<std::size_t>(w) * h;
  // NVTT 1.x wrote its 8-bit luminance as RGB with a red mask alone.
  const bool luminance = (pf_flags & kLuminance) != 0 ||
                         ((pf_flags & kRgb) && bit_count == 8 && green_mask == 0 && blue_mask == 0);
  // The alpha mask counts only when its flag is set; a leftover mask would otherwise take bits
  // away from the grey sample.
  const MaskChannel grey =
      luminance_channel(bit_count, red_mask, (pf_flags & kAlphaPixels) ? alpha_mask : 0);
  const bool has_alpha = (pf_flags & (kAlphaPixels | kAlphaOnly)) != 0;
  for (std::size_t i = 0; i < count; ++i, out += 4) {
    if (cancel_due(i, cancel)) return std::unexpected(DecodeError::cancelled());
    const std::uint8_t* p = data + i * pixel_bytes;
    switch (layout) {
      case Layout::Rgba8:
        std::memcpy(out, p, 4);
        break;
      case Layout::Bgra8:
      case Layout::Bgrx8:
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
        out[3] = layout == Layout::Bgra8 ? p[3] : 255;
        break;
      default: {
        // Joins the pixel's bytes lowest first, to match the masks: 10 20 30 in hex becomes
        // 0x302010.
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < pixel_bytes; ++k)
          v |= static_cast<std::uint32_t>(p[k]) << (8 * k);
        if (pf_flags & kAlphaOnly) {
          // An alpha-only surface has no colour, so it becomes black with varying alpha.
          out[0] = out[1] = out[2] = 0;
        } else if (luminance) {
          out[0] = out[1] = out[2] = grey.get(v);
        } else {
          out[0] = red.get(v);
          out[1] = green.get(v);
          out[2] = blue.get(v);
        }
        out[3] = has_alpha ? alpha.get(v) : 255;
        break;
      }
    }
  }
  // Covers the cases where the loop wrote 255 for every pixel's alpha.
  if (layout == Layout::Bgrx8 || (layout == Layout::Masked && !has_alpha)) {
    image.alpha = AlphaHint::Opaque;
  }
  return image;
}

}  // namespace rk::decode
