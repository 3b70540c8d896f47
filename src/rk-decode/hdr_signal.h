#pragma once
// High-dynamic-range signals (SMPTE ST 2084 "PQ" and ARIB STD-B67 "HLG") to linear light with
// SDR white at 1.0: the form in which the viewer keeps HDR stills. Pure functions: any thread.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "rk-decode/heif_brand.h"

namespace rk::decode {

// The luminance the viewer shows as SDR white: the HDR reference white of ITU-R BT.2408.
inline constexpr double kSdrWhiteNits = 203.0;
// The nominal peak of the display an HLG signal is rendered for (ITU-R BT.2100).
inline constexpr double kHlgDisplayPeakNits = 1000.0;

// The PQ EOTF: signal 0..1 to linear light, 1.0 = 10,000 nits.
inline double pq_to_linear(double signal) {
  constexpr double m1 = 0.1593017578125, m2 = 78.84375, c1 = 0.8359375, c2 = 18.8515625,
                   c3 = 18.6875;
  const double p = std::pow(std::max(signal, 0.0), 1 / m2);
  return std::pow(std::max(p - c1, 0.0) / (c2 - c3 * p), 1 / m1);
}

// The HLG inverse OETF: signal 0..1 to scene light 0..1.
inline double hlg_to_scene_linear(double signal) {
  constexpr double a = 0.17883277, b = 0.28466892, c = 0.55991073;
  const double v = std::max(signal, 0.0);
  return v <= 0.5 ? v * v / 3 : (std::exp((v - c) / a) + b) / 12;
}

// RGBA float samples holding the signal of the given code points (PQ or HLG transfer) become
// linear light with sRGB primaries, 1.0 = SDR white, in place; alpha is left as it is. HLG is
// rendered through the BT.2100 OOTF for a 1,000-nit display, which puts its reference white
// (75 % signal) at 203 nits.
void hdr_signal_to_linear(std::span<float> rgba, const NclxColour& nclx);

// The largest R, G or B value of RGBA floats, at least 1.0 (alpha is not looked at).
float rgb_peak(std::span<const float> rgba);

}  // namespace rk::decode
