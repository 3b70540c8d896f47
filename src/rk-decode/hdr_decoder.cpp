// Radiance RGBE (.hdr): flat, old run-length and new run-length scanlines. The samples are
// linear light; they are clipped at SDR white and stored sRGB-encoded.

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "rk-decode/byte_reader.h"
#include "rk-decode/raster_decoders.h"
#include "rk-decode/srgb.h"

namespace rk::decode {
namespace {

DecodeError bad(const char* what) { return DecodeError::corrupt(std::string("HDR: ") + what); }

// One read position serves the text header and the binary scanlines after it, so pixel data begins
// exactly where the resolution line ended. When no line is left, line() returns false and leaves
// its output untouched.
struct Cursor {
  std::span<const std::uint8_t> b;
  std::size_t pos = 0;
  bool line(std::string_view& out) {
    const auto text = next_line(b, pos);
    if (text) out = *text;
    return text.has_value();
  }
};

// "-Y 480 +X 640" and its three mirrored forms; transposed layouts are refused.
bool parse_resolution(std::string_view s, std::uint32_t& w, std::uint32_t& h, bool& flip_y,
                      bool& flip_x) {
  char ys = 0, xs = 0;
  // Takes tokens off the front of s; once s is used up it yields an empty token, which the size
  // checks and number() below then reject.
  auto next_token = [&s]() {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    const auto end = s.find(' ');
    std::string_view t = s.substr(0, end);
    s.remove_prefix(end == std::string_view::npos ? s.size() : end);
    return t;
  };
  auto number = [](std::string_view t, std::uint32_t& v) {
    // The whole token must be digits: "640x", an empty token or a value beyond 32 bits fails.
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
  };
  // The order of these declarations is the order of the tokens: for "-Y 480 +X 640", an is the
  // height and bn the width.
  const auto a = next_token(), an = next_token(), b = next_token(), bn = next_token();
  if (a.size() != 2 || b.size() != 2 || a[1] != 'Y' || b[1] != 'X') return false;
  ys = a[0];
  xs = b[0];
  if ((ys != '-' && ys != '+') || (xs != '-' && xs != '+')) return false;
  // -Y stores the top row first and +X the leftmost pixel first, so only the opposite signs need a
  // flip.
  flip_y = ys == '+';
  flip_x = xs == '-';
  return number(an, h) && number(bn, w);
}

void to_rgba(const std::uint8_t* rgbe, std::uint8_t* out) {
  if (rgbe[3] == 0) {
    out[0] = out[1] = out[2] = 0;
  } else {
    // The three mantissas share one exponent, biased by 128; the further 8 turns a 0..255 mantissa
    // into a fraction. Exponent byte 129 gives a factor of 2^-7, so a mantissa of 128 becomes 1.0.
    // Exponent byte 0 means black and is handled above.
    const float f = std::ldexp(1.0f, rgbe[3] - (128 + 8));
    out[0] = linear_to_srgb8(rgbe[0] * f);
    out[1] = linear_to_srgb8(rgbe[1] * f);
    out[2] = linear_to_srgb8(rgbe[2] * f);
  }
  out[3] = 255;
}

// One scanline of w RGBE pixels into line (w x 4 bytes).
bool read_scanline(Cursor& c, std::uint32_t w, std::uint8_t* line) {
  const auto& b = c.b;
  if (c.pos + 4 > b.size()) return false;
  // A new-format scanline opens with 2, 2 and the width in big-endian order: width 640 gives 2, 2,
  // 2, 128. Without a match the position stays put, and the same four bytes are read below as an
  // ordinary pixel.
  const bool new_rle = w >= 8 && w < 32768 && b[c.pos] == 2 && b[c.pos + 1] == 2 &&
                       ((b[c.pos + 2] << 8) | b[c.pos + 3]) == static_cast<int>(w) &&
                       (b[c.pos + 2] & 0x80) == 0;
  if (new_rle) {
    c.pos += 4;
    // The line holds all red bytes, then green, blue and exponent, each coded on its own; the step
    // of 4 interleaves them again.
    for (int ch = 0; ch < 4; ++ch) {
      std::uint32_t x = 0;
      while (x < w) {
        if (c.pos >= b.size()) return false;
        std::uint32_t count = b[c.pos++];
        // Above 128 is a run, otherwise a literal stretch: 131 repeats the next byte 3 times, 5
        // copies the next 5 bytes. Neither may cross the end of the scanline, and a literal count
        // of 0 is refused because it would make no progress.
        if (count > 128) {
          count -= 128;
          if (count > w - x || c.pos >= b.size()) return false;
          const std::uint8_t v = b[c.pos++];
          for (std::uint32_t i = 0; i < count; ++i) line[(x++) * 4 + ch] = v;
        } else {
          if (count == 0 || count > w - x || c.pos + count > b.size()) return false;
          for (std::uint32_t i = 0; i < count; ++i) line[(x++) * 4 + ch] = b[c.pos++];
        }
      }
    }
    return true;
  }
  // Flat pixels, with the old format's repeat markers (1, 1, 1, n).
  std::uint32_t x = 0;
  // Consecutive markers extend one count, each supplying the next higher 8 bits: 4 followed by 1
  // repeats the pixel 4 + 256 = 260 times. A real pixel resets the shift.
  int shift = 0;
  while (x < w) {
    if (c.pos + 4 > b.size()) return false;
    const std::uint8_t* p = &b[c.pos];
    c.pos += 4;
    if (p[0] == 1 && p[1] == 1 && p[2] == 1) {
      // A marker needs an earlier pixel in this line to repeat, and a fifth marker in a row is
      // refused.
      if (x == 0 || shift > 24) return false;
      const std::uint64_t count = static_cast<std::uint64_t>(p[3]) << shift;
      if (count > w - x) return false;
      for (std::uint64_t i = 0; i < count; ++i, ++x)
        std::memcpy(&line[x * 4], &line[(x - 1) * 4], 4);
      shift += 8;
    } else {
      std::memcpy(&line[(x++) * 4], p, 4);
      shift = 0;
    }
  }
  return true;
}

}  // namespace

RasterResult decode_hdr_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel) {
  Cursor c{bytes};
  std::string_view line;
  if (!c.line(line) || !(line.starts_with("#?RADIANCE") || line.starts_with("#?RGBE"))) {
    return std::unexpected(bad("missing signature"));
  }
  while (true) {
    if (!c.line(line)) return std::unexpected(bad("header does not end"));
    if (line.empty()) break;
    // A header without a FORMAT line is accepted; only one that names another format is refused.
    if (line.starts_with("FORMAT=") && line != "FORMAT=32-bit_rle_rgbe") {
      return std::unexpected(bad("only the 32-bit_rle_rgbe format is supported"));
    }
  }
  std::uint32_t w = 0, h = 0;
  bool flip_y = false, flip_x = false;
  if (!c.line(line) || !parse_resolution(line, w, h, flip_y, flip_x)) {
    return std::unexpected(bad("bad resolution line"));
  }
  // The size is checked before the image and the scanline buffer are allocated from it.
  if (auto refusal = refuse_size(w, h)) return std::unexpected(*refusal);

  RasterImage image = make_raster(w, h);
  image.alpha = AlphaHint::Opaque;
  std::vector<std::uint8_t> rgbe(static_cast<std::size_t>(w) * 4);
  for (std::uint32_t y = 0; y < h; ++y) {
    if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
    if (!read_scanline(c, w, rgbe.data()))
      return std::unexpected(bad("truncated or damaged scanline"));
    // Mirrored files are put upright while storing: with +Y and a height of 480, the first
    // scanline read goes to row 479.
    const std::uint32_t row = flip_y ? h - 1 - y : y;
    std::uint8_t* out = image.pixels.data() + static_cast<std::size_t>(row) * w * 4;
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint32_t col = flip_x ? w - 1 - x : x;
      to_rgba(&rgbe[x * 4], out + static_cast<std::size_t>(col) * 4);
    }
  }
  return image;
}

}  // namespace rk::decode
