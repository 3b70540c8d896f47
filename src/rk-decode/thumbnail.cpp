/*
 * Reduces a decoded image to a small sRGB one with 8 bits a channel. The pixel format picks the
 * path in derive_thumbnail: 8-bit pixels are resized first and then colour converted if needed,
 * while half floats are averaged and tone mapped together in hdr_thumbnail. Where a path works in
 * linear light, it finishes through encode_byte. The result is built as a new image, and
 * descriptive fields are copied over only once the pixels have succeeded.
 */
#include "rk-decode/thumbnail.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "rk-decode/fit_within.h"
#include "rk-decode/srgb.h"

namespace rk::decode {
namespace {

std::uint8_t encode_byte(float linear) {
  const float v = std::clamp(linear, 0.0f, 1.0f);
  // Adding 0.5 makes the cast round to nearest; the outer clamp then keeps full white at 255
  // instead of 255.5.
  return static_cast<std::uint8_t>(std::clamp(srgb_encode(v) * 255.0f + 0.5f, 0.0f, 255.0f));
}

// Source encoding to linear light through the colour's curve, the matrix to sRGB primaries,
// then the sRGB curve; alpha is kept.
void convert_to_srgb(PixelBuffer& px, const ColourTransform& c) {
  const auto& t = c.trc;  // g a b c d e f
  // Channels are bytes, so 256 entries cover every input and pow is not run for each pixel.
  float decode[256];
  for (int i = 0; i < 256; ++i) {
    const float x = static_cast<float>(i) / 255.0f;
    // Below t[4] the curve is a straight line, above it a power. The max keeps a negative base
    // away from pow, which would give NaN for a fractional exponent.
    decode[i] = x < t[4] ? t[3] * x + t[6] : std::pow(std::max(t[1] * x + t[2], 0.0f), t[0]) + t[5];
  }
  const auto& m = c.matrix;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    // All three channels are read before any is written, as the conversion is done in place.
    const float r = decode[px[i]], g = decode[px[i + 1]], b = decode[px[i + 2]];
    px[i + 0] = encode_byte(m[0] * r + m[1] * g + m[2] * b);
    px[i + 1] = encode_byte(m[3] * r + m[4] * g + m[5] * b);
    px[i + 2] = encode_byte(m[6] * r + m[7] * g + m[8] * b);
  }
}

std::optional<DecodedImage> hdr_thumbnail(const DecodedImage& src, std::uint32_t edge) {
  const std::size_t w = src.width, h = src.height;
  // Four half floats make 8 bytes a pixel; half_at relies on this exact size and checks no bounds
  // itself.
  if (w == 0 || h == 0 || src.pixels.size() != w * h * 8) return std::nullopt;
  const double scale =
      std::min({static_cast<double>(edge) / w, static_cast<double>(edge) / h, 1.0});
  // A very long image keeps at least one pixel: 1000 x 1 at edge 100 has scale 0.1, and its height
  // would round to 0.
  const std::size_t nw = std::max<std::size_t>(1, static_cast<std::size_t>(std::round(w * scale)));
  const std::size_t nh = std::max<std::size_t>(1, static_cast<std::size_t>(std::round(h * scale)));
  const float white = std::max(src.peak, 1.0f);
  const float white2 = white * white;
  auto tone = [white2](float v) {
    // The curve sends white to 1 and compresses what lies below: with white 4, a value of 2 gives
    // 2 x 1.125 / 3 = 0.75. With white 1 it leaves values as they are.
    const float mapped = v * (1.0f + v / white2) / (1.0f + v);
    return encode_byte(std::min(mapped, 1.0f));
  };
  DecodedImage out;
  out.pixels.resize(nw * nh * 4);
  auto half_at = [&](std::size_t x, std::size_t y, int k) {
    std::uint16_t bits;
    std::memcpy(&bits, &src.pixels[((y * w + x) * 4 + k) * 2], 2);
    return half_to_float(bits);
  };
  for (std::size_t oy = 0; oy < nh; ++oy) {
    const std::size_t y0 = h * oy / nh;
    // Boxes meet without gaps or overlap: 10 rows into 4 give 0-2, 2-5, 5-7 and 7-10, the end
    // excluded. Each holds at least one row, so n is not zero.
    const std::size_t y1 = std::min(h, std::max(h * (oy + 1) / nh, y0 + 1));
    for (std::size_t ox = 0; ox < nw; ++ox) {
      const std::size_t x0 = w * ox / nw;
      const std::size_t x1 = std::min(w, std::max(w * (ox + 1) / nw, x0 + 1));
      float sum[3] = {0, 0, 0};
      for (std::size_t y = y0; y < y1; ++y) {
        for (std::size_t x = x0; x < x1; ++x) {
          for (int k = 0; k < 3; ++k) sum[k] += half_at(x, y, k);
        }
      }
      const float n = static_cast<float>((y1 - y0) * (x1 - x0));
      std::uint8_t* p = &out.pixels[(oy * nw + ox) * 4];
      // Negative means become 0 before the curve, whose divisor would vanish at -1.
      for (int k = 0; k < 3; ++k) p[k] = tone(std::max(sum[k] / n, 0.0f));
      p[3] = 255;
    }
  }
  out.width = static_cast<std::uint32_t>(nw);
  out.height = static_cast<std::uint32_t>(nh);
  return out;
}

}  // namespace

float half_to_float(std::uint16_t half) {
  const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000) << 16;
  const std::uint32_t exponent = (half >> 10) & 0x1F;
  std::uint32_t mantissa = half & 0x3FF;
  std::uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000 | (mantissa << 13);
  } else if (exponent != 0) {
    // The exponent bias goes from 15 to 127, hence 112; the mantissa widens from 10 to 23 bits,
    // hence 13. 0x3C00 has exponent 15, which becomes 127, so 1.0.
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {  // subnormal: normalise
    int e = -1;
    do {
      ++e;
      mantissa <<= 1;
    } while ((mantissa & 0x400) == 0);
    // For 0x0001 ten shifts reach the implicit bit and leave e at 9, so the exponent is 103 and
    // the value 2^-24.
    bits = sign | ((112 - e) << 23) | ((mantissa & 0x3FF) << 13);
  }
  return std::bit_cast<float>(bits);
}

std::optional<DecodedImage> derive_thumbnail(DecodedImage image, std::uint32_t edge) {
  edge = std::max<std::uint32_t>(edge, 1);
  DecodedImage out;
  if (image.pixel_format == PixelFormat::Rgba8) {
    auto fitted = fit_within(std::move(image.pixels), image.width, image.height, edge, edge);
    if (!fitted) return std::nullopt;
    if (image.colour.needs_conversion) convert_to_srgb(fitted->pixels, image.colour);
    out.pixels = std::move(fitted->pixels);
    out.width = fitted->width;
    out.height = fitted->height;
  } else if (image.pixel_format == PixelFormat::Rgba16F) {
    auto hdr = hdr_thumbnail(image, edge);
    if (!hdr) return std::nullopt;
    out = std::move(*hdr);
  } else {
    return std::nullopt;
  }
  out.full_width = image.full_width;
  out.full_height = image.full_height;
  out.format_label = image.format_label;
  out.is_preview = image.is_preview;
  out.tag = image.tag;
  return out;
}

}  // namespace rk::decode
