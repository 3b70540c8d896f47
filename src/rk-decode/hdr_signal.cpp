#include "rk-decode/hdr_signal.h"

#include <array>

#include "rk-decode/colour_description.h"

namespace rk::decode {
namespace {

// A 4,096-entry table of the transfer over 0..1, read with linear interpolation: the curves are
// smooth, and the table keeps pow and exp out of the per-sample loop.
struct TransferTable {
  static constexpr int kSteps = 4096;
  std::array<float, kSteps + 1> values;

  float operator()(float signal) const {
    const float at = std::clamp(signal, 0.0f, 1.0f) * kSteps;
    const int i = std::min(static_cast<int>(at), kSteps - 1);
    const float t = at - static_cast<float>(i);
    return values[i] + (values[i + 1] - values[i]) * t;
  }
};

TransferTable make_table(bool pq) {
  TransferTable table;
  for (int i = 0; i <= TransferTable::kSteps; ++i) {
    const double v = static_cast<double>(i) / TransferTable::kSteps;
    table.values[i] =
        static_cast<float>(pq ? pq_to_linear(v) * 10000.0 / kSdrWhiteNits : hlg_to_scene_linear(v));
  }
  return table;
}

}  // namespace

void hdr_signal_to_linear(std::span<float> rgba, const NclxColour& nclx) {
  static const TransferTable pq_table = make_table(true);
  static const TransferTable hlg_table = make_table(false);
  const bool pq = nclx.transfer == 16;
  const TransferTable& table = pq ? pq_table : hlg_table;
  // The primaries' matrix to sRGB primaries, from the colour description of the same code
  // points with a linear transfer (8).
  const auto m = colour_transform_from_cicp(nclx.primaries, 8, 0, true).matrix;
  // BT.2100 luminance weights of the HLG OOTF (BT.2020 primaries); system gamma 1.2.
  constexpr float kYr = 0.2627f, kYg = 0.6780f, kYb = 0.0593f, kGammaMinusOne = 0.2f;
  const float hlg_scale = static_cast<float>(kHlgDisplayPeakNits / kSdrWhiteNits);

  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    float r = table(rgba[i]), g = table(rgba[i + 1]), b = table(rgba[i + 2]);
    if (!pq) {
      const float y = kYr * r + kYg * g + kYb * b;
      const float gain = y > 0 ? hlg_scale * std::pow(y, kGammaMinusOne) : 0.0f;
      r *= gain;
      g *= gain;
      b *= gain;
    }
    rgba[i] = m[0] * r + m[1] * g + m[2] * b;
    rgba[i + 1] = m[3] * r + m[4] * g + m[5] * b;
    rgba[i + 2] = m[6] * r + m[7] * g + m[8] * b;
  }
}

float rgb_peak(std::span<const float> rgba) {
  float peak = 1.0f;
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    peak = std::max({peak, rgba[i], rgba[i + 1], rgba[i + 2]});
  }
  return peak;
}

}  // namespace rk::decode
