/*
 * Converts a frame with a luma plane and an interleaved chroma plane to RGBA, one pixel at a time.
 * planar_to_scene checks the sides and plane lengths first, because the loop then reads through
 * Samples with no bounds check. Each pixel is range-expanded, turned into R'G'B' and clamped.
 * Transfers 2 and 3 go on through an EOTF, the colour matrix and half_bits; other transfers are
 * stored as bytes, still encoded.
 */
#include "rk-render/planar_to_scene.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "rk-render/planar_frame.h"

namespace rk::render {

namespace {

// A NaN fails the comparison and gives 0, so the rounding and powers downstream get a number in
// 0..1.
float clamp01(float x) { return x > 0.0f ? std::min(x, 1.0f) : 0.0f; }

std::uint16_t half_bits(float value) {
  const _Float16 half = static_cast<_Float16>(value);  // IEEE round to nearest even
  std::uint16_t bits;
  std::memcpy(&bits, &half, sizeof bits);
  return bits;
}

// The samples of a plane, normalised by 255 or 65535.
struct Samples {
  std::span<const std::uint8_t> bytes;
  bool sixteen_bit;

  // Sixteen-bit samples are little-endian and joined bytewise, so the plane needs no alignment:
  // bytes 0x00, 0x40 make 16384, about 0.25.
  float operator[](std::size_t index) const {
    if (!sixteen_bit) return bytes[index] / 255.0f;
    const unsigned word = bytes[index * 2] | unsigned(bytes[index * 2 + 1]) << 8;
    return float(word) / 65535.0f;
  }
};

}  // namespace

// Widening the first factor keeps the product in 64 bits; in 32 bits a 65536 x 65536 frame would
// wrap to 0.
std::uint64_t planar_luma_bytes(std::uint32_t width, std::uint32_t height, bool sixteen_bit) {
  return std::uint64_t(width) * height * (sixteen_bit ? 2 : 1);
}

std::uint64_t planar_chroma_bytes(std::uint32_t width, std::uint32_t height, bool sixteen_bit) {
  return std::uint64_t(width) * (height / 2) * (sixteen_bit ? 2 : 1);
}

float pq_eotf(float x) {
  constexpr float m1 = 2610.0f / 16384.0f;
  constexpr float m2 = 2523.0f / 4096.0f * 128.0f;
  constexpr float c1 = 3424.0f / 4096.0f;
  constexpr float c2 = 2413.0f / 4096.0f * 32.0f;
  constexpr float c3 = 2392.0f / 4096.0f * 32.0f;
  const float p = std::pow(clamp01(x), 1.0f / m2);
  const float den = c2 - c3 * p;
  if (den <= 0.0f) return 0.0f;
  // Near black p is below c1, and a negative base with a fractional exponent would give NaN, hence
  // the max. At x = 1 both p - c1 and den are 0.1640625, so y is 1 and the result 10000 / 203,
  // about 49.26.
  const float y = std::pow(std::max(p - c1, 0.0f) / den, 1.0f / m1);
  return y * 10000.0f / 203.0f;
}

float hlg_eotf(float x) {
  constexpr float a = 0.17883277f, b = 0.28466892f, c = 0.5599107f;
  const float e = clamp01(x);
  // The square and exponential branches meet at e = 0.5, both giving about 1/12.
  const float s = e <= 0.5f ? e * e / 3.0f : (std::exp((e - c) / a) + b) / 12.0f;
  return 1000.0f * std::pow(std::max(s, 0.0f), 1.2f) / 203.0f;
}

std::expected<SceneImage, std::string> planar_to_scene(
    std::span<const std::uint8_t> luma, std::span<const std::uint8_t> chroma, std::uint32_t width,
    std::uint32_t height, bool sixteen_bit, std::uint8_t range, std::uint8_t matrix,
    std::uint8_t transfer, const decode::ColourTransform& colour, float peak) {
  // An odd height would send the last row to a chroma row that planar_chroma_bytes does not count:
  // with height 3, y = 2 reads row 1 of one.
  if (width == 0 || height == 0 || width % 2 != 0 || height % 2 != 0) {
    return std::unexpected(
        fmt::format("a {} x {} frame (planar frames have even, non-zero sides)", width, height));
  }
  if (luma.size() < planar_luma_bytes(width, height, sixteen_bit) ||
      chroma.size() < planar_chroma_bytes(width, height, sixteen_bit)) {
    return std::unexpected(fmt::format("planes of {} and {} bytes for a {} x {} frame", luma.size(),
                                       chroma.size(), width, height));
  }
  const YuvCoefficients k = yuv_coefficients(matrix);
  const float kg = 1.0f - k.kr - k.kb;
  const float rv = 2.0f * (1.0f - k.kr);
  const float gu = 2.0f * k.kb * (1.0f - k.kb) / kg;
  const float gv = 2.0f * k.kr * (1.0f - k.kr) / kg;
  const float bu = 2.0f * (1.0f - k.kb);
  const PlanarRange r = planar_range(sixteen_bit, range);
  const Samples y_plane{luma, sixteen_bit}, c_plane{chroma, sixteen_bit};
  const bool hdr = transfer == 2 || transfer == 3;
  const auto& m = colour.matrix;

  SceneImage out;
  out.is_f16 = hdr;
  out.peak = hdr ? peak : 1.0f;
  out.pixels.resize(std::size_t(width) * height * (hdr ? 8 : 4));
  std::uint8_t* dst = out.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t chroma_row = std::size_t(width) * (y / 2);
    for (std::uint32_t x = 0; x < width; ++x) {
      const float yn = (y_plane[std::size_t(y) * width + x] - r.y_black) * r.y_scale;
      // Clearing the low bit finds the pair's U, with V next to it: x = 3 reads samples 2 and 3.
      const std::size_t c = (x & ~1u) + chroma_row;
      const float un = (c_plane[c] - r.c_center) * r.c_scale;
      const float vn = (c_plane[c + 1] - r.c_center) * r.c_scale;
      const float e[3] = {clamp01(yn + rv * vn), clamp01(yn - gu * un - gv * vn),
                          clamp01(yn + bu * un)};
      if (!hdr) {
        for (int i = 0; i < 3; ++i) *dst++ = std::uint8_t(std::lround(e[i] * 255.0f));
        *dst++ = 255;
        continue;
      }
      float lin[3];
      for (int i = 0; i < 3; ++i) lin[i] = transfer == 2 ? pq_eotf(e[i]) : hlg_eotf(e[i]);
      // The products are not clamped, so values below 0 or above 1 reach the half floats.
      const float rgb[4] = {m[0] * lin[0] + m[1] * lin[1] + m[2] * lin[2],
                            m[3] * lin[0] + m[4] * lin[1] + m[5] * lin[2],
                            m[6] * lin[0] + m[7] * lin[1] + m[8] * lin[2], 1.0f};
      for (float v : rgb) {
        const std::uint16_t h = half_bits(v);
        std::memcpy(dst, &h, 2);
        dst += 2;
      }
    }
  }
  return out;
}

}  // namespace rk::render
