#include "rk-decode/lanczos_filter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace rk::decode {
namespace {

constexpr double kLobes = 3.0;

double sinc(double x) {
  if (x == 0.0) return 1.0;
  x *= std::numbers::pi;
  return std::sin(x) / x;
}

double lanczos3_exact(double x) { return sinc(x) * sinc(x / kLobes); }

// The kernel sampled once per process, finely enough that linear interpolation is exact to
// about 1e-8; building a filter then costs no trigonometry. A plain array, never destroyed: a
// detached decoding thread may still be fitting a frame while the process exits.
constexpr int kSamplesPerUnit = 4096;

double lanczos3(double x) {
  using Table = std::array<double, static_cast<std::size_t>(kLobes * kSamplesPerUnit) + 2>;
  static const Table table = [] {
    Table t{};
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
      t[i] = lanczos3_exact(static_cast<double>(i) / kSamplesPerUnit);
    }
    return t;
  }();
  x = std::abs(x);
  if (x >= kLobes) return 0.0;
  const double at = x * kSamplesPerUnit;
  const auto i = static_cast<std::size_t>(at);
  const double frac = at - static_cast<double>(i);
  return table[i] + (table[i + 1] - table[i]) * frac;
}

}  // namespace

Filter make_lanczos3_filter(std::uint32_t in, std::uint32_t out) {
  Filter f;
  const double scale = static_cast<double>(in) / out;
  const double widen = std::max(scale, 1.0);
  const double support = kLobes * widen;
  f.taps = static_cast<std::uint32_t>(std::min<double>(std::ceil(support) * 2 + 1, in));
  f.start.resize(out);
  f.count.resize(out);
  f.weights.assign(static_cast<std::size_t>(out) * f.taps, 0.0);
  for (std::uint32_t o = 0; o < out; ++o) {
    const double centre = (o + 0.5) * scale;
    const auto lo = std::max<std::int64_t>(static_cast<std::int64_t>(centre - support + 0.5), 0);
    const auto hi = std::min<std::int64_t>(static_cast<std::int64_t>(centre + support + 0.5), in);
    const auto n = static_cast<std::uint32_t>(std::clamp<std::int64_t>(hi - lo, 1, f.taps));
    const auto first = static_cast<std::uint32_t>(std::min<std::int64_t>(lo, in - n));
    double* w = &f.weights[static_cast<std::size_t>(o) * f.taps];
    double sum = 0.0;
    for (std::uint32_t i = 0; i < n; ++i) {
      w[i] = lanczos3((first + i - centre + 0.5) / widen);
      sum += w[i];
    }
    if (sum != 0.0) {
      for (std::uint32_t i = 0; i < n; ++i) w[i] /= sum;
    } else {
      w[0] = 1.0;
    }
    f.start[o] = first;
    f.count[o] = n;
  }
  return f;
}

}  // namespace rk::decode
