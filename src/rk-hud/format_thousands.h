#pragma once

#include <cstdint>
#include <string>

namespace rk::hud {

// The decimal digits of n with "," between groups of three counted from the right (1,234,567).
std::string format_thousands(std::uint64_t n);

}  // namespace rk::hud
