/*
 * Converts 16-bit PQ or HLG pixels to 8-bit sRGB, with the costly curves held in lookup tables.
 * hdr_to_srgb looks up the light of each component, applies the stream's matrix and passes each
 * sum to tone_mapped, which compresses it and reads the encode table. The tables are built on the
 * first call and only read afterwards.
 */
#include "rk-media/hdr_tone_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "rk-decode/hdr_signal.h"

namespace rk::media {

namespace {

constexpr int kCodes = 65536;

// Scene light of every 16-bit code, for PQ or HLG.
using LightTable = std::array<float, kCodes>;

std::unique_ptr<LightTable> make_light_table(bool pq) {
  auto table = std::make_unique<LightTable>();
  const double white = rk::decode::kSdrWhiteNits;
  for (int i = 0; i < kCodes; ++i) {
    // Code 0 is signal 0.0 and code 65535 is 1.0. The light is divided by SDR white, so highlights
    // come out above 1.0.
    const double signal = i / double(kCodes - 1);
    const double light = pq ? rk::decode::pq_to_linear(signal) * 10000.0 / white
                            : rk::decode::kHlgDisplayPeakNits *
                                  std::pow(rk::decode::hlg_to_scene_linear(signal), 1.2) / white;
    (*table)[i] = static_cast<float>(light);
  }
  return table;
}

// The sRGB byte of every linear value 0..1 in steps of 1 / 65535.
std::unique_ptr<std::array<std::uint8_t, kCodes>> make_encode_table() {
  auto table = std::make_unique<std::array<std::uint8_t, kCodes>>();
  for (int i = 0; i < kCodes; ++i) {
    const double v = i / double(kCodes - 1);
    // Linear 0.5 encodes to about 0.735 and becomes byte 188.
    const double encoded = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    (*table)[i] = static_cast<std::uint8_t>(std::clamp(std::lround(encoded * 255), 0l, 255l));
  }
  return table;
}

// Extended Reinhard with white `white`, then the sRGB byte; at or below 0 is black.
std::uint8_t tone_mapped(float v, float white_squared,
                         const std::array<std::uint8_t, kCodes>& encode) {
  // Written as a negation so that NaN is caught too; the matrix can also give negative sums, which
  // would make a bad index.
  if (!(v > 0.0f)) return 0;
  // With white_squared 100, v = 1 gives 0.505 and v = 10 gives exactly 1.0. Brighter values would
  // pass 1.0 and index beyond the table without the min.
  const float mapped = std::min(v * (1.0f + v / white_squared) / (1.0f + v), 1.0f);
  return encode[static_cast<std::size_t>(std::lround(mapped * (kCodes - 1)))];
}

}  // namespace

void hdr_to_srgb(std::span<const std::uint8_t> rgba64, std::span<std::uint8_t> rgba8,
                 const StreamColour& colour) {
  // Function-local statics are initialised once even when threads make the first call together.
  static const auto pq_light = make_light_table(true);
  static const auto hlg_light = make_light_table(false);
  static const auto encode = make_encode_table();
  // Every transfer other than PQ is read as HLG, so callers must not bring SDR streams here.
  const LightTable& light = colour.transfer == kTransferPq ? *pq_light : *hlg_light;
  const auto m = scene_colour(colour).matrix;
  const float white_squared = kHdrPeak * kHdrPeak;
  const std::size_t pixels = std::min(rgba64.size() / 8, rgba8.size() / 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* in = &rgba64[i * 8];
    // Low byte first: 0x34, 0x12 gives code 0x1234. Bytes 6 and 7, the alpha, are not read.
    const float r = light[in[0] | in[1] << 8];
    const float g = light[in[2] | in[3] << 8];
    const float b = light[in[4] | in[5] << 8];
    std::uint8_t* out = &rgba8[i * 4];
    out[0] = tone_mapped(m[0] * r + m[1] * g + m[2] * b, white_squared, *encode);
    out[1] = tone_mapped(m[3] * r + m[4] * g + m[5] * b, white_squared, *encode);
    out[2] = tone_mapped(m[6] * r + m[7] * g + m[8] * b, white_squared, *encode);
    out[3] = 255;
  }
}

}  // namespace rk::media
