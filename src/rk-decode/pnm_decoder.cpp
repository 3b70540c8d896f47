// The PNM family: PBM (P1, P4), PGM (P2, P5), PPM (P3, P6) and PAM (P7), ASCII and binary, any
// maxval up to 65535.

#include <charconv>
#include <cstring>
#include <string>
#include <string_view>

#include "rk-decode/byte_reader.h"
#include "rk-decode/raster_decoders.h"

namespace rk::decode {
namespace {

DecodeError bad(const std::string& what) { return DecodeError::corrupt("PNM: " + what); }

// A read position over borrowed bytes. The text readers move pos forward, and the binary sample
// loops index from the same pos, so it must sit exactly on the first sample when the header ends.
struct Cursor {
  std::span<const std::uint8_t> b;
  std::size_t pos = 0;

  static bool space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }

  // Skips white space and comments (from '#' to the end of the line).
  void skip() {
    // A comment's scan stops on its newline, which the next pass drops as white space, so runs of
    // comments and blank lines go in one call.
    while (pos < b.size()) {
      if (space(b[pos])) {
        ++pos;
      } else if (b[pos] == '#') {
        while (pos < b.size() && b[pos] != '\n') ++pos;
      } else {
        break;
      }
    }
  }

  // Fails on a sign, a non-digit, the end of the input or a value over 32 bits, leaving pos at the
  // offending token. On success pos rests on the byte after the last digit, which the binary
  // header check then looks at.
  bool number(std::uint32_t& v) {
    skip();
    const char* first = reinterpret_cast<const char*>(b.data() + pos);
    const char* last = reinterpret_cast<const char*>(b.data() + b.size());
    auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr == first) return false;
    pos += static_cast<std::size_t>(r.ptr - first);
    return true;
  }

  bool line(std::string_view& out) {
    const auto text = next_line(b, pos);
    if (!text) return false;
    out = *text;
    // Trailing blanks and the CR of a CRLF file must go, because keys such as ENDHDR are compared
    // whole.
    while (!out.empty() && (out.back() == '\r' || out.back() == ' ' || out.back() == '\t'))
      out.remove_suffix(1);
    return true;
  }
};

struct Header {
  int kind = 0;  // 1..7
  std::uint32_t width = 0, height = 0, maxval = 1, depth = 1;
  bool bilevel_white_is_one = false;  // PAM BLACKANDWHITE: 1 is white
};

// Reads key and value lines in whatever order they come and passes over unknown keys. It succeeds
// only at ENDHDR with all four numbers present; running out of lines first is a failure.
bool parse_pam_header(Cursor& c, Header& h) {
  std::string tupltype;
  bool have_w = false, have_h = false, have_d = false, have_m = false;
  std::string_view line;
  while (c.line(line)) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    if (line == "ENDHDR") {
      if (!have_w || !have_h || !have_d || !have_m) return false;
      // The prefix test also takes in names with a suffix, such as BLACKANDWHITE_ALPHA.
      if (tupltype.starts_with("BLACKANDWHITE")) h.bilevel_white_is_one = true;
      return true;
    }
    const auto space = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, space);
    std::string_view value =
        space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    auto num = [&value](std::uint32_t& out) {
      auto r = std::from_chars(value.data(), value.data() + value.size(), out);
      return r.ec == std::errc();
    };
    // A repeated key replaces the earlier value, and a repeat that does not parse clears its flag,
    // so the header is refused at ENDHDR.
    if (key == "WIDTH") {
      have_w = num(h.width);
    } else if (key == "HEIGHT") {
      have_h = num(h.height);
    } else if (key == "DEPTH") {
      have_d = num(h.depth);
    } else if (key == "MAXVAL") {
      have_m = num(h.maxval);
    } else if (key == "TUPLTYPE") {
      tupltype.append(value);
    }
  }
  return false;
}

}  // namespace

