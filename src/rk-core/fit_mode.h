#pragma once
// FitMode: which representation of an item a decode produces and a ring slot holds.

#include <cstdint>
#include <string_view>

namespace rk::core {

enum class FitMode : std::uint8_t {
  Fit = 0,       // screen-sized: decoded into the viewport's box, or derived from an Original
  Original = 1,  // full resolution
};

// "Fit" or "Original".
constexpr std::string_view fit_mode_name(FitMode mode) {
  return mode == FitMode::Fit ? "Fit" : "Original";
}

}  // namespace rk::core
