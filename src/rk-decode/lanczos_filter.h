#pragma once
// Internal to rk-decode: the Lanczos3 weights of one axis, in double precision.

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

}  // namespace rk::decode