// Parses the header, checks sizes and data length before allocating the raster, then expands
// samples to RGBA. PBM has its own loop; the other kinds share one.
RasterResult decode_pnm_raster(std::span<const std::uint8_t> bytes,
                               const std::atomic<bool>* cancel) {
  Cursor c{bytes};
  if (bytes.size() < 3 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7') {
    return std::unexpected(bad("bad magic number"));
  }
  Header h;
  h.kind = bytes[1] - '0';
  c.pos = 2;
  if (h.kind == 7) {
    // The size check above makes bytes[2] readable. The rest of the magic line is read as the
    // first header line and skipped when empty.
    if (!Cursor::space(bytes[2]) || !parse_pam_header(c, h))
      return std::unexpected(bad("bad PAM header"));
    if (h.depth < 1 || h.depth > 4) return std::unexpected(bad("unsupported depth"));
  } else {
    if (!c.number(h.width) || !c.number(h.height)) return std::unexpected(bad("bad header"));
    // PBM has no maxval field, so the default of 1 stays.
    if (h.kind != 1 && h.kind != 4) {
      if (!c.number(h.maxval)) return std::unexpected(bad("bad maxval"));
    }
    h.depth = (h.kind == 3 || h.kind == 6) ? 3 : 1;
    // One white-space byte separates a binary header from the samples.
    if (h.kind >= 4) {
      // Only one byte is taken: skip() here could swallow samples whose values happen to equal a
      // space or '#'.
      if (c.pos >= bytes.size() || !Cursor::space(bytes[c.pos]))
        return std::unexpected(bad("bad header"));
      ++c.pos;
    }
  }
  // Zero would divide by zero in scale, and the upper limit keeps its 32-bit product from
  // overflowing.
  if (h.maxval < 1 || h.maxval > 65535) return std::unexpected(bad("bad maxval"));
  if (auto refusal = refuse_size(h.width, h.height)) return std::unexpected(*refusal);

  const std::uint64_t samples = static_cast<std::uint64_t>(h.width) * h.height * h.depth;
  const bool ascii = h.kind <= 3;
  const std::uint64_t sample_bytes = h.maxval > 255 ? 2 : 1;
  const std::size_t remaining = bytes.size() - c.pos;
  // The binary loops read without bounds checks and rely on this test. P4 rows are padded to whole
  // bytes, so 10 x 3 needs 6. For ASCII it is only a lower bound, one character a sample, and the
  // reads check again.
  if (h.kind == 4) {
    if (remaining < static_cast<std::uint64_t>((h.width + 7) / 8) * h.height) {
      return std::unexpected(bad("truncated data"));
    }
  } else if (remaining < (ascii ? samples : samples * sample_bytes)) {
    return std::unexpected(bad("truncated data"));
  }

  RasterImage image = make_raster(h.width, h.height);
  if (h.depth != 2 && h.depth != 4) image.alpha = AlphaHint::Opaque;
  const std::uint32_t maxval = h.maxval;
  // Rounds to nearest: 16 of 31 gives (4080 + 15) / 31 = 132. Samples above maxval are clamped to
  // 255.
  auto scale = [maxval](std::uint32_t v) {
    v = std::min(v, maxval);
    return static_cast<std::uint8_t>((v * 255u + maxval / 2) / maxval);
  };
  std::uint8_t* out = image.pixels.data();
  const std::size_t count = static_cast<std::size_t>(h.width) * h.height;

  if (h.kind == 1 || h.kind == 4) {  // PBM: 1 is black
    for (std::uint32_t y = 0; y < h.height; ++y) {
      if (cancel_requested(cancel)) return std::unexpected(DecodeError::cancelled());
      for (std::uint32_t x = 0; x < h.width; ++x, out += 4) {
        std::uint32_t bit = 0;
        if (h.kind == 4) {
          // The leftmost pixel is the high bit: x = 9 reads the row's second byte, shifted by 6.
          bit = (bytes[c.pos + y * ((h.width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
        } else {
          // P1 digits may touch, so "0110" is four pixels; number() would take it as one.
          c.skip();
          if (c.pos >= bytes.size() || (bytes[c.pos] != '0' && bytes[c.pos] != '1')) {
            return std::unexpected(bad("bad bitmap sample"));
          }
          bit = bytes[c.pos++] - '0';
        }
        const std::uint8_t v = bit ? 0 : 255;
        out[0] = out[1] = out[2] = v;
        out[3] = 255;
      }
    }
    return image;
  }

  auto next = [&](std::uint32_t& v) -> bool {
    if (ascii) return c.number(v);
    if (sample_bytes == 2) {
      // Two-byte samples are big-endian: 1, 2 gives 258.
      v = (static_cast<std::uint32_t>(bytes[c.pos]) << 8) | bytes[c.pos + 1];
      c.pos += 2;
    } else {
      v = bytes[c.pos++];
    }
    return true;
  };
  const bool bilevel = h.bilevel_white_is_one;
  for (std::size_t i = 0; i < count; ++i, out += 4) {
    if (cancel_due(i, cancel)) return std::unexpected(DecodeError::cancelled());
    // All four entries are converted below, so those beyond depth need a defined value.
    std::uint32_t s[4] = {0, 0, 0, maxval};
    for (std::uint32_t k = 0; k < h.depth; ++k) {
      if (!next(s[k])) return std::unexpected(bad("bad sample"));
    }
    std::uint8_t v[4];
    for (int k = 0; k < 4; ++k) v[k] = bilevel && maxval == 1 ? (s[k] ? 255 : 0) : scale(s[k]);
    if (h.depth <= 2) {  // grey, grey + alpha
      out[0] = out[1] = out[2] = v[0];
      out[3] = h.depth == 2 ? v[1] : 255;
    } else {
      out[0] = v[0];
      out[1] = v[1];
      out[2] = v[2];
      out[3] = h.depth == 4 ? v[3] : 255;
    }
  }
  return image;
}

}  // namespace rk::decode
