// Truevision TGA: colour-mapped, true-colour and grey images, plain or run-length encoded, in
// any of the four origins.

#include <algorithm>
#include <cstring>

#include "rk-decode/byte_reader.h"
#include "rk-decode/raster_decoders.h"

namespace rk::decode {
namespace {

// The message prefix is added here, so callers below pass only the bare reason.
DecodeError bad(const char* what) { return DecodeError::corrupt(std::string("TGA: ") + what); }

// One stored pixel (or colour-map entry) of `bits` bits to RGBA.
void expand(const std::uint8_t* p, int bits, bool grey, bool attribute_alpha, std::uint8_t* out) {
  if (grey) {
    // Sixteen-bit grey is a grey byte followed by an alpha byte, and that alpha is used whatever
    // the descriptor says. Eight-bit grey comes out opaque.
    out[0] = out[1] = out[2] = p[0];
    out[3] = bits == 16 ? p[1] : 255;
    return;
  }
  switch (bits) {
    case 15:
    case 16: {
      const std::uint16_t v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
      // Repeating the top bits in the low ones makes the range reach both ends: 31 gives 248 | 7 =
      // 255, 16 gives 128 | 4 = 132 and 0 stays 0.
      const auto five = [](unsigned x) { return static_cast<std::uint8_t>((x << 3) | (x >> 2)); };
      out[0] = five((v >> 10) & 31);
      out[1] = five((v >> 5) & 31);
      out[2] = five(v & 31);
      // The top bit counts as alpha only at 16 bits and with attribute bits declared; otherwise
      // the pixel is opaque, so a clear bit in an ordinary file does not hide it.
      out[3] = (bits == 16 && attribute_alpha) ? ((v & 0x8000) ? 255 : 0) : 255;
      break;
    }
    case 24:
      out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = 255;
      break;
    default:  // 32
      out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3];
      break;
  }
}

}  // namespace

