#pragma once
// Internal to rk-decode: the Lanczos3 weights of one axis, in double precision and as 16-bit
// fixed point.

#include <cstdint>
#include <vector>

namespace rk::decode {

// For every output sample the first source sample and its weights. The filter is widened by
// the reduction factor, so a downscale averages over all the source samples it covers.
struct Filter {
  std::uint32_t taps = 0;            // the widest window of any output sample
  std::vector<std::uint32_t> start;  // first source sample of each output
  std::vector<std::uint32_t> count;  // samples used by each output
  std::vector<double> weights;       // out x taps, each output's weights summing to 1
};

Filter make_lanczos3_filter(std::uint32_t in, std::uint32_t out);

// The weights as 16-bit fixed point with `bits` fraction bits; every output's weights sum to
// exactly 1 << bits so that flat areas stay exact, and 255 x the absolute weights stays well
// inside 32 bits.
struct FixedFilter {
  std::uint32_t taps = 0;
  int bits = 0;
  std::vector<std::uint32_t> start;
  std::vector<std::uint32_t> count;
  std::vector<std::int16_t> coeffs;  // out x taps
};

FixedFilter to_fixed(const Filter& f);

}  // namespace rk::decode