RasterResult decode_tga_raster(std::span<const std::uint8_t> b, const std::atomic<bool>* cancel) {
  // The fixed offsets read below all lie within these 18 bytes.
  if (b.size() < 18) return std::unexpected(bad("truncated header"));
  const std::uint8_t id_length = b[0], map_type = b[1], type = b[2];
  const std::uint16_t map_first = read_le16(b, 3), map_length = read_le16(b, 5);
  const std::uint8_t map_bits = b[7];
  const std::uint16_t w = read_le16(b, 12), h = read_le16(b, 14);
  const std::uint8_t bits = b[16], descriptor = b[17];
  const bool rle = type >= 9 && type <= 11;
  // Types 9 to 11 are the run-length forms of 1 to 3, so 10 becomes 2. Types 0 and 4 to 8 keep
  // their value and fail the range check.
  const int base_type = rle ? type - 8 : type;
  if (base_type < 1 || base_type > 3 || map_type > 1)
    return std::unexpected(bad("unsupported image type"));
  const bool mapped = base_type == 1, grey = base_type == 3;
  if (mapped && (map_type != 1 || (bits != 8 && bits != 16)))
    return std::unexpected(bad("bad colour map"));
  if (grey && bits != 8 && bits != 16) return std::unexpected(bad("bad pixel depth"));
  if (base_type == 2 && bits != 15 && bits != 16 && bits != 24 && bits != 32) {
    return std::unexpected(bad("bad pixel depth"));
  }
  if (auto refusal = refuse_size(w, h)) return std::unexpected(*refusal);
  const bool attribute_alpha = (descriptor & 0x0F) != 0;

  // This may already lie past the end of the file; each later read compares it with the size
  // first.
  std::size_t pos = 18 + std::size_t{id_length};
  // The colour map as RGBA entries.
  std::vector<std::uint8_t> map;
  // A map is read even when the pixels do not use it, because it lies before them and pos has to
  // move past it.
  if (map_type == 1) {
    // Fifteen-bit entries occupy two bytes, but expand still gets map_bits, so they stay opaque.
    const int entry_bits = map_bits == 15 ? 16 : map_bits;
    if (entry_bits != 16 && entry_bits != 24 && entry_bits != 32)
      return std::unexpected(bad("bad colour map"));
    const std::size_t entry_bytes = static_cast<std::size_t>(entry_bits / 8);
    if (pos + entry_bytes * map_length > b.size())
      return std::unexpected(bad("truncated colour map"));
    map.resize(static_cast<std::size_t>(map_length) * 4);
    for (std::size_t i = 0; i < map_length; ++i) {
      expand(&b[pos + i * entry_bytes], map_bits, false, attribute_alpha, &map[i * 4]);
    }
    pos += entry_bytes * map_length;
  }

  // Rounding up gives 15-bit pixels two bytes: 22 / 8 = 2.
  const std::size_t pixel_bytes = (bits + 7u) / 8;
  const std::size_t count = static_cast<std::size_t>(w) * h;
  // Without the min, a pos beyond the end would wrap the subtraction to a huge size. Run-length
  // data has no length known in advance, so it is checked packet by packet instead.
  if (!rle && b.size() - std::min(pos, b.size()) < count * pixel_bytes) {
    return std::unexpected(bad("truncated pixel data"));
  }
  RasterImage image = make_raster(w, h);
  auto put = [&](const std::uint8_t* p, std::uint8_t* out) -> bool {
    if (!mapped) {
      expand(p, bits, grey, attribute_alpha, out);
      return true;
    }
    const std::size_t index = (bits == 16 ? read_le16({p, 2}, 0) : p[0]);
    // The lower bound is tested first because the subtraction is unsigned. With map_first 16 and
    // map_length 4, indices 16 to 19 pass and 19 picks entry 3.
    if (index < map_first || index - map_first >= map_length) return false;
    std::memcpy(out, &map[(index - map_first) * 4], 4);
    return true;
  };

  // Pixels in file order; the origin is fixed afterwards.
  std::uint8_t* out = image.pixels.data();
  std::size_t done = 0;
  // Plain files go through the same loop as packets of one pixel. A run is at least 1, so done
  // grows on each pass and the loop ends.
  for (std::size_t packet = 0; done < count; ++packet) {
    if (cancel_due(packet, cancel)) return std::unexpected(DecodeError::cancelled());
    std::size_t run = 1;
    bool repeat = false;
    if (rle) {
      if (pos >= b.size()) return std::unexpected(bad("truncated pixel data"));
      const std::uint8_t packet = b[pos++];
      // The low seven bits hold the length less one: 0x83 is a repeat of 4 pixels, 0x03 is 4
      // separate pixels.
      run = (packet & 0x7Fu) + 1;
      repeat = (packet & 0x80) != 0;
    }
    // A last packet that runs past the image is cut short. Runs may cross row ends, since done
    // counts pixels of the whole image.
    run = std::min(run, count - done);
    for (std::size_t i = 0; i < run; ++i) {
      // A repeat packet stores a single pixel, read on the first turn; later turns copy the pixel
      // just written, so done - 1 is valid there.
      if (!repeat || i == 0) {
        if (pos + pixel_bytes > b.size()) return std::unexpected(bad("truncated pixel data"));
        if (!put(&b[pos], out + done * 4))
          return std::unexpected(bad("colour index outside the map"));
        pos += pixel_bytes;
      } else {
        std::memcpy(out + done * 4, out + (done - 1) * 4, 4);
      }
      ++done;
    }
  }

  // 32-bit files whose alpha bytes are all zero carry no alpha.
  if (bits == 32 && !mapped) {
    bool any = false;
    for (std::size_t i = 3; i < image.pixels.size() && !any; i += 4) any = image.pixels[i] != 0;
    if (!any) {
      for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
    }
  }
  const bool right_to_left = (descriptor & 0x10) != 0, top_to_bottom = (descriptor & 0x20) != 0;
  const std::size_t stride = static_cast<std::size_t>(w) * 4;
  if (!top_to_bottom) {
    std::vector<std::uint8_t> row(stride);
    // Halving leaves the middle row of an odd height in place: with h = 5, rows 0 and 4 then 1 and
    // 3 change places.
    for (std::size_t y = 0; y < h / 2u; ++y) {
      std::uint8_t* a = out + y * stride;
      std::uint8_t* z = out + (h - 1 - y) * stride;
      std::memcpy(row.data(), a, stride);
      std::memcpy(a, z, stride);
      std::memcpy(z, row.data(), stride);
    }
  }
  if (right_to_left) {
    for (std::size_t y = 0; y < h; ++y) {
      std::uint8_t* row = out + y * stride;
      for (std::size_t l = 0, r = w - 1u; l < r; ++l, --r) {
        std::uint8_t t[4];
        std::memcpy(t, row + l * 4, 4);
        std::memcpy(row + l * 4, row + r * 4, 4);
        std::memcpy(row + r * 4, t, 4);
      }
    }
  }
  return image;
}

}  // namespace rk::decode
